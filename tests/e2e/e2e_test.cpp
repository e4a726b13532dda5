// End-to-end: the built mirstat run by the shell on fixture logs, its
// standard output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kBinary = MIRSTAT_BINARY;
const std::string kFixtures = MIRSTAT_FIXTURES;

const std::string kBanner = "Mirel Tosser's Statistics v 2.02 lite (mirstat, MIT License)\n\n";
const std::string kRule = std::string(65, '\xC4') + "\n";
const std::string kEchoHeading = " Echo                                    Size                Msgs\n";
const std::string kNodeHeading = "\n Node                                    Sent                Recd\n";
const std::string kZeroTotals = " Total:                                     0                   0\n";
const std::string kEmptyReport =
    kEchoHeading + kRule + kRule + kZeroTotals + kNodeHeading + kRule + kRule + kZeroTotals;

// The report of fixtures/traffic.log.
const std::string kTrafficReport = kEchoHeading + kRule +
                                   "FIDO.SYSOP                              3'048                   3\n"
                                   "RU.FIDOTECH                            34'567                  12\n" +
                                   kRule +
                                   " Total:                                37'615                  15\n" +
                                   kNodeHeading + kRule +
                                   "                                           77                   0\n"
                                   "1:103/705                           1'000'000                 999\n"
                                   "2:5020/1234.0                          16'000              20'480\n" +
                                   kRule +
                                   " Total:                             1'016'077              21'479\n";

const std::string kScannedOk = "Scanning log...\nLog scanned Ok.\n";
const std::string kReportedOk = "Reporting...\nReported Ok.\n";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int status = -1;
  std::string out;  // what the script left in the file "out"
  std::string err;  // and in "err"
};

// Runs `script` with /bin/sh in a fresh folder, where $BIN is the program
// and $FIX the fixtures folder.
Outcome shell(const std::string& script) {
  char folder[] = "/tmp/mirstat-e2e-XXXXXX";
  if (mkdtemp(folder) == nullptr) return Outcome();
  std::string dir = folder;
  std::string command = "cd '" + dir + "' && BIN='" + kBinary + "' FIX='" + kFixtures + "' && export BIN FIX && " +
                        "{\n" + script + "\n}";
  int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.out = readFile(dir + "/out");
  run.err = readFile(dir + "/err");
  std::system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str());
  return run;
}

void expectRun(const Outcome& run, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(status, run.status);
  EXPECT_EQ(out, run.out);
  EXPECT_EQ(err, run.err);
}

TEST(Mirstat, WithoutArgumentPrintsUsage) {
  Outcome run = shell("mkdir bin && ln -s \"$BIN\" bin/mirstat && PATH=\"$PWD/bin:$PATH\" mirstat >out 2>err");
  expectRun(run, 10, kBanner + "Usage:\n\nmirstat <logfile>\n\n", "");
}

TEST(Mirstat, ReportsTheLog) {
  expectRun(shell("\"$BIN\" \"$FIX/traffic.log\" >out 2>err"), 0, kBanner + kTrafficReport,
            kScannedOk + kReportedOk);
  // Further arguments are ignored.
  expectRun(shell("\"$BIN\" \"$FIX/traffic.log\" --help nosuch >out 2>err"), 0, kBanner + kTrafficReport,
            kScannedOk + kReportedOk);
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
      "sed 's/$/\\r/' \"$FIX/traffic.log\" >log",
      "cp \"$FIX/traffic.log\" log && printf '\\032' >>log",
      "sed 's/$/\\r/' \"$FIX/traffic.log\" >log && printf '\\032' >>log",
      "head -c -1 \"$FIX/traffic.log\" >log && printf '\\032' >>log",  // last line without LF
  };
  for (const std::string& make : variants) {
    expectRun(shell(make + " && \"$BIN\" log >out 2>err"), 0, kBanner + kTrafficReport, kScannedOk + kReportedOk);
  }
}

TEST(Mirstat, EmptyLogs) {
  expectRun(shell(": >log && \"$BIN\" log >out 2>err"), 0, kBanner + kEmptyReport, kScannedOk + kReportedOk);
  expectRun(shell("printf ' \\r\\n\\t\\n' >log && \"$BIN\" log >out 2>err"), 0, kBanner + kEmptyReport,
            kScannedOk + kReportedOk);
}

TEST(Mirstat, LogThatCannotBeOpened) {
  const std::string report = kBanner + kEmptyReport;
  expectRun(shell("\"$BIN\" nosuch.log >out 2>err"), 1, report,
            "Scanning log...Error opening nosuch.log for read: No such file or directory\nReporting...\nReported "
            "Ok.\n");
  expectRun(shell("\"$BIN\" '' >out 2>err"), 1, report,
            "Scanning log...Error opening  for read: No such file or directory\nReporting...\nReported Ok.\n");
  expectRun(shell("mkdir logs && \"$BIN\" logs >out 2>err"), 1, report,
            "Scanning log...Error opening logs for read: Is a directory\nReporting...\nReported Ok.\n");
}

TEST(Mirstat, ReadErrorIsReported) {
  expectRun(shell("\"$BIN\" /proc/self/mem >out 2>err"), 1, kBanner + kEmptyReport,
            "Scanning log...\nError reading /proc/self/mem: Input/output error\nReporting...\nReported Ok.\n");
}

TEST(Mirstat, WriteErrorIsReported) {
  expectRun(shell("\"$BIN\" \"$FIX/traffic.log\" >/dev/full 2>err"), 1, "",
            kScannedOk + "Reporting...\nError writing report: No space left on device\n");
  expectRun(shell("\"$BIN\" \"$FIX/traffic.log\" >&- 2>err"), 1, "",
            kScannedOk + "Reporting...\nError writing report: Bad file descriptor\n");
  // Usage keeps its status whatever happens to its output.
  Outcome run = shell("\"$BIN\" >/dev/full 2>err");
  EXPECT_EQ(10, run.status);
  EXPECT_EQ("", run.err);
}

}  // namespace
