// End-to-end: the built mirstat run by the shell on fixture logs, its
// standard output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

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

TEST(Mirstat, WithoutArgumentPrintsUsage) {
  Outcome run = shell("mkdir bin && ln -s \"$BIN\" bin/mirstat && PATH=\"$PWD/bin:$PATH\" mirstat >out 2>err");
  expectOutcome(run, 10, kBanner + "Usage:\n\nmirstat <logfile>\n\n", "");
}

TEST(Mirstat, ReportsTheLog) {
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" >out 2>err"), 0, kBanner + kTrafficReport,
            kScannedOk + kReportedOk);
  // Further arguments are ignored.
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" --help nosuch >out 2>err"), 0, kBanner + kTrafficReport,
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
    expectOutcome(shell(make + " && \"$BIN\" log >out 2>err"), 0, kBanner + kTrafficReport, kScannedOk + kReportedOk);
  }
}

TEST(Mirstat, EmptyLogs) {
  expectOutcome(shell(": >log && \"$BIN\" log >out 2>err"), 0, kBanner + kEmptyReport, kScannedOk + kReportedOk);
  expectOutcome(shell("printf ' \\r\\n\\t\\n' >log && \"$BIN\" log >out 2>err"), 0, kBanner + kEmptyReport,
            kScannedOk + kReportedOk);
}

TEST(Mirstat, LogThatCannotBeOpened) {
  const std::string report = kBanner + kEmptyReport;
  expectOutcome(shell("\"$BIN\" nosuch.log >out 2>err"), 1, report,
            "Scanning log...Error opening nosuch.log for read: No such file or directory\nReporting...\nReported "
            "Ok.\n");
  expectOutcome(shell("\"$BIN\" '' >out 2>err"), 1, report,
            "Scanning log...Error opening  for read: No such file or directory\nReporting...\nReported Ok.\n");
  expectOutcome(shell("mkdir logs && \"$BIN\" logs >out 2>err"), 1, report,
            "Scanning log...Error opening logs for read: Is a directory\nReporting...\nReported Ok.\n");
}

TEST(Mirstat, ReadErrorIsReported) {
  expectOutcome(shell("\"$BIN\" /proc/self/mem >out 2>err"), 1, kBanner + kEmptyReport,
            "Scanning log...\nError reading /proc/self/mem: Input/output error\nReporting...\nReported Ok.\n");
}

TEST(Mirstat, WriteErrorIsReported) {
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" >/dev/full 2>err"), 1, "",
            kScannedOk + "Reporting...\nError writing report: No space left on device\n");
  expectOutcome(shell("\"$BIN\" \"$FIX/traffic.log\" >&- 2>err"), 1, "",
            kScannedOk + "Reporting...\nError writing report: Bad file descriptor\n");
  // Usage keeps its status whatever happens to its output.
  Outcome run = shell("\"$BIN\" >/dev/full 2>err");
  EXPECT_EQ(10, run.status);
  EXPECT_EQ("", run.err);
}

}  // namespace
