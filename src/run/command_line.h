// What the programs' option parsers share.
#ifndef MIRSTAT_RUN_COMMAND_LINE_H_
#define MIRSTAT_RUN_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirstat {

// A whole number from `least` up, in decimal digits alone (no sign, no
// blanks); one above `most` counts as `most`.
bool parseWholeNumber(std::string_view value, int64_t least, int64_t most, int64_t* number);

// Why --charset=`name` is refused: empty where the platform's iconv knows
// the character set `name`.
std::string charsetProblem(std::string_view name);

// --nodelist=`path` (`nodelist`) or --echolist=`path`, added to its list
// in the order given: why it is refused, or empty.
std::string addListPath(bool nodelist, std::string_view path, std::vector<std::string>* nodelists,
                        std::vector<std::string>* echolists);

// Readies getopt_long for a parse of `argv` from its start, with argv[0]
// (or, for an empty argv, a stand-in) taken as `program`, which names the
// program in getopt_long's messages. Returns the argv to parse.
char** startOptions(int* argc, char** argv, char* program);

}  // namespace mirstat

#endif  // MIRSTAT_RUN_COMMAND_LINE_H_
