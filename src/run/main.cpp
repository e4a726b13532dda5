// mirstat: reads a Mirel Tosser log once and reports the echo mail tossed
// per area and the traffic per node.
//
// Standard output carries the banner and the report, buffered and flushed
// after every row; standard error carries the progress messages, written at
// once, each after whatever standard output still holds has been flushed,
// so that both keep their order in one terminal or file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/file_descriptor.h"
#include "report/report.h"
#include "run/left_to_exit.h"
#include "scan/scan.h"
#include "tables/tables.h"

namespace {

// The report's own title, version included; it stays as it is whatever the
// release.
constexpr std::string_view kTitle = "Mirel Tosser's Statistics v 2.02 lite";
constexpr std::string_view kMakersNotice = "(mirstat, MIT License)";
constexpr std::string_view kUsage = "Usage:\n\n";
constexpr std::string_view kUsageArgument = " <logfile>\n\n";
constexpr std::string_view kScanning = "Scanning log...";
constexpr std::string_view kScannedOk = "\nLog scanned Ok.\n";
constexpr std::string_view kOpenError = "Error opening ";
constexpr std::string_view kForRead = " for read: ";
constexpr std::string_view kReadError = "\nError reading ";
constexpr std::string_view kReporting = "Reporting...";
constexpr std::string_view kReportedOk = "\nReported Ok.\n";
constexpr std::string_view kWriteError = "\nError writing report: ";
constexpr char kOutOfMemory[] = "Virtual memory exceeded in `new'\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 10;
constexpr int kExitOutOfMemory = 255;

// Straight to standard error and out, leaving buffered output unwritten. A
// scan worker gives up instead, and the log is read again in one pass.
void outOfMemory() {
  if (mirstat::inScanWorker()) throw std::bad_alloc();
  ssize_t ignored = ::write(STDERR_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1);
  (void)ignored;
  ::_exit(kExitOutOfMemory);
}

// Writes a message to standard error, after flushing standard output.
// Errors writing standard error are not reported anywhere.
void say(mirstat::OutStream& out, std::string_view message) {
  mirstat::flush(out);
  while (!message.empty()) {
    ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    message.remove_prefix(static_cast<size_t>(written));
  }
}

// Opens the log read-only, without creating, changing or locking it; a
// directory is refused.
mirstat::Failure openLog(const char* path, mirstat::FileDescriptor* log) {
  mirstat::FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.open()) return mirstat::systemFailure(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) return mirstat::systemFailure(EISDIR);
  // Started with standard output or error closed, the log would take their
  // number and the report would be written at it.
  if (fd.get() <= STDERR_FILENO) {
    mirstat::FileDescriptor moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.open()) return mirstat::systemFailure(errno);
    fd = std::move(moved);
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  *log = std::move(fd);
  return mirstat::Failure();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends us quietly
  std::set_new_handler(outOfMemory);
  mirstat::OutStream out;
  out.fd = STDOUT_FILENO;

  mirstat::put(out, kTitle);
  mirstat::put(out, " ");
  mirstat::put(out, kMakersNotice);
  mirstat::put(out, "\n\n");
  mirstat::flush(out);

  if (argc < 2) {
    mirstat::put(out, kUsage);
    mirstat::put(out, argc > 0 && argv[0] != nullptr ? argv[0] : "");
    mirstat::put(out, kUsageArgument);
    mirstat::flush(out);
    return kExitUsage;
  }
  const std::string path = argv[1];

  mirstat::FileDescriptor fd;
  const mirstat::Failure opened = openLog(path.c_str(), &fd);
  mirstat::LeftToExit<mirstat::EchoTable> echoes;
  mirstat::LeftToExit<mirstat::NodeTable> nodes;
  mirstat::LogReader log;
  mirstat::initReader(log, fd.get());

  say(out, kScanning);
  bool failed = false;
  if (!mirstat::scanLog(*echoes, *nodes, log)) {
    say(out, std::string(kOpenError) + path + std::string(kForRead) + opened.text + "\n");
    failed = true;
  } else if (log.readError != 0) {
    say(out, std::string(kReadError) + path + ": " + mirstat::systemFailure(log.readError).text + "\n");
    failed = true;
  } else {
    say(out, kScannedOk);
  }

  say(out, kReporting);
  mirstat::writeReport(*echoes, *nodes, out);
  mirstat::flush(out);
  if (!out.failure.ok()) {
    say(out, std::string(kWriteError) + out.failure.text + "\n");
    failed = true;
  } else {
    say(out, kReportedOk);
  }

  return failed ? kExitFailed : kExitOk;
}
