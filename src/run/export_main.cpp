// mirstat-export: the tables of mirstat's report as data for scripts, as CSV
// or JSON, or as a page to look at (HTML), summed over one or more logs,
// plain or gzip-compressed.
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
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "export/dates.h"
#include "export/export.h"
#include "export/html.h"
#include "export/output_file.h"
#include "export/periods.h"
#include "export/quote.h"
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
  // The page reads them always: without --by its periods follow its span.
  const bool byDays = mirstat::hasRange(selection) || (selection.by != PeriodKind::kNone && !byLog) ||
                      options.format == Format::kHtml;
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
  std::vector<mirstat::DailyTraffic*> logs;
  for (mirstat::DailyTraffic& log : traffic.logs) logs.push_back(&log);
  if (options.format == Format::kHtml) {
    mirstat::PageSource source;
    source.logs = options.logs;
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

  Traffic traffic;
  std::string path;
  std::string failure;
  if (!readLogs(options, &traffic, &path, &failure)) {
    sayFailure(path, mirstat::logFailureText(failure, path));
    mirstat::discardOutput(output);
    return kExitFailed;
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
