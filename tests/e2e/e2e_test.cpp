// End-to-end: the built mirstat run by the shell on fixture logs, its
// standard output, standard error and exit status compared byte for byte.
#include "e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace e2e;

// The report of fixtures/traffic.log.
const std::string kTrafficReport =
    kEchoHeading + kRule +
    "FIDO.SYSOP                              3'048                   3\n"
    "RU.FIDOTECH                            34'567                  12\n" +
    kRule + " Total:                                37'615                  15\n" + kNodeHeading + kRule +
    "1:103/705                           1'000'000                 999\n"
    "2:5020/99                                  77                   0\n"
    "2:5020/1234.0                          16'000              20'480\n" +
    kRule + " Total:                             1'016'077              21'479\n";

// A clean run over traffic.log, or a copy of it in another form.
void expectTrafficReport(const Outcome& run) {
  expectOutcome(run, 0, kBanner + kTrafficReport, kScannedOk + kReportedOk);
}

TEST(Mirstat, WithoutArgumentPrintsUsage) {
  Outcome run =
      shell("mkdir bin && ln -s \"$BIN\" bin/mirstat && PATH=\"$PWD/bin:$PATH\" mirstat >out 2>err");
  expectOutcome(run, 10, kBanner + "Usage:\n\nmirstat <logfile>\n\n", "");
}

TEST(Mirstat, ReportsTheLog) {
  expectTrafficReport(shell("\"$BIN\" \"$FIX/traffic.log\" >out 2>err"));
  // Further arguments are ignored.
  expectTrafficReport(shell("\"$BIN\" \"$FIX/traffic.log\" --help nosuch >out 2>err"));
}

TEST(Mirstat, BothStreamsInOneFileKeepTheirOrder) {
  Outcome run = shell("\"$BIN\" \"$FIX/traffic.log\" >out 2>&1");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(kBanner + kScannedOk + "Reporting..." + kTrafficReport + "\nReported Ok.\n", run.out);

  run = shell("\"$BIN\" nosuch.log >out 2>&1");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(kBanner + "Scanning log...Error opening nosuch.log for read: No such file or directory\n" +
                "Reporting..." + kEmptyReport + "\nReported Ok.\n",
            run.out);
}

TEST(Mirstat, LineEndsAndCtrlZChangeNothing) {
  const std::string variants[] = {
      "sed 's/$/\\r/' \"$FIX/traffic.log\" >log", "cp \"$FIX/traffic.log\" log && printf '\\032' >>log",
      "sed 's/$/\\r/' \"$FIX/traffic.log\" >log && printf '\\032' >>log",
      "head -c -1 \"$FIX/traffic.log\" >log && printf '\\032' >>log",  // last line without LF
  };
  for (const std::string& make : variants) {
    expectTrafficReport(shell(make + " && \"$BIN\" log >out 2>err"));
  }
}

TEST(Mirstat, EmptyLogs) {
  expectOutcome(shell(": >log && \"$BIN\" log >out 2>err"), 0, kBanner + kEmptyReport,
                kScannedOk + kReportedOk);
  expectOutcome(shell("printf ' \\r\\n\\t\\n' >log && \"$BIN\" log >out 2>err"), 0, kBanner + kEmptyReport,
                kScannedOk + kReportedOk);
}

TEST(Mirstat, LogThatCannotBeOpened) {
  const std::string report = kBanner + kEmptyReport;
  expectOutcome(
      shell("\"$BIN\" nosuch.log >out 2>err"), 1, report,
      "Scanning log...Error opening nosuch.log for read: No such file or directory\nReporting...\nReported "
      "Ok.\n");
  expectOutcome(
      shell("\"$BIN\" '' >out 2>err"), 1, report,
      "Scanning log...Error opening  for read: No such file or directory\nReporting...\nReported Ok.\n");
  expectOutcome(shell("mkdir logs && \"$BIN\" logs >out 2>err"), 1, report,
                "Scanning log...Error opening logs for read: Is a directory\nReporting...\nReported Ok.\n");
}

TEST(Mirstat, ReadErrorIsReported) {
  expectOutcome(
      shell("\"$BIN\" /proc/self/mem >out 2>err"), 1, kBanner + kEmptyReport,
      "Scanning log...\nError reading /proc/self/mem: Input/output error\nReporting...\nReported Ok.\n");
}

TEST(Mirstat, WriteErrorIsReported) {
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" >/dev/full 2>err"), 1, "",
                kScannedOk + "Reporting...\nError writing report: No space left on device\n");
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" >&- 2>err"), 1, "",
                kScannedOk + "Reporting...\nError writing report: Bad file descriptor\n");
  // Errors writing standard error go unreported, and a closed standard
  // error does not make the log's descriptor take its place.
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" >out 2>&-"), 0, kBanner + kTrafficReport, "");
  // Usage keeps its status whatever happens to its output.
  Outcome run = shell("\"$BIN\" >/dev/full 2>err");
  EXPECT_EQ(10, run.status);
  EXPECT_EQ("", run.err);
}

// Real files and real failures.

TEST(Mirstat, ReadOnlyLogIsReadAndLeftAsItWas) {
  Outcome run = shell(
      "cp \"$FIX/traffic.log\" log && chmod 0444 log && touch -d '2026-01-02 03:04:05.123456789' log &&"
      " before=$(stat -c '%y %s %a' log; cksum <log) && \"$BIN\" log >out 2>err; status=$?;"
      " [ \"$before\" = \"$(stat -c '%y %s %a' log; cksum <log)\" ] || echo changed >>err; exit $status");
  expectTrafficReport(run);
}

TEST(Mirstat, PipesGiveTheSameReport) {
  expectTrafficReport(
      shell("mkfifo fifo && { cat \"$FIX/traffic.log\" >fifo & } && \"$BIN\" fifo >out 2>err"));
  expectTrafficReport(shell("cat \"$FIX/traffic.log\" | \"$BIN\" /dev/stdin >out 2>err"));
}

TEST(Mirstat, PathsAreTakenAsTheyAre) {
  const std::string name = "my log \xFF\xC0.log";
  expectTrafficReport(shell("cp \"$FIX/traffic.log\" '" + name + "' && \"$BIN\" '" + name + "' >out 2>err"));
  expectOutcome(
      shell("\"$BIN\" '-" + name + "' >out 2>err"), 1, kBanner + kEmptyReport,
      "Scanning log...Error opening -" + name + " for read: No such file or directory\n" + kReportedOk);
}

// As root, permissions do not stop reading: the program runs as nobody,
// from a folder that nobody can reach.
TEST(Mirstat, UnreadableLog) {
  std::string run;
  if (geteuid() != 0) {
    run = "\"$BIN\" log";
  } else if (getpwnam("nobody") != nullptr) {
    run =
        "chmod 0755 . && cp \"$BIN\" ./mirstat && setpriv --reuid=nobody --regid=nogroup --clear-groups"
        " ./mirstat log";
  } else {
    GTEST_SKIP() << "running as root and there is no user nobody to run as";
  }
  expectOutcome(shell("cp \"$FIX/traffic.log\" log && chmod 0000 log && " + run + " >out 2>err"), 1,
                kBanner + kEmptyReport,
                "Scanning log...Error opening log for read: Permission denied\n" + kReportedOk);
}

// A reader that goes away ends the program by SIGPIPE, quietly: nothing on
// standard error after the message in progress.
TEST(Mirstat, ReaderThatGoesAwayEarly) {
  Outcome run = shell(
      "awk 'BEGIN { for (i = 0; i < 20000; i++) printf \"2026-12-22 06:00:01 AREA.%d: toss - 1 (2)\\n\", i "
      "}' >log"
      " && { \"$BIN\" log 2>err; echo \"status $?\" >>err; } | head -n 1 >out");
  expectOutcome(run, 0, "Mirel Tosser's Statistics v 2.02 lite (mirstat, MIT License)\n",
                kScannedOk + "Reporting...status 141\n");
}

// Another process appends to the log or cuts it while it is read: the run
// ends with a report of what it read.
TEST(Mirstat, LogThatChangesWhileRead) {
  const std::string makeLog = "yes '2026-12-22 06:00:01 AREA.X: toss - 1 (2)' | head -c 67108864 >log && ";
  const std::string check =
      "; status=$?; grep -q '^ Total:' out && [ \"$(head -c 61 out)\" = \"Mirel Tosser's Statistics v 2.02 "
      "lite "
      "(mirstat, MIT License)\" ] && exit $status; exit 99";
  Outcome grown =
      shell(makeLog +
            "{ for i in 1 2 3 4 5 6 7 8; do head -c 1048576 log >>log; done & } && \"$BIN\" log >out 2>err" +
            check);
  EXPECT_EQ(0, grown.status);
  EXPECT_EQ(kScannedOk + kReportedOk, grown.err);
  Outcome cut = shell(makeLog + "{ { sleep 0.02; : >log; } & } && \"$BIN\" log >out 2>err" + check);
  EXPECT_EQ(0, cut.status);
  EXPECT_EQ(kScannedOk + kReportedOk, cut.err);
}

TEST(Mirstat, TotalsPast32And64Bits) {
  Outcome run = shell(
      "printf '%s\\n' '2026-12-22 06:00:01 BIG: toss - 9223372036854775807 (2147483647)'"
      " '2026-12-22 06:00:02 BIG: toss - 1 (2147483647)' '2026-12-22 06:00:03 HUGE: toss - 1 "
      "(9223372036854775807)'"
      " '2026-12-22 06:00:04 Sent to 1:2/3.4 - 3000000000 bytes' '2026-12-22 06:00:05 Sent to 1:2/3.4 - "
      "3000000000 bytes'"
      " >log && \"$BIN\" log >out 2>err");
  expectOutcome(run, 0,
                kBanner + kEchoHeading + kRule +
                    "BIG                             4'294'967'294-9'223'372'036'854'775'808\n"
                    "HUGE                9'223'372'036'854'775'807                   1\n" +
                    kRule + " Total:            -9'223'372'032'559'808'515-9'223'372'036'854'775'807\n" +
                    kNodeHeading + kRule + "1:2/3.4" + std::string(25, ' ') +
                    "6'000'000'000                   0\n" + kRule +
                    " Total:                         6'000'000'000                   0\n",
                kScannedOk + kReportedOk);
}

// Runs the program directly with `argv` (which may be empty), its standard
// output a pipe, made non-blocking when asked, that is read only after a
// pause; standard error goes to /dev/null. Returns the exit status.
int spawn(char* const argv[], bool nonBlocking, std::string* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  if (nonBlocking) fcntl(pipeFds[1], F_SETFL, fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    char* const environment[] = {nullptr};
    execve(MIRSTAT_BINARY, argv, environment);
    _exit(127);
  }
  close(pipeFds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the pipe fill
  char buffer[65536];
  ssize_t count;
  while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    out->append(buffer, static_cast<size_t>(count));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Started with no argument at all, not even its own name.
TEST(Mirstat, EmptyArgumentVector) {
  char* const argv[] = {nullptr};
  std::string out;
  EXPECT_EQ(10, spawn(argv, false, &out));
  EXPECT_EQ(kBanner + "Usage:\n\n <logfile>\n\n", out);
}

// A non-blocking standard output that fills up is waited on, not given up.
TEST(Mirstat, NonBlockingStandardOutput) {
  std::string log = testing::TempDir() + "mirstat-nonblocking.log";
  FILE* file = std::fopen(log.c_str(), "w");
  ASSERT_NE(nullptr, file);
  for (int i = 0; i < 5000; ++i) std::fprintf(file, "2026-12-22 06:00:01 AREA.%05d: toss - 1 (2)\n", i);
  std::fclose(file);
  std::string program = "mirstat";
  char* const argv[] = {program.data(), log.data(), nullptr};
  std::string out;
  EXPECT_EQ(0, spawn(argv, true, &out));
  // The rows, and around them the lines of an empty report, whose totals
  // are as wide as these (the rules are wider in the UTF-8 build).
  EXPECT_EQ(kBanner.size() + 66 * 5000 + kEmptyReport.size(), out.size());
  EXPECT_EQ(" Total:                                     0                   0\n",
            out.substr(out.size() - 66));
  std::remove(log.c_str());
}

}  // namespace
