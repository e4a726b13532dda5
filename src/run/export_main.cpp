// mirstat-export: the tables of mirstat's report as data for scripts, as CSV
// or JSON, or to look at, as a page (HTML) or a text report, or as counters
// for Prometheus, summed over one or more logs, plain or gzip-compressed.
//
// Standard output (or --output) carries only the data, and only once every
// log was read: a run that fails on a log writes nothing there. A write that
// fails midway leaves on standard output what went before it; --output is
// all or nothing and leaves an existing file as it was (output_file.h):
// the output that main holds, unless finished, goes with its destructor.
// Messages go to standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/charset.h"
#include "base/output.h"
#include "base/quote.h"
#include "days/dates.h"
#include "days/periods.h"
#include "history/history.h"
#include "input/input.h"
#include "lists/lists.h"
#include "model/model.h"
#include "run/export_options.h"
#include "run/left_to_exit.h"
#include "run/output_file.h"
#include "scan/scan.h"
#include "tables/tables.h"
#include "writers/html.h"
#include "writers/prometheus.h"
#include "writers/text.h"
#include "writers/writers.h"

namespace {

using mirstat::ExportFormat;
using mirstat::ExportOptions;
using mirstat::ExportTable;
using mirstat::PeriodKind;
using mirstat::Selection;

constexpr char kProgram[] = "mirstat-export";
constexpr std::string_view kTryHelp = "Try 'mirstat-export --help' for more information.\n";
constexpr std::string_view kStandardOutput = "standard output";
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

// The outcome of a command line that asks for no run: its exit status.
int answerCommand(const mirstat::ExportCommand& command) {
  if (command.kind == mirstat::ExportCommand::Kind::kUsageError) {
    if (!command.problem.empty()) say(std::string(kProgram) + ": " + command.problem + "\n");
    say(kTryHelp);
    return kExitUsage;
  }
  mirstat::OutStream out;
  out.fd = STDOUT_FILENO;
  mirstat::put(out, command.kind == mirstat::ExportCommand::Kind::kHelp ? mirstat::kExportUsage
                                                                        : mirstat::kExportVersion);
  mirstat::flush(out);
  if (out.failure.ok()) return kExitOk;
  sayFailure(kStandardOutput, out.failure.text);
  return kExitFailed;
}

bool standardInputOpen = true;

// The history reads a log from its first byte: the rest of a file that
// standard input holds from past its start is copied first, so that "-" is
// the same log with --db as without: `log` is then the copy.
mirstat::Failure restOfStandardInput(mirstat::OpenLog& log) {
  struct stat info;
  if (log.fd != STDIN_FILENO || ::fstat(log.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::lseek(log.fd, 0, SEEK_CUR) <= 0) {
    return mirstat::Failure();
  }
  const mirstat::Failure copying = mirstat::copyToTemporaryFile(log.fd, &log.owned);
  if (copying.ok()) log.fd = log.owned.get();
  return copying;
}

// The output as messages name it.
std::string_view shownOutput(const ExportOptions& options) {
  return options.output == "-" ? kStandardOutput : std::string_view(options.output);
}

mirstat::Failure historyFailure(std::string text) {
  return mirstat::failedIn(mirstat::FailedPart::kHistory,
                           mirstat::failureOf(mirstat::FailureKind::kDatabase, std::move(text)));
}

// What the logs hold: the traffic of all of them and, with --by=log, of
// each apart.
struct Traffic {
  mirstat::DailyTraffic whole;
  std::deque<mirstat::DailyTraffic> logs;
  mirstat::ScanCounts counts;
  // With --db: the logs that added bytes to the history, in the order given,
  // and the bytes that they may have counted twice.
  std::vector<std::string> added;
  uint64_t recounted = 0;
  // With --db: what it keeps of the hours.
  mirstat::HourKeeping hours;
};

// Whether the output needs the traffic per day. The page and the text do
// always: without --by their periods follow the span.
bool needsDays(const ExportOptions& options) {
  const Selection& selection = options.selection;
  return mirstat::hasRange(selection) ||
         (selection.by != PeriodKind::kNone && selection.by != PeriodKind::kLog) ||
         options.format == ExportFormat::kHtml || options.format == ExportFormat::kText;
}

// Without days, the stamping finds only the newest day (the metrics) or
// where a pattern's bodies start: no stamped sums. By the hour only where
// the selection reads hours: by the day, a day's lines take one stamp, and
// most take it without reading their date. The data by hour of day over
// every day keeps 24 hours of each key at most. JSON's last period by
// hour, day, week or month may be running: its estimate needs the newest
// line's time. The text and the page choose their periods, and show the
// hours of the day.
mirstat::Stamping stampingFor(const ExportOptions& options, mirstat::DailyTraffic& into) {
  if (!needsDays(options)) return mirstat::newestDayStamping(options.dateFormat, into);
  const Selection& selection = options.selection;
  const bool data = options.format == ExportFormat::kCsv || options.format == ExportFormat::kJson;
  if (data && selection.by == PeriodKind::kHourOfDay && !mirstat::hasRange(selection)) {
    return mirstat::hourOfDayStamping(options.dateFormat, into);
  }
  mirstat::Stamping stamping = mirstat::needsHours(selection)
                                   ? mirstat::hourStamping(options.dateFormat, into)
                                   : mirstat::dayStamping(options.dateFormat, into);
  const PeriodKind by = selection.by;
  if (options.format == ExportFormat::kJson && (by == PeriodKind::kHour || by == PeriodKind::kDay ||
                                                by == PeriodKind::kWeek || by == PeriodKind::kMonth)) {
    stamping.newest = &into.newest;
  }
  if (options.format == ExportFormat::kText || options.format == ExportFormat::kHtml) {
    stamping.newest = &into.newest;
    stamping.hours = &into.hours;
  }
  return stamping;
}

// Reads every log in the order given; the days are read only where they
// count, and for the metrics only the newest. Fails at the first log that
// fails, with its path.
mirstat::Failure readLogs(const ExportOptions& options, Traffic* traffic, std::string* failedPath) {
  const bool byLog = options.selection.by == PeriodKind::kLog;
  const bool byDays = needsDays(options);
  for (const std::string& path : options.logs) {
    mirstat::DailyTraffic& into = byLog ? traffic->logs.emplace_back() : traffic->whole;
    const mirstat::Stamping stamping = stampingFor(options, into);
    mirstat::ScanOptions scanOptions;
    scanOptions.dropLeadingNuls = true;
    // The metrics take the newest day; a pattern's lines have their bodies
    // where the stamping says.
    if (byDays || options.format == ExportFormat::kPrometheus || options.dateFormat.pattern)
      scanOptions.stamping = &stamping;
    mirstat::OpenLog log;
    mirstat::Failure failure = mirstat::openLog(path, standardInputOpen, &log);
    if (failure.ok())
      failure = mirstat::scanInput(into.echoes, into.nodes, log.fd, scanOptions, &traffic->counts);
    if (!failure.ok()) {
      *failedPath = path;
      return failure;
    }
    if (byLog) mirstat::mergeTables(traffic->whole, into);
  }
  return mirstat::Failure();
}

// Reads the nodelists and echo lists given, saying what each passed over;
// false after saying which one could not be read.
bool readLists(const ExportOptions& options, mirstat::Lists* lists) {
  std::vector<mirstat::ListWarning> warnings;
  std::string path;
  const mirstat::Failure failure =
      mirstat::readLists(options.nodelists, options.echolists, lists, &warnings, &path);
  const bool read = failure.ok();
  for (const mirstat::ListWarning& warning : warnings) {
    say(std::string(kProgram) + ": " + mirstat::quoteName(warning.path) + ": warning: " + warning.text +
        "\n");
  }
  if (!read) sayFailure(path, failure.text);
  return read;
}

// Raises the soft limit of open descriptors to the hard one.
void raiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Where a selection by the hour reaches before the first day whose keys'
// hours the history keeps: the message that says so; empty otherwise.
std::string hoursBeforeKept(mirstat::History& history, const Selection& selection) {
  bool all = false;
  const mirstat::Day from = mirstat::keyHoursFrom(history.hours, &all);
  if (all) return std::string();
  mirstat::Day first = selection.since;
  if (!selection.hasSince) {
    bool dated = false;
    if (!mirstat::loadFirstDay(history, &dated, &first).ok() || !dated) return std::string();
  }
  if (first >= from) return std::string();
  const std::string day = mirstat::dayName(from);
  return "the history keeps each key's hours from " + day + " on: give --since=" + day +
         " or later for --by=hour, --by=hour-of-day or an hour in --since or --until";
}

// With --db: records what the logs hold that the history has not counted
// yet, in one transaction, and takes from the history all that it holds
// into traffic.whole. A log that cannot be read is said and passed over,
// and `*logsFailed` set; the others are recorded all the same. Fails with
// the history's failure, which leaves it as it was, or the output's.
mirstat::Failure recordAndLoad(const ExportOptions& options, Traffic* traffic, bool* logsFailed) {
  mirstat::History history;
  std::string failure;
  // --keep-hours alone changes the history too.
  const bool records = !options.logs.empty() || options.keepHours >= 0;
  const auto mode = records ? mirstat::HistoryOpen::kRecording : mirstat::HistoryOpen::kReadOnly;
  if (!mirstat::openHistory(history, options.history, mode, options.waitSeconds, &failure))
    return historyFailure(failure);
  // Asked once the file exists: a new history is made by the open.
  if (mirstat::findSameFile(mirstat::identityOfOutput(options.output), {options.history}) >= 0) {
    return mirstat::failedIn(mirstat::FailedPart::kOutput,
                             mirstat::failureOf(mirstat::FailureKind::kUsage, "is also the --db FILE"));
  }
  // Every log is opened first: the history records them in an order of
  // its own, and each one's messages come in the order given. A year of
  // daily rotated logs is more than the usual soft limit of descriptors.
  raiseOpenFileLimit();
  struct Opened {
    std::deque<mirstat::OpenLog> open;
    std::vector<mirstat::LogToRecord> logs;
  } opened;
  std::vector<mirstat::Failure> said(options.logs.size());  // why it was not opened
  std::vector<size_t> openedAs(options.logs.size(), SIZE_MAX);
  for (size_t i = 0; i < options.logs.size(); ++i) {
    const std::string& path = options.logs[i];
    if (std::find(options.logs.begin(), options.logs.begin() + static_cast<long>(i), path) !=
        options.logs.begin() + static_cast<long>(i)) {
      said[i] = mirstat::failureOf(mirstat::FailureKind::kRepeated, "given twice");
      continue;
    }
    mirstat::OpenLog& log = opened.open.emplace_back();
    said[i] = mirstat::openLog(path, standardInputOpen, &log);
    if (said[i].ok()) said[i] = restOfStandardInput(log);
    if (said[i].ok()) {
      openedAs[i] = opened.logs.size();
      opened.logs.push_back(mirstat::LogToRecord{path, log.fd});
    }
  }
  if (options.keepHours >= 0) history.hours.keepDays = options.keepHours;
  std::vector<mirstat::LogRecorded> results;
  if (const mirstat::Failure recorded =
          mirstat::recordLogs(history, opened.logs, options.dateFormat, &results);
      !recorded.ok()) {
    return recorded;
  }
  size_t read = 0;
  for (size_t i = 0; i < options.logs.size(); ++i) {
    const std::string& path = options.logs[i];
    if (openedAs[i] == SIZE_MAX) {
      sayFailure(path, said[i].text);
      if (said[i].kind != mirstat::FailureKind::kRepeated) *logsFailed = true;
      continue;
    }
    const mirstat::LogRecorded& result = results[openedAs[i]];
    if (!result.failure.ok()) {
      sayFailure(path, mirstat::logFailureText(result.failure, path, options.history));
      *logsFailed = true;
      continue;
    }
    ++read;
    traffic->counts.lines += result.counts.lines;
    traffic->counts.recorded += result.counts.recorded;
    if (result.recorded.kind != mirstat::RecordedLog::Kind::kNothingNew) traffic->added.push_back(path);
    if (!result.recorded.countedAs.empty())
      sayFailure(path, "already counted as " + mirstat::quoteName(result.recorded.countedAs));
    if (const uint64_t recounted = result.recorded.recountedBytes; recounted > 0) {
      // Every night that it happens, for the nightly mail to carry.
      sayFailure(path,
                 "parts from counted bytes (at most " + std::to_string(recounted) + " B counted again)");
      traffic->recounted += recounted;
    }
  }
  mirstat::Failure loaded;
  if (!options.logs.empty() || options.keepHours >= 0) loaded = mirstat::keepHours(history);
  if (!loaded.ok()) return loaded;
  // Nothing is recorded then: a new history goes with its end.
  if (mirstat::needsHours(options.selection)) {
    if (const std::string before = hoursBeforeKept(history, options.selection); !before.empty()) {
      return mirstat::failedIn(mirstat::FailedPart::kHistory,
                               mirstat::failureOf(mirstat::FailureKind::kRefused, before));
    }
  }
  // The metrics need of the days only the newest, which the days' index
  // finds without reading them.
  if (needsDays(options)) {
    loaded = mirstat::loadTrafficWithHours(history, mirstat::needsHours(options.selection), &traffic->whole);
    traffic->hours = history.hours;
  } else {
    loaded = mirstat::loadTraffic(history, false, &traffic->whole);
  }
  if (loaded.ok() && options.format == ExportFormat::kPrometheus) {
    bool dated = false;
    mirstat::Day newest = 0;
    loaded = mirstat::loadNewestDay(history, &dated, &newest);
    if (dated) traffic->whole.newestStamp = mirstat::stampOfDay(newest);
  }
  if (!loaded.ok()) {
    return loaded;
  }
  // A new history of which no log could be read is not kept: its end
  // removes it.
  const bool keep = options.logs.empty() ? !history.created : read > 0 || !history.created;
  if (keep && records) {
    if (const mirstat::Failure committed = mirstat::commitHistory(history); !committed.ok()) return committed;
  }
  return mirstat::Failure();
}

// time(2) reads a coarse clock that lags the system's by up to a tick:
// just past a full second it gives the second before, earlier than the
// run's start by any other clock.
int64_t secondsNow() {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return static_cast<int64_t>(std::time(nullptr));
  return static_cast<int64_t>(now.tv_sec);
}

mirstat::ReportKind reportKind(ExportFormat format) {
  switch (format) {
    case ExportFormat::kHtml:
      return mirstat::ReportKind::kPage;
    case ExportFormat::kText:
      return mirstat::ReportKind::kText;
    case ExportFormat::kJson:
      return mirstat::ReportKind::kData;
    case ExportFormat::kPrometheus:
      return mirstat::ReportKind::kMetrics;
    case ExportFormat::kCsv:
      break;
  }
  return mirstat::ReportKind::kRows;
}

// The report that the format asks for, and its writer.
void writeData(const ExportOptions& options, Traffic& traffic, const mirstat::Lists& lists,
               mirstat::OutStream& out) {
  std::vector<mirstat::DailyTraffic*> logs;
  for (mirstat::DailyTraffic& log : traffic.logs) logs.push_back(&log);
  mirstat::ReportSource source;
  source.logs = options.logs;
  source.logsAdded = traffic.added;
  source.database = options.history;
  source.hasCounts = options.history.empty();  // the history keeps no line counts
  source.counts = traffic.counts;
  source.recountedBytes = traffic.recounted;
  source.hoursPartly = !options.history.empty() && traffic.hours.hasHoursFrom;
  source.hoursFrom = traffic.hours.hoursFrom;
  mirstat::LeftToExit<mirstat::Report> report;
  mirstat::buildReport(traffic.whole, logs, options.logs, options.selection, reportKind(options.format),
                       std::move(source), &lists, &*report);
  mirstat::NameCharset charset;
  if (!options.charset.empty() && charset.open(options.charset)) report->names.charset = &charset;
  if (options.format == ExportFormat::kPrometheus) {
    mirstat::writePrometheus(*report, secondsNow, out);
  } else if (options.format == ExportFormat::kHtml) {
    mirstat::writeHtml(*report, out);
  } else if (options.format == ExportFormat::kText) {
    mirstat::writeText(*report, out);
  } else if (options.format == ExportFormat::kJson) {
    mirstat::writeJson(*report, out);
  } else if (options.table == ExportTable::kEchoes) {
    mirstat::writeEchoesCsv(*report, out);
  } else {
    mirstat::writeNodesCsv(*report, out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends us quietly
  std::set_new_handler(outOfMemory);

  ExportOptions options;
  const mirstat::ExportCommand command =
      mirstat::parseExportOptions(argc, argv, mirstat::localToday, &options);
  if (command.kind != mirstat::ExportCommand::Kind::kRun) return answerCommand(command);
  // SQLite puts /dev/null on a standard stream that it finds closed: "-"
  // is read only when descriptor 0 was open when the run began.
  standardInputOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;

  if (mirstat::findSameFile(mirstat::identityOfOutput(options.output), options.logs) >= 0) {
    sayFailure(shownOutput(options), "is also a LOG");
    return kExitUsage;
  }
  if (!options.history.empty()) {
    const mirstat::FileIdentity history = mirstat::identityOfInput(options.history);
    if (mirstat::findSameFile(history, options.logs) >= 0) {
      sayFailure(options.history, "is also a LOG");
      return kExitUsage;
    }
  }

  const mirstat::FileIdentity written = mirstat::identityOfOutput(options.output);
  for (const auto* lists : {&options.nodelists, &options.echolists}) {
    if (mirstat::findSameFile(written, *lists) >= 0) {
      sayFailure(options.output == "-" ? kStandardOutput : options.output,
                 lists == &options.nodelists ? "is also a --nodelist FILE" : "is also an --echolist FILE");
      return kExitUsage;
    }
  }
  // What the nodelists and echo lists say of the addresses and areas.
  mirstat::LeftToExit<mirstat::Lists> lists;
  if (!readLists(options, &*lists)) return kExitFailed;

  mirstat::OutputFile output;
  if (const mirstat::Failure opened = mirstat::openOutput(options.output, &output); !opened.ok()) {
    sayFailure(output.name, opened.text);
    return kExitFailed;
  }

  mirstat::LeftToExit<Traffic> traffic;
  bool logsFailed = false;
  if (!options.history.empty()) {
    const mirstat::Failure failure = recordAndLoad(options, &*traffic, &logsFailed);
    if (!failure.ok()) {
      sayFailure(failure.part == mirstat::FailedPart::kOutput ? shownOutput(options) : options.history,
                 failure.text);
      return failure.kind == mirstat::FailureKind::kUsage ? kExitUsage : kExitFailed;
    }
  } else {
    std::string path;
    if (const mirstat::Failure failure = readLogs(options, &*traffic, &path); !failure.ok()) {
      sayFailure(path, mirstat::logFailureText(failure, path));
      return kExitFailed;
    }
  }

  mirstat::OutStream out;
  out.fd = output.fd;
  writeData(options, *traffic, *lists, out);
  mirstat::flush(out);
  const mirstat::Failure finished = out.failure.ok() ? mirstat::finishOutput(output) : out.failure;
  if (!finished.ok()) {
    sayFailure(output.name, finished.text);
    return kExitFailed;
  }
  return logsFailed ? kExitFailed : kExitOk;
}
