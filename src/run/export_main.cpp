// mirstat-export: the tables of mirstat's report as data for scripts, as CSV
// or JSON, or as a page to look at (HTML), summed over one or more logs,
// plain or gzip-compressed.
//
// Standard output (or --output) carries only the data, and only once every
// log was read: a run that fails on a log writes nothing there. A write that
// fails midway leaves on standard output what went before it; --output is
// all or nothing and leaves an existing file as it was (output_file.h).
// Messages go to standard error.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "base/quote.h"
#include "days/dates.h"
#include "days/periods.h"
#include "history/history.h"
#include "input/input.h"
#include "run/output_file.h"
#include "scan/scan.h"
#include "tables/tables.h"
#include "version.h"
#include "writers/html.h"
#include "writers/writers.h"

namespace {

using mirstat::DateFormat;
using mirstat::Day;
using mirstat::PeriodKind;
using mirstat::Selection;

constexpr char kProgram[] = "mirstat-export";
constexpr std::string_view kVersion = "mirstat-export " MIRSTAT_RELEASE_VERSION "\n";
constexpr std::string_view kUsage =
    "Usage: mirstat-export [OPTION]... LOG...\n"
    "  or:  mirstat-export --db=FILE [OPTION]... [LOG]...\n"
    "Write the echo areas and the nodes of mirstat's report, summed over the\n"
    "Mirel Tosser logs given, as CSV, JSON or an HTML page with charts. A LOG\n"
    "of - is standard input; gzip-compressed logs are decompressed on the fly.\n"
    "\n"
    "  -f, --format=FORMAT  csv (the default), json or html\n"
    "  -t, --table=TABLE    the table written as CSV: echoes (the default) or nodes\n"
    "  -b, --by=PERIOD      tables per day, week (ISO 8601), month or log\n"
    "      --since=DATE     count only lines of DATE or later: YYYY-MM-DD,\n"
    "                       YYYY-MM (its first day), today or yesterday\n"
    "      --until=DATE     count only lines of DATE or earlier (YYYY-MM: its last)\n"
    "  -n, --top=N          keep the N largest rows of every table (html: the\n"
    "                       keys of its charts, 10 by default)\n"
    "      --date-format=FORMAT  how the lines write their date, as '%d %b %y'\n"
    "                       (%Y %y %m %d %e %b %? %%), by default YYYY-MM-DD or\n"
    "                       DD.MM.YYYY\n"
    "  -o, --output=FILE    write to FILE, replacing it only when all went well\n"
    "      --db=FILE        add to the history FILE what the logs hold that it has\n"
    "                       not counted yet, then write from all that FILE holds\n"
    "      --wait=SECONDS   wait up to SECONDS for another run that holds the\n"
    "                       history (30 by default)\n"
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

// "mirstat-export: WHAT: TEXT", WHAT a file's name, quoted where it holds
// control bytes.
void sayFailure(std::string_view what, std::string_view text) {
  say(std::string(kProgram) + ": " + mirstat::quoteName(what) + ": " + std::string(text) + "\n");
}

int usageError(const std::string& problem) {
  say(std::string(kProgram) + ": " + problem + "\n");
  say(kTryHelp);
  return kExitUsage;
}

enum class Format { kCsv, kJson, kHtml };
enum class Table { kEchoes, kNodes };

struct Options {
  Format format = Format::kCsv;
  Table table = Table::kEchoes;
  bool tableGiven = false;
  std::string output = "-";
  Selection selection;  // periods, range, --top
  DateFormat dateFormat;
  std::string history;  // --db, or empty
  int waitSeconds = 30;
  bool waitGiven = false;
  std::vector<std::string> logs;
  // Whether descriptor 0 was open when the run began: SQLite puts
  // /dev/null on a standard stream that it finds closed.
  bool standardInputOpen = true;
};

// getopt_long's values for the options without a short form.
enum LongOnly { kSince = 256, kUntil, kDateFormat, kDb, kWait };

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

// Seconds from 0 up, in decimal digits alone; more than a day's worth of
// them waits as long as a day.
bool parseSeconds(const std::string& value, int* seconds) {
  constexpr int kDay = 86400;
  if (value.empty()) return false;
  int count = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    count = std::min(kDay, count * 10 + (c - '0'));
  }
  *seconds = count;
  return true;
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
      {"db", required_argument, nullptr, kDb},
      {"wait", required_argument, nullptr, kWait},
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
        } else if (value == "html") {
          options->format = Format::kHtml;
        } else {
          return usageError("invalid format " + mirstat::quoteValue(value) + ": use csv, json or html");
        }
        break;
      case 't':
        if (value == "echoes") {
          options->table = Table::kEchoes;
        } else if (value == "nodes") {
          options->table = Table::kNodes;
        } else {
          return usageError("invalid table " + mirstat::quoteValue(value) + ": use echoes or nodes");
        }
        options->tableGiven = true;
        break;
      case 'b':
        if (!parsePeriodKind(value, &selection.by)) {
          return usageError("invalid period " + mirstat::quoteValue(value) + ": use day, week, month or log");
        }
        break;
      case kSince:
      case kUntil: {
        const bool until = option == kUntil;
        if (!rangeDate(value, until, until ? &selection.until : &selection.since)) {
          return usageError("invalid date " + mirstat::quoteValue(value) + " for " +
                            (until ? "--until" : "--since") +
                            ": use YYYY-MM-DD, YYYY-MM, today or yesterday");
        }
        (until ? selection.hasUntil : selection.hasSince) = true;
        break;
      }
      case 'n':
        if (!parseTop(value, &selection.top)) {
          return usageError("invalid count " + mirstat::quoteValue(value) +
                            " for --top: use a whole number from 1 up");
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
      case kDb:
        if (value.empty()) return usageError("--db needs a FILE");
        options->history = value;
        break;
      case kWait:
        if (!parseSeconds(value, &options->waitSeconds)) {
          return usageError("invalid time " + mirstat::quoteValue(value) +
                            " for --wait: use a whole number of seconds");
        }
        options->waitGiven = true;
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
  if (options->format == Format::kHtml && options->tableGiven) {
    return usageError("--table applies to CSV; the page holds both tables");
  }
  if (selection.hasSince && selection.hasUntil && selection.since > selection.until) {
    return usageError("--since " + mirstat::dayName(selection.since) + " is after --until " +
                      mirstat::dayName(selection.until));
  }
  const bool history = !options->history.empty();
  if (history && selection.by == PeriodKind::kLog) {
    return usageError("--by=log does not go with --db: the history keeps days, not logs");
  }
  if (!history && options->waitGiven) return usageError("--wait applies to --db");
  for (int i = optind; i < argc; ++i) options->logs.emplace_back(argv[i]);
  if (options->logs.empty() && !history) return usageError("no LOG given");
  return -1;
}

// Opens a log read-only; "-" is standard input as it stands, at its
// current offset. -1 with errno set when the open fails.
int openLog(const std::string& path, const Options& options) {
  if (path == kStandardInput) {
    if (options.standardInputOpen) return STDIN_FILENO;
    errno = EBADF;
    return -1;
  }
  int fd = mirstat::keepAboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// The history reads a log from its first byte: the rest of a file that
// standard input holds from past its start is copied first, so that "-" is
// the same log with --db as without. The descriptor to record, or -1 with
// `*failure` set.
int restOfStandardInput(int fd, std::string* failure) {
  struct stat info;
  if (fd != STDIN_FILENO || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::lseek(fd, 0, SEEK_CUR) <= 0) {
    return fd;
  }
  return mirstat::copyToTemporaryFile(fd, failure);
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
// Whether the output needs the traffic per day. The page does always:
// without --by its periods follow its span.
bool needsDays(const Options& options) {
  const Selection& selection = options.selection;
  return mirstat::hasRange(selection) ||
         (selection.by != PeriodKind::kNone && selection.by != PeriodKind::kLog) ||
         options.format == Format::kHtml;
}

bool readLogs(const Options& options, Traffic* traffic, std::string* failedPath, std::string* failure) {
  const bool byLog = options.selection.by == PeriodKind::kLog;
  const bool byDays = needsDays(options);
  for (const std::string& path : options.logs) {
    mirstat::DailyTraffic& into = byLog ? traffic->logs.emplace_back() : traffic->whole;
    const mirstat::Stamping stamping = mirstat::dayStamping(options.dateFormat, into);
    mirstat::ScanOptions scanOptions;
    if (byDays) scanOptions.stamping = &stamping;
    int fd = openLog(path, options);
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

// With --db: records what the logs hold that the history has not counted
// yet, in one transaction, and takes from the history all that it holds
// into traffic.whole. Returns -1, or the exit status after saying what
// failed; the history is then as it was.
int recordAndLoad(const Options& options, Traffic* traffic) {
  mirstat::History history;
  std::string failure;
  const auto mode = options.logs.empty() ? mirstat::HistoryOpen::kReadOnly : mirstat::HistoryOpen::kRecording;
  if (!mirstat::openHistory(history, options.history, mode, options.waitSeconds, &failure)) {
    sayFailure(options.history, failure);
    return kExitFailed;
  }
  // Asked once the file exists: a new history is made by the open.
  if (mirstat::findSameFile(mirstat::identityOfOutput(options.output), {options.history}) >= 0) {
    sayFailure(options.output == "-" ? kStandardOutput : options.output, "is also the --db FILE");
    mirstat::closeHistory(history);
    return kExitUsage;
  }
  for (const std::string& path : options.logs) {
    int fd = openLog(path, options);
    mirstat::RecordedLog recorded;
    mirstat::RecordFailure failed;
    bool read = false;
    if (fd < 0) {
      failed.text = std::strerror(errno);
    } else if ((fd = restOfStandardInput(fd, &failed.text)) >= 0) {
      read = mirstat::recordLog(history, path, fd, options.dateFormat, &traffic->counts, &recorded, &failed);
      if (fd != STDIN_FILENO) ::close(fd);
    }
    if (!read) {
      if (failed.inHistory) {
        sayFailure(options.history, failed.text);
      } else {
        sayFailure(path, mirstat::logFailureText(failed.text, path));
      }
      mirstat::closeHistory(history);
      return kExitFailed;
    }
    if (!recorded.countedAs.empty())
      sayFailure(path, "already counted as " + mirstat::quoteName(recorded.countedAs));
  }
  if (!mirstat::loadTraffic(history, needsDays(options), &traffic->whole, &failure) ||
      (!options.logs.empty() && !mirstat::commitHistory(history, &failure))) {
    sayFailure(options.history, failure);
    mirstat::closeHistory(history);
    return kExitFailed;
  }
  mirstat::closeHistory(history);
  return -1;
}

// Writes the CSV or JSON: the tables as the report has them, or their
// selection when an option of periods, ranges or --top was given.
void writeData(const Options& options, Traffic& traffic, mirstat::OutStream& out) {
  const Selection& selection = options.selection;
  std::vector<mirstat::DailyTraffic*> logs;
  for (mirstat::DailyTraffic& log : traffic.logs) logs.push_back(&log);
  if (options.format == Format::kHtml) {
    mirstat::PageSource source;
    source.logs = options.logs;
    source.database = options.history;
    source.hasCounts = options.history.empty();  // the history keeps no line counts
    source.counts = traffic.counts;
    mirstat::writeHtmlPage(traffic.whole, logs, options.logs, selection, source, out);
    return;
  }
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
  options.standardInputOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;

  if (mirstat::findSameFile(mirstat::identityOfOutput(options.output), options.logs) >= 0) {
    sayFailure(options.output == "-" ? kStandardOutput : options.output, "is also a LOG");
    return kExitUsage;
  }
  if (!options.history.empty()) {
    const mirstat::FileIdentity history = mirstat::identityOfInput(options.history);
    if (mirstat::findSameFile(history, options.logs) >= 0) {
      sayFailure(options.history, "is also a LOG");
      return kExitUsage;
    }
  }

  mirstat::OutputFile output;
  if (!mirstat::openOutput(options.output, &output)) {
    sayFailure(output.name, std::strerror(errno));
    mirstat::discardOutput(output);
    return kExitFailed;
  }

  Traffic traffic;
  if (!options.history.empty()) {
    status = recordAndLoad(options, &traffic);
    if (status >= 0) {
      mirstat::discardOutput(output);
      return status;
    }
  } else {
    std::string path;
    std::string failure;
    if (!readLogs(options, &traffic, &path, &failure)) {
      sayFailure(path, mirstat::logFailureText(failure, path));
      mirstat::discardOutput(output);
      return kExitFailed;
    }
  }

  mirstat::OutStream out;
  out.fd = output.fd;
  writeData(options, traffic, out);
  mirstat::flush(out);
  errno = out.error;
  if (out.error != 0 || !mirstat::finishOutput(output)) {
    sayFailure(output.name, std::strerror(errno));
    mirstat::discardOutput(output);
    return kExitFailed;
  }
  return kExitOk;
}
