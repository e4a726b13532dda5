// End-to-end: a log above the size from which mirstat scans on every core
// gives, byte for byte, what the same program gives on one core.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

// About 40 MB: toss lines over many areas, node traffic over many
// addresses (2:5020/N and 2:5020/N.0 are two rows), CR LF ends, runs of
// blank lines, a line over the length limit, and a last line without LF
// followed by a Ctrl-Z.
// One core of those the tests may run on (not always core 0).
const std::string kOneCore = "taskset -c \"$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')\" ";

const std::string kMakeBigLog =
    "awk 'BEGIN { srand(7); for (i = 0; i < 700000; i++) {"
    " t = \"2026-12-22 06:00:01 \"; r = int(rand() * 5000); e = (i % 3 == 0) ? \"\\r\" : \"\";"
    " printf \"%sAREA.%d: toss - %d msgs (%d bytes)%s\\n\", t, r, i % 7, r * 3, e;"
    " printf \"%s[%02d] Sent to 2:5020/%d%s - %d bytes\\n\", t, i % 100, r % 700, (i % 2) ? \".0\" : \"\", i;"
    " if (i % 5 == 0) printf \"%s[Inbound] (%d bytes from 1:%d/%d.%d)\\n\\n  \\n\", t, i * 1000, r, i % 10, "
    "r % 3;"
    " if (i == 350000) { for (j = 0; j < 1100000; j++) printf \"L\"; printf \": toss - 1 (1)\\n\" }"
    " } printf \"2026-12-22 06:00:01 LAST: toss - 1 (2)\\032\" }' >log";

TEST(Parallel, AllCoresGiveWhatOneCoreGives) {
  if (system("command -v taskset >/dev/null") != 0) GTEST_SKIP() << "taskset is not installed";
  Outcome oneCore = shell(kMakeBigLog + " && " + kOneCore + "\"$BIN\" log >out 2>err");
  EXPECT_EQ(0, oneCore.status);
  EXPECT_GT(oneCore.out.size(), 100000u);
  EXPECT_EQ(kScannedOk + kReportedOk, oneCore.err);
  expectOutcome(shell(kMakeBigLog + " && \"$BIN\" log >out 2>err"), oneCore.status, oneCore.out, oneCore.err);
  // A regular file as standard input qualifies as well; a pipe is read in one pass.
  expectOutcome(shell(kMakeBigLog + " && \"$BIN\" /dev/stdin <log >out 2>err"), oneCore.status, oneCore.out,
                oneCore.err);
  expectOutcome(shell(kMakeBigLog + " && cat log | \"$BIN\" /dev/stdin >out 2>err"), oneCore.status,
                oneCore.out, oneCore.err);
}

// The same with periods: about 40 MB over nine days, of which two lie
// across the year end and one is no calendar day, in both forms of date.
TEST(Parallel, PeriodsOnAllCoresAsOnOne) {
  if (system("command -v taskset >/dev/null") != 0) GTEST_SKIP() << "taskset is not installed";
  const std::string makeLog =
      "awk 'BEGIN { srand(11); for (i = 0; i < 500000; i++) { d = int(i / 60000);"
      " t = (d < 6) ? sprintf(\"2026-12-%02d 06:00:01 \", 26 + d)"
      " : sprintf(\"%02d.01.2027 06:00:01 \", d - 5);"
      " if (i % 1000 == 7) t = \"2026-02-29 06:00:01 \"; r = int(rand() * 3000);"
      " printf \"%sAREA.%d: toss - %d msgs (%d bytes)\\n\", t, r, 1 + i % 7, r * 3;"
      " printf \"%s[%02d] Sent to 2:5020/%d%s - %d bytes\\n\","
      " t, i % 100, r % 700, (i % 2) ? \".0\" : \"\", i;"
      " if (i % 5 == 0) printf \"%s[Inbound] (%d bytes from 1:%d/%d)\\n\", t, i, r, i % 10 }"
      " }' >log && ";
  const std::string runs =
      "\"$EXPORT\" -b day -f json log >day.json && \"$EXPORT\" -b week -t nodes -n 50 log >week.csv &&"
      " \"$EXPORT\" -b month --since 2026-12-29 --until 2027-01-02 -f json log >month.json &&"
      " cat day.json week.csv month.json >out";
  Outcome oneCore = shell(makeLog + kOneCore + "sh -c '" + runs + "' 2>err");
  EXPECT_EQ(0, oneCore.status);
  EXPECT_GT(oneCore.out.size(), 1000000u);
  expectOutcome(shell(makeLog + runs + " 2>err"), 0, oneCore.out, "");
  // Standard input, from a pipe and gzip-compressed: only the log's name
  // differs, "-".
  const std::string piped =
      "named() { sed 's/\"logs\":\\[\"-\"\\]/\"logs\":[\"log\"]/'; } &&"
      " cat log | \"$EXPORT\" -b day -f json - | named >day.json && gzip -c log >log.gz &&"
      " \"$EXPORT\" -b week -t nodes -n 50 log.gz >week.csv &&"
      " gzip -c log | \"$EXPORT\" -b month --since 2026-12-29 --until 2027-01-02 -f json - |"
      " named >month.json && cat day.json week.csv month.json >out";
  expectOutcome(shell(makeLog + piped + " 2>err"), 0, oneCore.out, "");
}

// With no thread to be had (a limit of one process for the user), the log is
// read in one pass and nothing else changes. (LeakSanitizer, in the
// sanitized build, needs a thread of its own at the end.)
TEST(Parallel, NoThreadsToBeHad) {
  if (system("command -v prlimit >/dev/null && command -v taskset >/dev/null") != 0) {
    GTEST_SKIP() << "prlimit or taskset is not installed";
  }
  std::string run;
  if (geteuid() != 0) {
    run = "ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=1 \"$BIN\" log";
  } else if (getpwnam("nobody") != nullptr) {
    run =
        "chmod 0755 . && chmod 0644 log && cp \"$BIN\" ./mirstat && setpriv --reuid=nobody --regid=nogroup"
        " --clear-groups env ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=1 ./mirstat log";
  } else {
    GTEST_SKIP() << "running as root and there is no user nobody to run as";
  }
  Outcome oneCore = shell(kMakeBigLog + " && " + kOneCore + "\"$BIN\" log >out 2>err");
  expectOutcome(shell(kMakeBigLog + " && " + run + " >out 2>err"), 0, oneCore.out, oneCore.err);
}

}  // namespace
