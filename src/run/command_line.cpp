#include "run/command_line.h"

#include <getopt.h>

#include "base/charset.h"
#include "base/quote.h"

namespace mirstat {

bool parseWholeNumber(std::string_view value, int64_t least, int64_t most, int64_t* number) {
  if (value.empty()) return false;
  int64_t parsed = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const int64_t digit = c - '0';
    parsed = digit <= most && parsed <= (most - digit) / 10 ? parsed * 10 + digit : most;
  }
  if (parsed < least) return false;
  *number = parsed;
  return true;
}

std::string addListPath(bool nodelist, std::string_view path, std::vector<std::string>* nodelists,
                        std::vector<std::string>* echolists) {
  if (path.empty()) return nodelist ? "--nodelist needs a FILE" : "--echolist needs a FILE";
  (nodelist ? nodelists : echolists)->emplace_back(path);
  return "";
}

std::string charsetProblem(std::string_view name) {
  NameCharset charset;
  if (charset.open(name)) return "";
  return "unknown character set " + quoteValue(name) + " for --charset: 'iconv --list' names those known";
}

char** startOptions(int* argc, char** argv, char* program) {
  static char* noArguments[2] = {nullptr, nullptr};
  if (*argc < 1) {
    noArguments[0] = program;
    *argc = 1;
    argv = noArguments;
  }
  argv[0] = program;
  optind = 0;  // getopt_long starts afresh on every parse
  return argv;
}

}  // namespace mirstat
