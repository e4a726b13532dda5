// mirstat-export: the tables of mirstat's report as data for scripts, as CSV
// or JSON, summed over one or more logs, plain or gzip-compressed.
//
// Standard output (or --output) carries only the data, and only once every
// log was read: a failed run writes nothing there, and with --output leaves
// an existing file as it was. Messages go to standard error.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "export/dates.h"
#include "export/export.h"
#include "export/periods.h"
#include "report/output.h"
#include "scan/scan.h"
#include "tables/tables.h"
#include "version.h"

namespace {

using mirstat::DateFormat;
using mirstat::Day;
using mirstat::PeriodKind;
using mirstat::Selection;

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
    "  -b, --by=PERIOD      tables per day, week (ISO 8601), month or log\n"
    "      --since=DATE     count only lines of DATE or later: YYYY-MM-DD,\n"
    "                       YYYY-MM (its first day), today or yesterday\n"
    "      --until=DATE     count only lines of DATE or earlier (YYYY-MM: its last)\n"
    "  -n, --top=N          keep the N largest rows of every table\n"
    "      --date-format=FORMAT  how the lines write their date, as '%d %b %y'\n"
    "                       (%Y %y %m %d %e %b %? %%), by default YYYY-MM-DD or\n"
    "                       DD.MM.YYYY\n"
    "  -o, --output=FILE    write to FILE, replacing it only when all went well\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a log or the output failed, 2 on a usage error.\n";
constexpr std::string_view kTryHelp = "Try 'mirstat-export --help' for more information.\n";
constexpr std::string_view kStandardOutput = "standard output";
constexpr std::string_view kStandardInput = "-";
constexpr char kTemporaryName[] = "/.mirstat-export.XXXXXX";
constexpr char kOutOfMemory[] = "Virtual memory exceeded in `new'\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutOfMemory = 255;

// The temporary file of --output while it exists, for the out-of-memory and
// signal handlers to remove.
const char* volatile temporaryToRemove = nullptr;

void removeTemporary() {
  const char* path = temporaryToRemove;
  if (path != nullptr) ::unlink(path);
}

// Straight to standard error and out, leaving buffered output unwritten.
void outOfMemory() {
  removeTemporary();
  ssize_t ignored = ::write(STDERR_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1);
  (void)ignored;
  ::_exit(kExitOutOfMemory);
}

// Interrupted: the temporary file goes, then the signal ends us as usual.
void endBySignal(int number) {
  removeTemporary();
  std::signal(number, SIG_DFL);
  std::raise(number);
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

// A descriptor that we open is kept above standard error: started with
// standard output or error closed, it would otherwise take their number.
int keepAboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

enum class Format { kCsv, kJson };
enum class Table { kEchoes, kNodes };

struct Options {
  Format format = Format::kCsv;
  Table table = Table::kEchoes;
  bool tableGiven = false;
  std::string output = "-";
  Selection selection;  // periods, range, --top
  DateFormat dateFormat;
  std::vector<std::string> logs;
};

// getopt_long's values for the options without a short form.
enum LongOnly { kSince = 256, kUntil, kDateFormat };

bool parsePeriodKind(const std::string& value, PeriodKind* kind) {
  for (PeriodKind known : {PeriodKind::kDay, PeriodKind::kWeek, PeriodKind::kMonth, PeriodKind::kLog}) {
    if (value == mirstat::periodKindName(known)) {
      *kind = known;
      return true;
    }
  }
  return false;
}

// A count from 1 up, in decimal digits alone; one too large for size_t
// keeps every row.
bool parseTop(const std::string& value, size_t* top) {
  if (value.empty()) return false;
  size_t count = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const size_t digit = static_cast<size_t>(c - '0');
    count = count > (SIZE_MAX - digit) / 10 ? SIZE_MAX : count * 10 + digit;
  }
  *top = count;
  return count > 0;
}

// Parses the command line. Returns -1 to go on, or the exit status: 0 after
// --help or --version, 2 after a usage error.
int parseOptions(int argc, char** argv, Options* options) {
  static const option kLongOptions[] = {
      {"format", required_argument, nullptr, 'f'},
      {"table", required_argument, nullptr, 't'},
      {"by", required_argument, nullptr, 'b'},
      {"since", required_argument, nullptr, kSince},
      {"until", required_argument, nullptr, kUntil},
      {"top", required_argument, nullptr, 'n'},
      {"date-format", required_argument, nullptr, kDateFormat},
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Selection& selection = options->selection;
  // The local date, read once, when a range needs it.
  bool todayRead = false;
  Day today = 0;
  auto rangeDate = [&](const std::string& value, bool monthEnd, Day* day) {
    if (!todayRead && (value == "today" || value == "yesterday")) {
      today = mirstat::localToday();
      todayRead = true;
    }
    return mirstat::parseRangeDate(value, monthEnd, today, day);
  };
  std::string problem;
  // getopt_long names the program by argv[0] in its messages.
  static char programName[] = "mirstat-export";
  char* noArguments[] = {programName, nullptr};
  if (argc < 1) {
    argc = 1;
    argv = noArguments;
  }
  argv[0] = programName;
  int option;
  while ((option = getopt_long(argc, argv, "f:t:b:n:o:hV", kLongOptions, nullptr)) != -1) {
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
      case 'b':
        if (!parsePeriodKind(value, &selection.by)) {
          return usageError("invalid period '" + value + "': use day, week, month or log");
        }
        break;
      case kSince:
      case kUntil: {
        const bool until = option == kUntil;
        if (!rangeDate(value, until, until ? &selection.until : &selection.since)) {
          return usageError("invalid date '" + value + "' for " + (until ? "--until" : "--since") +
                            ": use YYYY-MM-DD, YYYY-MM, today or yesterday");
        }
        (until ? selection.hasUntil : selection.hasSince) = true;
        break;
      }
      case 'n':
        if (!parseTop(value, &selection.top)) {
          return usageError("invalid count '" + value + "' for --top: use a whole number from 1 up");
        }
        break;
      case kDateFormat:
        if (!parseDateFormat(value, mirstat::kLeadingFieldLength, &options->dateFormat, &problem)) {
          return usageError(problem);
        }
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
  if (selection.hasSince && selection.hasUntil && selection.since > selection.until) {
    return usageError("--since " + mirstat::dayName(selection.since) + " is after --until " + mirstat::dayName(selection.until));
  }
  for (int i = optind; i < argc; ++i) options->logs.emplace_back(argv[i]);
  if (options->logs.empty()) return usageError("no LOG given");
  return -1;
}

// Where the data goes. Standard output and the descriptors named as
// /dev/stdout, /dev/stderr or /dev/fd/N are written directly, whatever they
// lead to, and so is an existing file that is not a regular file (/dev/null,
// a FIFO). A regular file, new or old, is replaced by a temporary file in its
// folder once everything is written; a symbolic link's target is replaced,
// not the link.
struct Output {
  std::string name;  // for messages
  int fd = -1;
  bool ownDescriptor = false;
  std::string target;     // the file that the temporary file replaces
  std::string temporary;  // empty when written directly
};

int namedDescriptor(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  constexpr std::string_view kFdFolder = "/dev/fd/";
  if (path.compare(0, kFdFolder.size(), kFdFolder) != 0) return -1;
  std::string_view number = std::string_view(path).substr(kFdFolder.size());
  if (number.empty() || number.size() > 9) return -1;
  int fd = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// Follows `path` through symbolic links, as an open would, to the file that
// it names in the end, which need not exist yet. False with errno set when
// the links go round (ELOOP) or cannot be read.
bool resolveLinks(std::string path, std::string* resolved) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = path;
      return true;
    }
    std::string link(PATH_MAX, '\0');
    ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return false;
    link.resize(static_cast<size_t>(length));
    if (link.empty() || link[0] != '/') {
      size_t slash = path.rfind('/');
      link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
    path = link;
  }
  errno = ELOOP;
  return false;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens the output. False with errno set when it cannot be had.
bool openOutput(const std::string& path, Output* output) {
  output->name = path == "-" ? std::string(kStandardOutput) : path;
  output->fd = namedDescriptor(path);
  if (output->fd >= 0) return true;
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (!resolveLinks(path, &output->target)) return false;
  struct stat info;
  mode_t mode = 0;
  if (::stat(output->target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      output->fd = keepAboveStandardStreams(::open(output->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
      output->ownDescriptor = true;
      return output->fd >= 0;
    }
    mode = info.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  } else {
    return false;
  }
  std::string temporary = folderOf(output->target) + kTemporaryName;
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  output->temporary = temporary;
  temporaryToRemove = output->temporary.c_str();
  for (int number : {SIGHUP, SIGINT, SIGTERM}) std::signal(number, endBySignal);
  output->fd = keepAboveStandardStreams(fd);
  output->ownDescriptor = true;
  if (output->fd < 0 || ::fchmod(output->fd, mode) != 0) return false;
  return true;
}

void discardOutput(Output& output) {
  if (output.ownDescriptor && output.fd >= 0) ::close(output.fd);
  output.fd = -1;
  if (!output.temporary.empty()) {
    ::unlink(output.temporary.c_str());
    temporaryToRemove = nullptr;
  }
}

// Puts the written data in place: the temporary file is synced and renamed
// over its target. False with errno set when that fails.
bool finishOutput(Output& output) {
  if (!output.ownDescriptor) return true;
  if (!output.temporary.empty() && ::fsync(output.fd) != 0) return false;
  int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0) return false;
  if (output.temporary.empty()) return true;
  if (::rename(output.temporary.c_str(), output.target.c_str()) != 0) return false;
  temporaryToRemove = nullptr;
  return true;
}

// Opens a log read-only; "-" is standard input as it stands, at its
// current offset. -1 with errno set when the open fails.
int openLog(const std::string& path) {
  if (path == kStandardInput) return STDIN_FILENO;
  int fd = keepAboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// What the logs hold: the traffic of all of them and, with --by=log, of
// each apart.
struct Traffic {
  mirstat::DailyTraffic whole;
  std::deque<mirstat::DailyTraffic> logs;
  mirstat::ScanCounts counts;
};

// Reads every log in the order given; the days are read only where they
// count. False at the first log that fails, with its path and what went
// wrong.
bool readLogs(const Options& options, Traffic* traffic, std::string* failedPath, std::string* failure) {
  const Selection& selection = options.selection;
  const bool byLog = selection.by == PeriodKind::kLog;
  const bool byDays = mirstat::hasRange(selection) || (selection.by != PeriodKind::kNone && !byLog);
  for (const std::string& path : options.logs) {
    mirstat::DailyTraffic& into = byLog ? traffic->logs.emplace_back() : traffic->whole;
    const mirstat::Stamping stamping = mirstat::dayStamping(options.dateFormat, into);
    mirstat::ScanOptions scanOptions;
    if (byDays) scanOptions.stamping = &stamping;
    int fd = openLog(path);
    bool read = false;
    if (fd < 0) {
      *failure = std::strerror(errno);
    } else {
      read = mirstat::scanInput(into.echoes, into.nodes, fd, scanOptions, &traffic->counts, failure);
      if (fd != STDIN_FILENO) ::close(fd);
    }
    if (!read) {
      *failedPath = path;
      return false;
    }
    if (byLog) mirstat::mergeTables(traffic->whole, into);
  }
  return true;
}

// Writes the CSV or JSON: the tables as the report has them, or their
// selection when an option of periods, ranges or --top was given.
void writeData(const Options& options, Traffic& traffic, mirstat::OutStream& out) {
  const Selection& selection = options.selection;
  if (selection.by == PeriodKind::kNone && !mirstat::hasRange(selection) && selection.top == 0) {
    if (options.format == Format::kJson) {
      mirstat::writeJson(traffic.whole.echoes, traffic.whole.nodes, options.logs, traffic.counts, out);
    } else if (options.table == Table::kEchoes) {
      mirstat::writeEchoesCsv(traffic.whole.echoes, out);
    } else {
      mirstat::writeNodesCsv(traffic.whole.nodes, out);
    }
    return;
  }
  mirstat::PeriodPlan plan;
  if (selection.by == PeriodKind::kLog) {
    std::vector<mirstat::DailyTraffic*> logs;
    for (mirstat::DailyTraffic& log : traffic.logs) logs.push_back(&log);
    mirstat::planLogPeriods(traffic.whole, logs, options.logs, selection, &plan);
  } else {
    mirstat::planPeriods(traffic.whole, selection, &plan);
  }
  if (options.format == Format::kJson) {
    mirstat::writeSelectionJson(plan, options.logs, traffic.counts, out);
  } else if (options.table == Table::kEchoes) {
    mirstat::writeSelectionEchoesCsv(plan, out);
  } else {
    mirstat::writeSelectionNodesCsv(plan, out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends us quietly
  std::set_new_handler(outOfMemory);

  Options options;
  int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;

  Output output;
  if (!openOutput(options.output, &output)) {
    sayFailure(output.name, std::strerror(errno));
    discardOutput(output);
    return kExitFailed;
  }

  Traffic traffic;
  std::string path;
  std::string failure;
  if (!readLogs(options, &traffic, &path, &failure)) {
    sayFailure(path, failure);
    discardOutput(output);
    return kExitFailed;
  }

  mirstat::OutStream out;
  out.fd = output.fd;
  writeData(options, traffic, out);
  mirstat::flush(out);
  errno = out.error;
  if (out.error != 0 || !finishOutput(output)) {
    sayFailure(output.name, std::strerror(errno));
    discardOutput(output);
    return kExitFailed;
  }
  return kExitOk;
}
