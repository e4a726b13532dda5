// mirstat-export: the tables of mirstat's report as data for scripts, as CSV
// or JSON, summed over one or more logs, plain or gzip-compressed.
//
// Standard output (or --output) carries only the data, and only once every
// log was read: a failed run writes nothing there, and with --output leaves
// an existing file as it was. Messages go to standard error.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"
#include "export/output_file.h"
#include "report/output.h"
#include "scan/scan.h"
#include "tables/tables.h"
#include "version.h"

namespace {

constexpr char kProgram[] = "mirstat-export";
constexpr std::string_view kVersion = "mirstat-export " MIRSTAT_RELEASE_VERSION "\n";
constexpr std::string_view kUsage =
    "Usage: mirstat-export [OPTION]... LOG...\n"
    "Write the echo areas and the nodes of mirstat's report, summed over the\n"
    "Mirel Tosser logs given, as CSV or JSON. A LOG of - is standard input;\n"
    "gzip-compressed logs are decompressed on the fly.\n"
    "\n"
    "  -f, --format=FORMAT  csv (the default) or json\n"
    "  -t, --table=TABLE    the table written as CSV: echoes (the default) or nodes\n"
    "  -o, --output=FILE    write to FILE, replacing it only when all went well\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a log or the output failed, 2 on a usage error.\n";
constexpr std::string_view kTryHelp = "Try 'mirstat-export --help' for more information.\n";
constexpr std::string_view kStandardOutput = "standard output";
constexpr std::string_view kStandardInput = "-";
constexpr char kOutOfMemory[] = "Virtual memory exceeded in `new'\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutOfMemory = 255;

// Straight to standard error and out, leaving buffered output unwritten.
void outOfMemory() {
  mirstat::removeOutputTemporary();
  ssize_t ignored = ::write(STDERR_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1);
  (void)ignored;
  ::_exit(kExitOutOfMemory);
}

void say(std::string_view message) {
  while (!message.empty()) {
    ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    message.remove_prefix(static_cast<size_t>(written));
  }
}

// "mirstat-export: WHAT: TEXT"
void sayFailure(std::string_view what, std::string_view text) {
  say(std::string(kProgram) + ": " + std::string(what) + ": " + std::string(text) + "\n");
}

int usageError(const std::string& problem) {
  say(std::string(kProgram) + ": " + problem + "\n");
  say(kTryHelp);
  return kExitUsage;
}

enum class Format { kCsv, kJson };
enum class Table { kEchoes, kNodes };

struct Options {
  Format format = Format::kCsv;
  Table table = Table::kEchoes;
  bool tableGiven = false;
  std::string output = "-";
  std::vector<std::string> logs;
};

// Parses the command line. Returns -1 to go on, or the exit status: 0 after
// --help or --version, 2 after a usage error.
int parseOptions(int argc, char** argv, Options* options) {
  static const option kLongOptions[] = {
      {"format", required_argument, nullptr, 'f'}, {"table", required_argument, nullptr, 't'},
      {"output", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
  };
  // getopt_long names the program by argv[0] in its messages.
  static char programName[] = "mirstat-export";
  char* noArguments[] = {programName, nullptr};
  if (argc < 1) {
    argc = 1;
    argv = noArguments;
  }
  argv[0] = programName;
  int option;
  while ((option = getopt_long(argc, argv, "f:t:o:hV", kLongOptions, nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (option) {
      case 'f':
        if (value == "csv") {
          options->format = Format::kCsv;
        } else if (value == "json") {
          options->format = Format::kJson;
        } else {
          return usageError("invalid format '" + value + "': use csv or json");
        }
        break;
      case 't':
        if (value == "echoes") {
          options->table = Table::kEchoes;
        } else if (value == "nodes") {
          options->table = Table::kNodes;
        } else {
          return usageError("invalid table '" + value + "': use echoes or nodes");
        }
        options->tableGiven = true;
        break;
      case 'o':
        options->output = value;
        break;
      case 'h':
      case 'V': {
        mirstat::OutStream out;
        out.fd = STDOUT_FILENO;
        mirstat::put(out, option == 'h' ? kUsage : kVersion);
        mirstat::flush(out);
        if (out.error == 0) return kExitOk;
        sayFailure(kStandardOutput, std::strerror(out.error));
        return kExitFailed;
      }
      default:  // getopt_long has said what was wrong
        say(kTryHelp);
        return kExitUsage;
    }
  }
  if (options->format == Format::kJson && options->tableGiven) {
    return usageError("--table applies to CSV; JSON holds both tables");
  }
  for (int i = optind; i < argc; ++i) options->logs.emplace_back(argv[i]);
  if (options->logs.empty()) return usageError("no LOG given");
  return -1;
}

// Opens a log read-only; "-" is standard input as it stands, at its
// current offset. -1 with errno set when the open fails.
int openLog(const std::string& path) {
  if (path == kStandardInput) return STDIN_FILENO;
  int fd = mirstat::keepAboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends us quietly
  std::set_new_handler(outOfMemory);

  Options options;
  int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;

  if (mirstat::findSameFile(mirstat::identityOfOutput(options.output), options.logs) >= 0) {
    sayFailure(options.output == "-" ? kStandardOutput : options.output, "is also a LOG");
    return kExitUsage;
  }

  mirstat::OutputFile output;
  if (!mirstat::openOutput(options.output, &output)) {
    sayFailure(output.name, std::strerror(errno));
    mirstat::discardOutput(output);
    return kExitFailed;
  }

  mirstat::EchoTable echoes;
  mirstat::NodeTable nodes;
  mirstat::ScanCounts counts;
  for (const std::string& path : options.logs) {
    int fd = openLog(path);
    std::string failure;
    bool read = false;
    if (fd < 0) {
      failure = std::strerror(errno);
    } else {
      read = mirstat::scanInput(echoes, nodes, fd, &counts, &failure);
      if (fd != STDIN_FILENO) ::close(fd);
    }
    if (!read) {
      sayFailure(path, failure);
      mirstat::discardOutput(output);
      return kExitFailed;
    }
  }

  mirstat::OutStream out;
  out.fd = output.fd;
  if (options.format == Format::kJson) {
    mirstat::writeJson(echoes, nodes, options.logs, counts, out);
  } else if (options.table == Table::kEchoes) {
    mirstat::writeEchoesCsv(echoes, out);
  } else {
    mirstat::writeNodesCsv(nodes, out);
  }
  mirstat::flush(out);
  errno = out.error;
  if (out.error != 0 || !mirstat::finishOutput(output)) {
    sayFailure(output.name, std::strerror(errno));
    mirstat::discardOutput(output);
    return kExitFailed;
  }
  return kExitOk;
}
