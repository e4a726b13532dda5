// End-to-end: the built mirstat-check run by the shell on fixture logs and
// on histories made from them, its standard output, standard error and exit
// status compared byte for byte. fixtures/silence.log holds 2026-12-14 to
// 2026-12-24: 2:5020/1 and /2 every day, 2:5020/3 up to 12-20, 2:5020/999
// up to 12-16, RU.FIDO every day and RU.SILENT up to 12-19.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

constexpr int kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3;

Outcome checkRun(const std::string& arguments) {
  return shell("cd \"$FIX\" && \"$CHECK\" " + arguments + " >\"$OLDPWD/out\" 2>\"$OLDPWD/err\"");
}

const std::string kYesterday = "'tossed_msgs'=10;;;0 'sent_bytes'=1000B;;;0 'received_bytes'=500B;;;0\n";
const std::string kSilentNodes =
    "MIRSTAT CRITICAL - 1 of 4 nodes silent for 7 days or more: 2:5020/999 (8 days, last 2026-12-16); 1 of 4 "
    "nodes silent for 3 to 6 days: 2:5020/3 (4 days, last 2026-12-20) | 'silent_nodes'=2;;;0;4 " +
    kYesterday +
    "CRITICAL: node 2:5020/999 silent for 8 days, last traffic 2026-12-16\n"
    "WARNING: node 2:5020/3 silent for 4 days, last traffic 2026-12-20\n";
const std::string kSilentKeys =
    "MIRSTAT CRITICAL - 1 of 4 nodes silent for 7 days or more: 2:5020/999 (8 days, last 2026-12-16); 1 of 4 "
    "nodes silent for 3 to 6 days: 2:5020/3 (4 days, last 2026-12-20); 1 of 2 areas silent for 3 to 6 days: "
    "RU.SILENT (5 days, last 2026-12-19) | 'silent_nodes'=2;;;0;4 'silent_areas'=1;;;0;2 " +
    kYesterday +
    "CRITICAL: node 2:5020/999 silent for 8 days, last traffic 2026-12-16\n"
    "WARNING: area RU.SILENT silent for 5 days, last traffic 2026-12-19\n"
    "WARNING: node 2:5020/3 silent for 4 days, last traffic 2026-12-20\n";

TEST(Check, NodesAndAreasFallSilent) {
  expectOutcome(checkRun("--today=2026-12-25 silence.log"), kCritical, kSilentNodes, "");
  expectOutcome(checkRun("--today=2026-12-25 --areas silence.log"), kCritical, kSilentKeys, "");
  expectOutcome(checkRun("--today=2026-12-25 --areas-only -w 5 -c 6 silence.log"), kWarning,
                "MIRSTAT WARNING - 1 of 2 areas silent for 5 days: RU.SILENT (5 days, last 2026-12-19) | "
                "'silent_areas'=1;;;0;2 " +
                    kYesterday + "WARNING: area RU.SILENT silent for 5 days, last traffic 2026-12-19\n",
                "");
  // Silent for the lookback or longer: gone, and no longer counted.
  expectOutcome(checkRun("--today=2026-12-25 --lookback=8 silence.log"), kWarning,
                "MIRSTAT WARNING - 1 of 3 nodes silent for 3 to 6 days: 2:5020/3 (4 days, last 2026-12-20) | "
                "'silent_nodes'=1;;;0;3 " +
                    kYesterday + "WARNING: node 2:5020/3 silent for 4 days, last traffic 2026-12-20\n",
                "");
  // The same from gzip and from standard input.
  expectOutcome(shell("gzip -c \"$FIX/silence.log\" >s.gz && \"$CHECK\" --today=2026-12-25 s.gz >out 2>err"),
                kCritical, kSilentNodes, "");
  expectOutcome(shell("\"$CHECK\" --today=2026-12-25 - <\"$FIX/silence.log\" >out 2>err"), kCritical,
                kSilentNodes, "");
}

TEST(Check, IgnoreAndQuiet) {
  const std::string ok =
      "MIRSTAT OK - none of 2 nodes silent for 3 days or more, newest day 2026-12-24 | "
      "'silent_nodes'=0;;;0;2 " +
      kYesterday;
  expectOutcome(checkRun("--today=2026-12-25 --ignore='*/999' --ignore 2:5020/3 silence.log"), kOk, ok, "");
  expectOutcome(checkRun("--today=2026-12-25 --ignore='2:5020/[39]*' silence.log"), kOk, ok, "");
  expectOutcome(checkRun("-q --today=2026-12-25 --ignore='2:5020/[39]*' silence.log"), kOk, "", "");
  expectOutcome(checkRun("--quiet --today=2026-12-25 silence.log"), kCritical, kSilentNodes, "");
  expectOutcome(checkRun("--quiet --today=2027-01-25 --ignore='*' silence.log"), kUnknown,
                "MIRSTAT UNKNOWN - no traffic since 2026-12-24, 32 days before today (2027-01-25) | "
                "'silent_nodes'=0;;;0;0 'tossed_msgs'=U;;;0 'sent_bytes'=U;;;0 'received_bytes'=U;;;0\n",
                "");
}

// Yesterday (2026-12-24) tossed 10 msgs, sent 1000 B and received 500 B.
TEST(Check, ThresholdsAtTheirEnds) {
  const struct {
    const char* option;
    int status;
    const char* alert;  // the text of the alert, when there is one
    const char* perf;   // the option's performance data
  } cases[] = {
      {"--tossed=10", kOk, "", "'tossed_msgs'=10;10;;0"},
      {"--tossed=9", kWarning, "tossed 10 msgs on 2026-12-24, outside 0..9", "'tossed_msgs'=10;9;;0"},
      {"--tossed=10:", kOk, "", "'tossed_msgs'=10;10:;;0"},
      {"--tossed=11:", kWarning, "tossed 10 msgs on 2026-12-24, below 11", "'tossed_msgs'=10;11:;;0"},
      {"--tossed=~:10", kOk, "", "'tossed_msgs'=10;~:10;;0"},
      {"--tossed=~:9", kWarning, "tossed 10 msgs on 2026-12-24, above 9", "'tossed_msgs'=10;~:9;;0"},
      {"--tossed=10:20", kOk, "", "'tossed_msgs'=10;10:20;;0"},
      {"--tossed=1:9", kWarning, "tossed 10 msgs on 2026-12-24, outside 1..9", "'tossed_msgs'=10;1:9;;0"},
      {"--tossed=@10:20", kWarning, "tossed 10 msgs on 2026-12-24, inside 10..20",
       "'tossed_msgs'=10;@10:20;;0"},
      {"--tossed=@11:20", kOk, "", "'tossed_msgs'=10;@11:20;;0"},
      {"--tossed=@1:9", kOk, "", "'tossed_msgs'=10;@1:9;;0"},
      {"--tossed=20:,10:", kWarning, "tossed 10 msgs on 2026-12-24, below 20", "'tossed_msgs'=10;20:;10:;0"},
      {"--tossed=20:,11:", kCritical, "tossed 10 msgs on 2026-12-24, below 11", "'tossed_msgs'=10;20:;11:;0"},
      {"--sent=,~:999", kCritical, "sent 1000 B on 2026-12-24, above 999", "'sent_bytes'=1000B;;~:999;0"},
      {"--sent=1000", kOk, "", "'sent_bytes'=1000B;1000;;0"},
      {"--received=@500:", kWarning, "received 500 B on 2026-12-24, 500 or more",
       "'received_bytes'=500B;@500:;;0"},
      {"--received=501:", kWarning, "received 500 B on 2026-12-24, below 501",
       "'received_bytes'=500B;501:;;0"},
  };
  for (const auto& c : cases) {
    std::string perf = "'silent_nodes'=0;;;0;2 " + kYesterday;
    const std::string option(c.option);
    const std::string label = std::string(c.perf).substr(0, std::string(c.perf).find('='));
    const size_t at = perf.find(label);
    perf.replace(at, perf.find_first_of(" \n", at) - at, c.perf);
    const std::string state = c.status == kOk ? "OK" : c.status == kWarning ? "WARNING" : "CRITICAL";
    std::string expected;
    if (c.status == kOk) {
      expected = "MIRSTAT OK - none of 2 nodes silent for 3 days or more, newest day 2026-12-24 | " + perf;
    } else {
      expected = "MIRSTAT " + state + " - " + c.alert + " | " + perf + state + ": " + c.alert + "\n";
    }
    SCOPED_TRACE(option);
    expectOutcome(checkRun("--today=2026-12-25 --ignore='2:5020/[39]*' " + option + " silence.log"), c.status,
                  expected, "");
  }
}

// Addresses are cut to their digits; area names keep any byte.
TEST(Check, NamesCannotMoveTheCursor) {
  const Outcome run = shell(
      "printf '2026-12-24 06:00:01 [01] Sent to 2:5020/1 - 5 bytes\\n"
      "2026-12-14 06:00:02 AREA.\\033[2J\\a\\\\X41: toss - 1 msgs (9 bytes)\\n"
      "2026-12-14 06:00:02 AREA.\\tTAB\\377: toss - 1 msgs (9 bytes)\\n' >log && "
      "\"$CHECK\" --today=2026-12-25 --areas-only log >out 2>err");
  expectOutcome(
      run, kCritical,
      "MIRSTAT CRITICAL - 2 of 2 areas silent for 7 days or more: AREA.\\x09TAB\\xFF (10 days, last "
      "2026-12-14), AREA.\\x1B[2J\\x07\\\\X41 (10 days, last 2026-12-14) | 'silent_areas'=2;;;0;2 "
      "'tossed_msgs'=0;;;0 'sent_bytes'=5B;;;0 'received_bytes'=0B;;;0\n"
      "CRITICAL: area AREA.\\x09TAB\\xFF silent for 10 days, last traffic 2026-12-14\n"
      "CRITICAL: area AREA.\\x1B[2J\\x07\\\\X41 silent for 10 days, last traffic 2026-12-14\n",
      "");
}

// With --charset a name is decoded, but a "|", a control and a byte that
// does not decode stay escapes; a valid UTF-8 name is shown as it is.
TEST(Check, NamesInTheirCharset) {
  const std::string log =
      "printf '2026-12-24 06:00:01 [01] Sent to 2:5020/1 - 5 bytes\\n"
      "2026-12-14 06:00:02 \\220\\223.|\\033\\212: toss - 1 msgs (9 bytes)\\n"
      "2026-12-15 06:00:02 RU.\\320\\237: toss - 1 msgs (9 bytes)\\n' >log && ";
  const std::string names[] = {"\xD0\xA0\xD0\xA3.\\x7C\\x1B\xD0\x9A", "RU.\xD0\x9F"};
  expectOutcome(shell(log + "\"$CHECK\" --today=2026-12-25 --areas-only --charset=CP866 log >out 2>err"),
                kCritical,
                "MIRSTAT CRITICAL - 2 of 2 areas silent for 7 days or more: " + names[0] +
                    " (10 days, last 2026-12-14), " + names[1] +
                    " (9 days, last 2026-12-15) | 'silent_areas'=2;;;0;2 'tossed_msgs'=0;;;0 "
                    "'sent_bytes'=5B;;;0 'received_bytes'=0B;;;0\n"
                    "CRITICAL: area " +
                    names[0] + " silent for 10 days, last traffic 2026-12-14\n" + "CRITICAL: area " +
                    names[1] + " silent for 9 days, last traffic 2026-12-15\n",
                "");
  expectOutcome(shell("\"$CHECK\" --charset=NO-SUCH log >out 2>err"), kUnknown,
                "MIRSTAT UNKNOWN - unknown character set 'NO-SUCH' for --charset: 'iconv --list' names those "
                "known; try 'mirstat-check --help'\n",
                "");
}

// The history gives what the logs give; a history whose newest day is old
// is UNKNOWN; the file is only read.
TEST(Check, History) {
  const std::string makeHistory =
      "\"$EXPORT\" --db=h.db -o /dev/null \"$FIX/silence.log\" && sum=$(cksum h.db) && ";
  expectOutcome(shell(makeHistory + "\"$CHECK\" --db=h.db --today=2026-12-25 >out 2>err; s=$?; "
                                    "test \"$sum\" = \"$(cksum h.db)\" && exit $s"),
                kCritical, kSilentNodes, "");
  expectOutcome(shell(makeHistory + "\"$CHECK\" --db=h.db --today=2026-12-25 --areas >out 2>err"), kCritical,
                kSilentKeys, "");
  expectOutcome(shell(makeHistory + "\"$CHECK\" --db=h.db --today=2027-02-01 --stale=30 >out 2>err"),
                kUnknown,
                "MIRSTAT UNKNOWN - no traffic since 2026-12-24, 39 days before today (2027-02-01) | "
                "'silent_nodes'=2;;;0;4 'tossed_msgs'=U;;;0 'sent_bytes'=U;;;0 'received_bytes'=U;;;0\n"
                "CRITICAL: node 2:5020/999 silent for 8 days, last traffic 2026-12-16\n"
                "WARNING: node 2:5020/3 silent for 4 days, last traffic 2026-12-20\n",
                "");
  // Two days old is within --stale=2; yesterday then has no traffic.
  expectOutcome(
      shell(makeHistory + "\"$CHECK\" --db=h.db --today=2026-12-26 --stale=2 --tossed=1: >out 2>err"),
      kCritical,
      "MIRSTAT CRITICAL - 1 of 4 nodes silent for 7 days or more: 2:5020/999 (8 days, last 2026-12-16); "
      "1 of 4 nodes silent for 3 to 6 days: 2:5020/3 (4 days, last 2026-12-20); tossed 0 msgs on "
      "2026-12-25, below 1 | 'silent_nodes'=2;;;0;4 'tossed_msgs'=0;1:;;0 'sent_bytes'=0B;;;0 "
      "'received_bytes'=0B;;;0\n"
      "CRITICAL: node 2:5020/999 silent for 8 days, last traffic 2026-12-16\n"
      "WARNING: node 2:5020/3 silent for 4 days, last traffic 2026-12-20\n"
      "WARNING: tossed 0 msgs on 2026-12-25, below 1\n",
      "");
}

// --today=2026-12-21: what the logs hold of later days is not seen at all,
// from the logs as from the history.
TEST(Check, TodayIsOneFrameOfTime) {
  const std::string framed =
      "MIRSTAT WARNING - 1 of 4 nodes silent for 3 to 6 days: 2:5020/999 (5 days, last 2026-12-16) | "
      "'silent_nodes'=1;;;0;4 'silent_areas'=0;;;0;2 'tossed_msgs'=10;;;0 'sent_bytes'=1300B;;;0 "
      "'received_bytes'=500B;;;0\n"
      "WARNING: node 2:5020/999 silent for 5 days, last traffic 2026-12-16\n";
  expectOutcome(checkRun("--today=2026-12-21 --areas silence.log"), kWarning, framed, "");
  expectOutcome(shell("\"$EXPORT\" --db=h.db -o /dev/null \"$FIX/silence.log\" && "
                      "\"$CHECK\" --db=h.db --today=2026-12-21 --areas >out 2>err"),
                kWarning, framed, "");
}

// -t bounds the whole run: here a log that never comes (a FIFO nobody
// writes); 0 sets no bound.
TEST(Check, TimeoutBoundsTheRun) {
  expectOutcome(shell("mkfifo f && \"$CHECK\" -t 1 f >out 2>err"), kUnknown,
                "MIRSTAT UNKNOWN - no answer within 1 second (--timeout)\n", "");
  expectOutcome(shell("mkfifo f && { { sleep 2; cat \"$FIX/silence.log\"; } >f & } && "
                      "\"$CHECK\" -t 0 --today=2026-12-25 f >out 2>err"),
                kCritical, kSilentNodes, "");
}

// Days to 2026-12-24 from the day $1 days before it: RU.COOKING about
// 293 KiB a day and 4.1 MiB on the last; RU.NEW from 12-09, 195 KiB a day and
// 1.9 MiB on the last two; RU.YOUNG from 12-15; RU.GAP on 09-05, 12-17 and
// 12-24 alone, RU.GAP2 on 10-15 and 12-24; 2:5020/1 sends 1 MiB a day and 9.8 KiB on the last, 2:5020/9
// 1000 B and 94 MiB.
const std::string kWeeksLog = R"sh(weeks() {
awk -v start="$1" 'BEGIN {
  for (d = start; d <= 0; d++) {
    day = strftime("%Y-%m-%d", 1798070400 + d * 86400, 1)
    c = 300000 + (d % 7) * 1000; if (d == 0) c = 4299161
    printf "%s 10:00:00 RU.COOKING: toss - 50 msgs (%d bytes)\n", day, c
    if (d >= -15) printf "%s 10:00:00 RU.NEW: toss - 1 msgs (%d bytes)\n", day, (d >= -1) ? 2000000 : 200000
    if (d >= -9) printf "%s 10:00:00 RU.YOUNG: toss - 1 msgs (%d bytes)\n", day, d == 0 ? 9000000 : 1000
    if (d == -110 || d == -7 || d == 0) printf "%s 10:00:00 RU.GAP: toss - 1 msgs (%d bytes)\n", day, d == 0 ? 500000 : 300000
    if (d == -70 || d == 0) printf "%s 10:00:00 RU.GAP2: toss - 1 msgs (%d bytes)\n", day, d == 0 ? 500000 : 300000
    printf "%s 11:00:00 [01] Sent to 2:5020/1 - %d bytes\n", day, d == 0 ? 10000 : 1048576
    printf "%s 11:00:00 [01] Sent to 2:5020/9 - %d bytes\n", day, d == 0 ? 99000000 : 1000
  }
}'
}
)sh";

Outcome unusualRun(const std::string& arguments) {
  return shell(kWeeksLog + "weeks -114 >long.log && weeks -53 >short.log && { " + arguments +
               "; } >out 2>err");
}

TEST(Check, UnusualAgainstTheSameWeekday) {
  const std::string options = " --today=2026-12-25 --areas --unusual --ignore='*/9' ";
  const std::string perf =
      "'silent_nodes'=0;;;0;1 'silent_areas'=0;;;0;5 'tossed_msgs'=54;;;0 'sent_bytes'=99010000B;;;0 "
      "'received_bytes'=0B;;;0 'tossed_msgs_usual'=50;;;0 'sent_bytes_usual'=1049576B;;;0 "
      "'received_bytes_usual'=0B;;;0 ";
  const std::string spikes =
      "spike: sent 94 MiB, usual 1.0 MiB (x94.3)\n"
      "spike: RU.COOKING 4.1 MiB, usual 293 KiB (x14.3)\n";
  const std::string later =
      "spike: RU.NEW 1.9 MiB, usual 195 KiB (x10.0)\n"
      "drop: 2:5020/1 9.8 KiB, usual 1.0 MiB (x0.0)\n";
  // RU.GAP's first day lies long before: every week counts, its usual is 0.
  const std::string whole =
      "MIRSTAT CRITICAL - unusual two days running: spike RU.NEW; unusual yesterday: spike "
      "sent, drop 2:5020/1, spike RU.COOKING and 2 more | " +
      perf + "'unusual_keys'=5;;;0\n" + spikes +
      "spike: RU.GAP 488 KiB, usual 0 B\nspike: RU.GAP2 488 KiB, usual 0 B\n" + later +
      "unusual: no judgement of 1 key: fewer than 2 days to compare\n";
  // The data begins on 11-01: RU.GAP has one week within it.
  const std::string part =
      "MIRSTAT CRITICAL - unusual two days running: spike RU.NEW; unusual yesterday: spike "
      "sent, drop 2:5020/1, spike RU.COOKING | " +
      perf + "'unusual_keys'=3;;;0\n" + spikes + later +
      "unusual: no judgement of 3 keys: fewer than 2 days to compare\n";
  for (const char* log : {"long", "short"}) {
    SCOPED_TRACE(log);
    const std::string& expected = std::string(log) == "long" ? whole : part;
    expectOutcome(unusualRun("\"$CHECK\"" + options + log + ".log"), kCritical, expected, "");
    expectOutcome(unusualRun("\"$EXPORT\" --db=h.db -o /dev/null " + std::string(log) +
                             ".log && sum=$(cksum h.db) && \"$CHECK\" --db=h.db" + options +
                             " && test \"$sum\" = \"$(cksum h.db)\""),
                  kCritical, expected, "");
  }
  // Least amounts above every change: nothing unusual; fewer than 14 days
  // of data: no judgement at all.
  expectOutcome(
      unusualRun("\"$CHECK\" --today=2026-12-25 --unusual --unusual-min=1000000000,1000 short.log"), kOk,
      "MIRSTAT OK - none of 2 nodes silent for 3 days or more, newest day 2026-12-24 | "
      "'silent_nodes'=0;;;0;2 'tossed_msgs'=54;;;0 'sent_bytes'=99010000B;;;0 'received_bytes'=0B;;;0 "
      "'tossed_msgs_usual'=50;;;0 'sent_bytes_usual'=1049576B;;;0 'received_bytes_usual'=0B;;;0 "
      "'unusual_keys'=0;;;0\n",
      "");
  expectOutcome(
      unusualRun("\"$CHECK\" --today=2026-11-14 --unusual short.log"), kOk,
      "MIRSTAT OK - none of 2 nodes silent for 3 days or more, newest day 2026-11-14 | "
      "'silent_nodes'=0;;;0;2 'tossed_msgs'=50;;;0 'sent_bytes'=1049576B;;;0 'received_bytes'=0B;;;0 "
      "'tossed_msgs_usual'=U;;;0 'sent_bytes_usual'=U;;;0 'received_bytes_usual'=U;;;0 "
      "'unusual_keys'=U;;;0\n"
      "unusual: no judgement before 14 days of data before yesterday (first day 2026-11-01)\n",
      "");
  const std::string factor =
      " for --unusual: use a decimal number above 0, as 4 or 2.5; try 'mirstat-check --help'\n";
  expectOutcome(checkRun("--unusual=0 silence.log"), kUnknown,
                "MIRSTAT UNKNOWN - invalid factor '0'" + factor, "");
  expectOutcome(checkRun("--unusual=x silence.log"), kUnknown,
                "MIRSTAT UNKNOWN - invalid factor 'x'" + factor, "");
  expectOutcome(
      checkRun("--unusual-min=-1 silence.log"), kUnknown,
      "MIRSTAT UNKNOWN - invalid amounts '-1' for --unusual-min: use BYTES[,MSGS], whole numbers from 0 "
      "up; try 'mirstat-check --help'\n",
      "");
}

// The hole of NULs that a log truncated under a tosser that does not append
// holds before its next line: that line counts, as in mirstat-export.
TEST(Check, NulsBeforeALineAreDropped) {
  const Outcome plain = checkRun("--today=2026-12-25 --areas silence.log");
  EXPECT_EQ(kCritical, plain.status);
  expectOutcome(shell("head -n 46 \"$FIX/silence.log\" >s.log && head -c 2000000 /dev/zero >>s.log && "
                      "tail -n +47 \"$FIX/silence.log\" >>s.log && head -c 70 /dev/zero >>s.log && "
                      "\"$CHECK\" --today=2026-12-25 --areas s.log >out 2>err"),
                plain.status, plain.out, plain.err);
}

// Whatever fails, monitoring reads one line on standard output and status 3.
TEST(Check, FailuresAreUnknown) {
  const struct {
    const char* script;
    const char* out;
  } cases[] = {
      {"\"$CHECK\" --db=missing.db; s=$?; test ! -e missing.db && exit $s",
       "MIRSTAT UNKNOWN - missing.db: No such file or directory\n"},
      {"echo hello >foreign.db && \"$CHECK\" --db=foreign.db",
       "MIRSTAT UNKNOWN - foreign.db: not a mirstat history (file is not a database)\n"},
      {"\"$CHECK\" nosuch.log", "MIRSTAT UNKNOWN - nosuch.log: No such file or directory\n"},
      {"\"$CHECK\" \"$(printf 'no\\033such')\"",
       "MIRSTAT UNKNOWN - 'no'$'\\033''such': No such file or directory\n"},
      {"printf '\\3757zXZ\\0' >a.xz && \"$CHECK\" a.xz",
       "MIRSTAT UNKNOWN - a.xz: compressed with xz; decompress it first (xz -dc a.xz | mirstat-check -)\n"},
      {"\"$CHECK\" --today=2026-12-25 /dev/null",
       "MIRSTAT UNKNOWN - no traffic line in the data has a date | 'silent_nodes'=U;;;0 'tossed_msgs'=U;;;0 "
       "'sent_bytes'=U;;;0 'received_bytes'=U;;;0\n"},
      {"\"$CHECK\" --warning=3d log",
       "MIRSTAT UNKNOWN - invalid number of days '3d' for --warning: use a whole "
       "number from 1 up; try 'mirstat-check --help'\n"},
      {"\"$CHECK\" --bogus", "MIRSTAT UNKNOWN - unrecognized option '--bogus'; try 'mirstat-check --help'\n"},
      {"\"$CHECK\"", "MIRSTAT UNKNOWN - no LOG and no --db=FILE given; try 'mirstat-check --help'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    expectOutcome(shell(std::string("{ ") + c.script + "; } >out 2>err"), kUnknown, c.out, "");
  }
}

TEST(Check, HelpAndVersionAreUnknown) {
  const Outcome help = shell("\"$CHECK\" --help >out 2>err");
  EXPECT_EQ(kUnknown, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: mirstat-check [OPTION]... LOG...\n"));
  EXPECT_EQ("", help.err);
  const Outcome version = shell("\"$CHECK\" -V >out 2>err");
  EXPECT_EQ(kUnknown, version.status);
  EXPECT_EQ(0u, version.out.find("mirstat-check "));
  EXPECT_EQ("", version.err);
}

}  // namespace
