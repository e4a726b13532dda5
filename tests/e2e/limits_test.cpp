// End-to-end runs under a limit on the program's address space.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

// Tables that cannot grow: exactly the out-of-memory message, and nothing
// of the buffered report.
TEST(MemoryLimit, OutOfMemoryEndsWith255) {
  Outcome run = shell(
      "awk 'BEGIN { for (i = 0; i < 400000; i++) printf \"2026-12-22 06:00:01 AREA.%d: toss - 1 (2)\\n\", i "
      "}' >log"
      " && (ulimit -v 40000 && exec \"$BIN\" log >out 2>err)");
  expectOutcome(run, 255, kBanner, "Scanning log...Virtual memory exceeded in `new'\n");
}

// A line feed-free file of 64 MiB is read in a few MiB.
TEST(MemoryLimit, LongLineRunsInBoundedMemory) {
  Outcome run = shell(
      "head -c 67108864 /dev/zero | tr '\\0' 'x' >log && (ulimit -v 40000 && exec \"$BIN\" log >out 2>err)");
  expectOutcome(run, 0, kBanner + kEmptyReport, kScannedOk + kReportedOk);
}

// mirstat-export ends the same way, and removes its temporary file first: a
// new output file is not made, an old one is left as it was.
TEST(MemoryLimit, ExportOutOfMemoryLeavesNoFile) {
  const std::string makeLog =
      "awk 'BEGIN { for (i = 0; i < 400000; i++) printf \"2026-12-22 06:00:01 AREA.%d: toss - 1 (2)\\n\", i "
      "}' >log && ";
  const std::string run =
      "(ulimit -v 40000 && exec \"$EXPORT\" -o d.csv log >out 2>err); status=$?; ls -A >>out; ";
  expectOutcome(shell(makeLog + run + "exit $status"), 255, "err\nlog\nout\n",
                "Virtual memory exceeded in `new'\n");
  expectOutcome(shell(makeLog + "echo old >d.csv && " + run + "cat d.csv >>out; exit $status"), 255,
                "d.csv\nerr\nlog\nout\nold\n", "Virtual memory exceeded in `new'\n");
}

// A compressed log of one 64 MiB line is read in a few MiB as well.
TEST(MemoryLimit, ExportOfALongCompressedLine) {
  Outcome run = shell(
      "head -c 67108864 /dev/zero | tr '\\0' 'x' | gzip -1 >log.gz && (ulimit -v 40000 && exec \"$EXPORT\" "
      "-f json "
      "log.gz >out 2>err)");
  expectOutcome(
      run, 0,
      "{\"echoes\":[],\"nodes\":[],\"totals\":{\"echoes\":{\"size\":0,\"msgs\":0},\"nodes\":{\"sent\":0,"
      "\"received\":0}},\"logs\":[\"log.gz\"],\"lines\":1,\"recorded\":0}\n",
      "");
}

// Ten thousand years by day (3'652'059 periods) take no more memory than
// a week: JSON lists every day, as it says, byte for byte as before; CSV
// has rows only for days with traffic; the page takes centuries.
TEST(MemoryLimit, ExportOfTenThousandYearsByDay) {
  const std::string log =
      "printf '2026-12-22 06:00:01 RU.FIDO: toss - 3 msgs (300 bytes)\\n"
      "2026-12-23 06:00:01 [01] Sent to 2:5020/1 - 77 bytes\\n' >log && ";
  const std::string run =
      "(ulimit -v 40000 && exec \"$EXPORT\" --since=0001-01-01 --until=9999-12-31 --by=day log -f ";
  expectOutcome(shell(log + run + "json 2>err) | cksum >out"), 0, "787458587 434595351\n", "");
  expectOutcome(shell(log + run + "csv >out 2>err)"), 0, "period,area,size,msgs\n2026-12-22,RU.FIDO,300,3\n",
                "");
  // The charts over time, not those of the hours of the day.
  expectOutcome(shell(log + run +
                      "html 2>err) | sed -n '/<section id=\"over-time\">/,/<\\/section>/p' | "
                      "grep -c '<rect class=\"empty\"' >out"),
                0, "198\n", "");
}

}  // namespace
