// mirstat-check: a monitoring plugin over the traffic of Mirel Tosser logs
// or of a mirstat-export history. Whatever happens, standard output carries
// one status line (and, when something alerts, the long output under it),
// and the exit status is the state: monitoring reads nothing else. The
// history is only read, never created or changed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/output.h"
#include "base/quote.h"
#include "check/check.h"
#include "days/dates.h"
#include "days/periods.h"
#include "history/history.h"
#include "input/input.h"
#include "lists/lists.h"
#include "run/check_options.h"
#include "run/output_file.h"
#include "scan/scan.h"

namespace {

using mirstat::CheckCommand;
using mirstat::CheckOptions;
using mirstat::CheckOutcome;
using mirstat::CheckState;

constexpr char kOutOfMemory[] = "MIRSTAT UNKNOWN - out of memory\n";
constexpr std::string_view kTryHelp = "; try 'mirstat-check --help'";
constexpr int kExitUnknown = static_cast<int>(CheckState::kUnknown);

// The line of a run that reached its --timeout, made before the alarm is
// set: the handler only writes it and goes.
std::string timeoutLine;

void timedOut(int) {
  ssize_t ignored = ::write(STDOUT_FILENO, timeoutLine.data(), timeoutLine.size());
  (void)ignored;
  ::_exit(kExitUnknown);
}

// Bounds the whole run, as a plugin's --timeout does; 0 is no bound.
void startTimeout(int seconds) {
  if (seconds == 0) return;
  timeoutLine = "MIRSTAT UNKNOWN - no answer within " + std::to_string(seconds) +
                (seconds == 1 ? " second" : " seconds") + " (--timeout)\n";
  std::signal(SIGALRM, timedOut);
  ::alarm(static_cast<unsigned>(seconds));
}

// The whole seconds left of the run's --timeout (all there are without
// one), for the wait on a history that a recording run holds.
int secondsLeft(int timeout, std::chrono::steady_clock::time_point start) {
  if (timeout == 0) return INT_MAX;
  const auto spent =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  return spent.count() >= timeout ? 0 : timeout - 1 - static_cast<int>(spent.count());
}

// Straight to standard output and out, leaving buffered output unwritten.
void outOfMemory() {
  ssize_t ignored = ::write(STDOUT_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1);
  (void)ignored;
  ::_exit(kExitUnknown);
}

// Prints what a run has to say; a failing standard output is said on
// standard error, the one place left, and the state is then UNKNOWN.
int answer(std::string_view text, int status) {
  ::alarm(0);  // the answer is given: it is not cut short
  mirstat::OutStream out;
  out.fd = STDOUT_FILENO;
  mirstat::put(out, text);
  mirstat::flush(out);
  if (out.failure.ok()) return status;
  const std::string message = "mirstat-check: standard output: " + out.failure.text + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  return kExitUnknown;
}

int answerCommand(const CheckCommand& command) {
  switch (command.kind) {
    case CheckCommand::Kind::kHelp:
      return answer(mirstat::kCheckUsage, kExitUnknown);
    case CheckCommand::Kind::kVersion:
      return answer(mirstat::kCheckVersion, kExitUnknown);
    default:
      return answer(mirstat::unknownOutcome(command.problem + std::string(kTryHelp)).text, kExitUnknown);
  }
}

// "FILE: TEXT", FILE quoted where it holds control bytes.
std::string failureOf(std::string_view what, std::string_view text) {
  return mirstat::quoteName(what) + ": " + std::string(text);
}

// Reads the nodelists and echo lists given, saying on standard error what
// each passed over; false with `*reason` set when one cannot be read.
bool readLists(const CheckOptions& options, mirstat::Lists* lists, std::string* reason) {
  std::vector<mirstat::ListWarning> warnings;
  std::string path;
  const mirstat::Failure failure =
      mirstat::readLists(options.nodelists, options.echolists, lists, &warnings, &path);
  const bool read = failure.ok();
  for (const mirstat::ListWarning& warning : warnings) {
    const std::string message =
        "mirstat-check: " + mirstat::quoteName(warning.path) + ": warning: " + warning.text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
  }
  if (!read) *reason = failureOf(path, failure.text);
  return read;
}

// Reads what the check needs of the history, which stays as it was; with
// --unusual also the weeks it compares, into `usualDays`.
bool readHistory(const CheckOptions& options, int waitSeconds, mirstat::DailyTraffic* traffic,
                 mirstat::DailyTraffic* usualDays, std::string* reason) {
  mirstat::History history;
  std::string failure;
  mirstat::RecentRequest request;
  request.day = options.settings.today - 1;
  request.until = options.settings.today;
  request.lookbackDays = options.settings.lookbackDays;
  request.areas = options.settings.areas;
  request.nodes = options.settings.nodes;
  bool read =
      mirstat::openHistory(history, options.history, mirstat::HistoryOpen::kUnchanged, waitSeconds, &failure);
  if (read) {
    const mirstat::Failure loaded = mirstat::loadRecentTraffic(history, request, traffic);
    failure = loaded.text;
    read = loaded.ok();
  }
  if (read && options.settings.unusual) {
    const mirstat::Failure loaded =
        mirstat::loadUsualDays(history, request.day - mirstat::kUsualDaysBack, request.until, usualDays);
    failure = loaded.text;
    read = loaded.ok();
  }
  if (!read) *reason = failureOf(options.history, failure);
  return read;
}

// Reads every log in the order given, each line filed under its day.
bool readLogs(const CheckOptions& options, mirstat::DailyTraffic* traffic, std::string* reason) {
  // SQLite is not opened here, but a closed descriptor 0 is still no log.
  const bool standardInputOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
  const mirstat::Stamping stamping = mirstat::dayStamping(options.dateFormat, *traffic);
  mirstat::ScanOptions scanOptions;
  scanOptions.stamping = &stamping;
  scanOptions.dropLeadingNuls = true;
  mirstat::ScanCounts counts;
  for (const std::string& path : options.logs) {
    mirstat::OpenLog log;
    mirstat::Failure failure = mirstat::openLog(path, standardInputOpen, &log);
    if (failure.ok())
      failure = mirstat::scanInput(traffic->echoes, traffic->nodes, log.fd, scanOptions, &counts);
    if (!failure.ok()) {
      *reason = failureOf(path, mirstat::logFailureText(failure, path, std::string(), "mirstat-check"));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends us quietly
  std::set_new_handler(outOfMemory);
  const auto start = std::chrono::steady_clock::now();

  CheckOptions options;
  const CheckCommand command = mirstat::parseCheckOptions(argc, argv, mirstat::localToday, &options);
  if (command.kind != CheckCommand::Kind::kRun) return answerCommand(command);
  startTimeout(options.timeoutSeconds);

  // What the nodelists and echo lists say of the addresses and areas.
  mirstat::Lists lists;
  std::string reason;
  if (!readLists(options, &lists, &reason)) return answer(mirstat::unknownOutcome(reason).text, kExitUnknown);

  mirstat::DailyTraffic traffic;
  mirstat::DailyTraffic usualDays;  // from the history only: the logs' traffic holds them
  const bool read = options.history.empty() ? readLogs(options, &traffic, &reason)
                                            : readHistory(options, secondsLeft(options.timeoutSeconds, start),
                                                          &traffic, &usualDays, &reason);
  if (!read) return answer(mirstat::unknownOutcome(reason).text, kExitUnknown);

  mirstat::NameCharset charset;
  if (!options.charset.empty() && charset.open(options.charset)) options.settings.names.charset = &charset;
  const CheckOutcome outcome =
      mirstat::checkTraffic(traffic, options.settings, lists, options.history.empty() ? nullptr : &usualDays);
  const int status = static_cast<int>(outcome.state);
  if (options.quiet && outcome.state == CheckState::kOk) return status;
  return answer(outcome.text, status);
}
