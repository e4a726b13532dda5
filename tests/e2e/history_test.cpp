// End-to-end: mirstat-export --db, the traffic history. Its output must be
// what one run without --db over each distinct log prints, after any
// number of runs over logs that grew, were rotated, compressed or copied;
// and a run killed at any moment leaves the history as it was or with all
// of that run.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

// Shell functions for the scripts:
//   gen FIRST COUNT      COUNT log lines from line number FIRST: three days,
//                        toss, sent and received lines, undated ones too
//   same DB LOG...       nothing when --db=DB writes what a run over the
//                        LOGs writes, for CSV, JSON (but for its logs,
//                        lines and recorded), periods, hours, ranges,
//                        --top and the text's hours of the day; otherwise
//                        the options that differ and the diff
//   check DB             PRAGMA integrity_check of DB, silent when "ok"
//   lines FIRST COUNT    COUNT numbered lines from FIRST, each tossing one
//                        message, so that what is counted twice counts lines
//   excess DB N LOG...   nothing when --db=DB holds the messages of a run
//                        over the LOGs and at most N pieces' lines more
//                        (150 lines, 9 KiB, a piece of rare size, each)
const std::string kFunctions = R"sh(
lines() {
  awk -v first="$1" -v count="$2" 'BEGIN {
    for (i = first; i < first + count; i++)
      printf "2026-12-%02d %02d:%02d:00 RU.AREA%d: toss - 1 msgs (%d bytes) #%d\n", 20 + int(i / 4000) % 3, int(i / 600) % 24, i % 60, i % 7, i, i
  }'
}
msgs() { "$EXPORT" -f json "$@" | sed 's/.*"totals":{"echoes":{"size":[0-9]*,"msgs":\([0-9]*\)}.*/\1/'; }
excess() {
  db=$1 n=$2; shift 2
  h=$(msgs --db="$db") l=$(msgs "$@")
  [ "$h" -ge "$l" ] && [ $((h - l)) -le $((150 * n)) ] || echo "excess $((h - l)) over $n partings: $*"
}
gen() {
  awk -v first="$1" -v count="$2" 'BEGIN {
    for (i = first; i < first + count; i++) {
      t = sprintf("2026-12-%02d %02d:%02d:%02d ", 20 + int(i / 700) % 3, int(i / 3600) % 24, int(i / 60) % 60, i % 60)
      k = i % 9
      if (i % 101 == 0) printf "no date, line %5d RU.UNDATED: toss - 1 msgs (%d bytes)\n", i, i
      else if (k == 0) printf "%s[01] Sent to 2:5020/1234 - %d bytes, 1 s\n", t, i
      else if (k == 1) printf "%s[01] Sent to 2:5020/1234.0 - %d bytes\n", t, 3 * i
      else if (k == 2) printf "%s[02] [Inbound] (%d bytes from 1:103/%d)\n", t, i, i % 13
      else printf "%sRU.AREA%d: toss - %d msgs (%d bytes)\n", t, i % 41, i % 5, 7 * i
    }
  }'
}
strip() { sed 's/\(.*\),"logs":.*/\1/'; }
same() {
  db=$1; shift
  for options in "" "-t nodes" "-f json" "-f json --by=day" "--by=week -t nodes" "-f json --by=month --top=3" \
                 "-f json --since=2026-12-21" "--until=2026-12-20 -t nodes" "-f json --by=hour" \
                 "--by=hour-of-day -t nodes --since=2026-12-21T05"; do
    "$EXPORT" --db="$db" $options | strip >history.out
    "$EXPORT" $options "$@" | strip >logs.out
    cmp -s history.out logs.out || { echo "differ: $options"; diff history.out logs.out | head -5; }
  done
  "$EXPORT" --db="$db" -f text | sed -n '/^Hours of the day/,/^$/p' >history.out
  "$EXPORT" -f text "$@" | sed -n '/^Hours of the day/,/^$/p' >logs.out
  cmp -s history.out logs.out || { echo "differ: hours of the day"; diff history.out logs.out | head -5; }
}
check() {
  /usr/bin/python3 -c 'import sqlite3, sys; r = sqlite3.connect(sys.argv[1]).execute("PRAGMA integrity_check").fetchall(); sys.exit(0 if r == [("ok",)] else print(r) or 1)' "$1"
}
)sh";

// $KILLABLE is the tests' build of mirstat-export with the kill hook.
Outcome script(const std::string& body) {
  return shell("KILLABLE='" MIRSTAT_KILLABLE_BINARY "'\n" + kFunctions + "{\n" + body + "\n} >out 2>err");
}

TEST(History, SameLogTwiceAndCopies) {
  // A log read twice, and copies named in one run: counted once; the copy
  // named after its original in one run is said so, in later runs nothing.
  // A copy made at an earlier reading is the log as it was then.
  expectOutcome(script(R"sh(
gen 0 500 >a.log; cp a.log b.log; gen 500 300 >c.log
"$EXPORT" --db=h.db a.log b.log -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db a.log b.log c.log a.log -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db c.log a.log b.log -o /dev/null; echo "status $?"
cp a.log old.log; gen 800 200 >>a.log
"$EXPORT" --db=h.db a.log old.log -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db old.log b.log a.log -o /dev/null; echo "status $?"
same h.db a.log c.log; check h.db
)sh"),
                0, "status 0\nstatus 0\nstatus 0\nstatus 0\nstatus 0\n",
                "mirstat-export: b.log: already counted as a.log\n"
                "mirstat-export: a.log: given twice\n"
                "mirstat-export: old.log: already counted as a.log\n");
}

TEST(History, HoursAcrossTheUpgradeAFoldAndPieces) {
  // A history of version 2 has no hours for its days; what is recorded
  // after the upgrade, in pieces over several runs, has all keys' hours
  // for good and each key's for the days kept, which a fold leaves exact
  // and a late log of a folded day does not bring back. A run refused for
  // its hours records nothing.
  expectOutcome(
      script(R"sh(
cp "$FIX/history/v2/history.db" h.db
awk 'BEGIN { for (i = 0; i < 3000; i++) {
  t = sprintf("2026-12-%02d %02d:%02d:%02d", 23 + int(i / 600), int(i / 25) % 24, i % 60, i % 59)
  printf "%s RU.AREA%d: toss - 1 msgs (%d bytes)\n", t, i % 5, i
  if (i % 7 == 0) printf "%s [01] Sent to 2:5020/%d - %d bytes\n", t, i % 3, 10 * i
  if (i % 11 == 0) printf "2026-12-%02d 1x:00:00 RU.NOTIME: toss - 1 msgs (3 bytes)\n", 23 + int(i / 600)
} }' >new.log
hours() { sed -n '/^Hours of the day/,/^$/p'; }
for cut in 20000 50001 0; do
  if [ $cut -gt 0 ]; then head -c $cut new.log >t.log; else cp new.log t.log; fi
  "$EXPORT" --db=h.db t.log -o /dev/null || echo "failed at $cut"
done
"$EXPORT" --db=h.db --keep-hours=3 -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db -b hour; echo "status $?"
for options in "-f json -b hour --since=2026-12-25" "-b hour-of-day -t nodes --since=2026-12-25T03" \
               "-f json --by=day --since=2026-12-23" "-f csv --since=2026-12-25T10 --until=2026-12-26T01"; do
  "$EXPORT" --db=h.db $options | strip >history.out
  "$EXPORT" $options new.log | strip >logs.out
  cmp -s history.out logs.out || echo "differ: $options"
done
"$EXPORT" --db=h.db -f text | hours >history.out
sed -n 3p history.out
"$EXPORT" -f text new.log | hours | sed 2a\\"$(sed -n 3p history.out)" >logs.out
cmp -s history.out logs.out || echo "differ: hours of the day"
printf '2026-12-24 10:30:00 RU.LATE: toss - 5 msgs (500 bytes)\n' >late.log
"$EXPORT" --db=h.db -b hour-of-day --since=2026-12-24 late.log; echo "status $?"
"$EXPORT" --db=h.db late.log -o /dev/null
"$EXPORT" --db=h.db -f text | hours >history.out
"$EXPORT" -f text new.log late.log | hours | sed 2a\\"$(sed -n 3p history.out)" >logs.out
cmp -s history.out logs.out || echo "differ: hours of the day, a late log"
"$EXPORT" --db=h.db -f json --by=day --since=2026-12-23 | strip >history.out
"$EXPORT" -f json --by=day new.log late.log | strip >logs.out
cmp -s history.out logs.out || echo "differ: days, a late log"
/usr/bin/python3 -c 'import sqlite3; c = sqlite3.connect("h.db")
print(c.execute("SELECT keep_days, hours_from, key_hours_from FROM hour_keeping").fetchall(),
      c.execute("SELECT count(*) FROM echoes_by_hour WHERE day < \x272026-12-25\x27").fetchall(),
      c.execute("SELECT min(day) FROM hours").fetchall())'
"$EXPORT" --db=h.db --keep-hours=0 -b hour --since=2026-12-27T23; echo "status $?"
check h.db
)sh"),
      0,
      "status 0\nstatus 1\nfrom 2026-12-23 on: the days before were counted without hours\nstatus 1\n"
      "[(3, '2026-12-23', '2026-12-25')] [(0,)] [('2026-12-23',)]\nstatus 1\n",
      "mirstat-export: h.db: the history keeps each key's hours from 2026-12-25 on: give "
      "--since=2026-12-25 or later for --by=hour, --by=hour-of-day or an hour in --since or --until\n"
      "mirstat-export: h.db: the history keeps each key's hours from 2026-12-25 on: give "
      "--since=2026-12-25 or later for --by=hour, --by=hour-of-day or an hour in --since or --until\n"
      "mirstat-export: h.db: the history keeps each key's hours from 2026-12-28 on: give "
      "--since=2026-12-28 or later for --by=hour, --by=hour-of-day or an hour in --since or --until\n");
}

TEST(History, GrowingLogEqualsItsLogAtEveryStep) {
  // Cut at bytes inside lines, below and above the fingerprint's 64 KiB:
  // the unfinished last line counts as it stands, and whole once finished.
  expectOutcome(script(R"sh(
gen 0 4000 >full.log
for cut in 100 10000 10000 65536 65537 70000 150000 150001 200000; do
  head -c $cut full.log >tosser.log
  "$EXPORT" --db=h.db tosser.log >/dev/null || echo "failed at $cut"
  same h.db tosser.log
done
cp full.log tosser.log; printf '2026-12-22 10:00:00 RU.LAST: toss - 1 msgs (5 bytes)' >>tosser.log
"$EXPORT" --db=h.db tosser.log >/dev/null; same h.db tosser.log
printf '0 bytes)\n \t\r\n' >>tosser.log
"$EXPORT" --db=h.db tosser.log >/dev/null; same h.db tosser.log; check h.db
)sh"),
                0, "", "");
}

TEST(History, LogsFromAPipe) {
  // Copied to a temporary file first, and known by their bytes as any log.
  expectOutcome(script(R"sh(
gen 0 2000 >a.log; gen 3000 500 >b.log
cat a.log | "$EXPORT" --db=h.db - -o /dev/null
"$EXPORT" --db=h.db a.log -o /dev/null
gzip -c b.log | "$EXPORT" --db=h.db - -o /dev/null
cat b.log | TMPDIR=. "$EXPORT" --db=h.db - -o /dev/null
same h.db a.log b.log; ls
)sh"),
                0, "a.log\nb.log\nerr\nh.db\nhistory.out\nlogs.out\nout\n", "");
}

TEST(History, StandardInputFromItsCurrentOffset) {
  // A regular file on standard input is read from where it stands, as
  // without --db: the lines before are not the log's.
  expectOutcome(script(R"sh(
gen 0 600 >a.log; tail -n +2 a.log >b.log
{ read -r first; "$EXPORT" --db=h.db - -o /dev/null; } <a.log; echo "status $?"
same h.db b.log
{ read -r first; "$EXPORT" --db=h.db - -o /dev/null; } <a.log; echo "status $?"
same h.db b.log
)sh"),
                0, "status 0\nstatus 0\n", "");
}

TEST(History, LogsThatBeginAlikeCountTheirSharedBytesOnce) {
  // Alike for less and for more than the fingerprint's 64 KiB, then apart:
  // what follows where they part is each one's own, and at most one
  // piece's lines are counted again there.
  expectOutcome(script(R"sh(
for shared in 300 2000; do
  rm -f h.db; lines 0 $shared >a.log; cp a.log b.log; lines 5000 200 >>a.log; lines 9000 300 >>b.log
  lines 9000 300 >own.log
  "$EXPORT" --db=h.db a.log >/dev/null; "$EXPORT" --db=h.db b.log >/dev/null
  excess h.db 1 a.log own.log
  "$EXPORT" --db=h.db b.log a.log >/dev/null; excess h.db 1 a.log own.log
done
)sh"),
                0, "",
                "mirstat-export: b.log: parts from counted bytes (at most 2742 B counted again)\n"
                "mirstat-export: b.log: parts from counted bytes (at most 2394 B counted again)\n");
}

TEST(History, CopiesBackupsCutRestoredTailedJoinedAndCompressedLogsCountOnce) {
  // Each case in a new history, its logs given in every order, then again
  // in later runs: the history holds what one run over the log they were
  // made from holds, and where a file parts from bytes counted in another
  // run, at most one piece's lines more.
  expectOutcome(script(R"sh(
lines 0 3000 >live.log; head -n 1234 live.log >bak.log; tail -n 500 live.log >tail.log
gzip -nc live.log >live.log.gz; gzip -nc bak.log >bak.log.gz
lines 3000 200 >new.log; cat bak.log new.log >restored.log; cat live.log new.log >more.log
# A backup and a compressed copy in the run: nothing twice. Where the tail
# begins, and where a backup ends in a compressed log: one piece at most.
for logs in "live.log bak.log:0" "bak.log live.log:0" "bak.log.gz live.log:0" "live.log bak.log.gz:0" \
            "live.log.gz live.log bak.log:0" "live.log tail.log bak.log:1" "tail.log bak.log live.log:1" \
            "live.log.gz bak.log tail.log:2" "tail.log live.log.gz:1"; do
  rm -f h.db; "$EXPORT" --db=h.db ${logs%:*} -o /dev/null 2>/dev/null
  [ ${logs#*:} = 0 ] && same h.db live.log; excess h.db ${logs#*:} live.log
  "$EXPORT" --db=h.db ${logs%:*} -o /dev/null; excess h.db ${logs#*:} live.log
done
# In later runs: the backup, the tail, the cut log, each ends or begins
# where the live log goes on.
rm -f h.db; "$EXPORT" --db=h.db live.log -o /dev/null
"$EXPORT" --db=h.db bak.log -o /dev/null; excess h.db 1 live.log
"$EXPORT" --db=h.db bak.log -o /dev/null; excess h.db 1 live.log
"$EXPORT" --db=h.db tail.log -o /dev/null; excess h.db 2 live.log
head -n 2000 live.log >cut.log; "$EXPORT" --db=h.db cut.log -o /dev/null; excess h.db 3 live.log
"$EXPORT" --db=h.db restored.log -o /dev/null; excess h.db 4 live.log new.log
"$EXPORT" --db=h.db more.log live.log.gz -o /dev/null 2>/dev/null; excess h.db 5 live.log new.log
# Logs counted apart, then joined: only the join.
rm -f h.db; lines 10000 1500 >a.log; lines 20000 1500 >b.log
"$EXPORT" --db=h.db a.log b.log -o /dev/null; cat a.log b.log >ab.log; cat b.log a.log >ba.log
"$EXPORT" --db=h.db ab.log ba.log -o /dev/null; excess h.db 3 a.log b.log
# Multi-member gzip logs of equal size that end in the same member.
rm -f h.db; lines 30000 800 >m.log; lines 40000 800 >n.log; lines 50000 800 >end.log
# Stored, not deflated, so that members of equal length are of equal size.
stored() { /usr/bin/python3 -c 'import gzip, sys; sys.stdout.buffer.write(gzip.compress(open(sys.argv[1], "rb").read(), 0, mtime=0))' "$1"; }
{ stored m.log; stored end.log; } >m.gz; { stored n.log; stored end.log; } >n.gz
[ $(stat -c %s m.gz) = $(stat -c %s n.gz) ] || echo "members of unequal size"
"$EXPORT" --db=h.db m.gz n.gz -o /dev/null; excess h.db 1 m.log n.log end.log
check h.db
)sh"),
                0, "",
                "mirstat-export: bak.log: parts from counted bytes (at most 2898 B counted again)\n"
                "mirstat-export: tail.log: parts from counted bytes (at most 4032 B counted again)\n"
                "mirstat-export: cut.log: parts from counted bytes (at most 567 B counted again)\n"
                "mirstat-export: restored.log: parts from counted bytes (at most 4851 B counted again)\n"
                "mirstat-export: ab.log: parts from counted bytes (at most 6370 B counted again)\n"
                "mirstat-export: ba.log: parts from counted bytes (at most 6890 B counted again)\n"
                "mirstat-export: n.gz: parts from counted bytes (at most 6305 B counted again)\n");
}

TEST(History, NulsBeforeALineAreDropped) {
  // copytruncate under a tosser that does not append: the log, emptied in
  // place, is written on at its old offset, after a hole of NULs. The hole
  // is no line and hides none, compressed or not, before a finished line
  // and before the unfinished last one, and the lines read are those of a
  // run without --db.
  expectOutcome(script(R"sh(
lines 0 2000 >tosser.log; "$EXPORT" --db=h.db tosser.log -o /dev/null
cp tosser.log tosser.log.1; size=$(stat -c %s tosser.log)
head -c $size /dev/zero >tosser.log; lines 2000 300 >>tosser.log; lines 2000 300 >new.log
"$EXPORT" --db=h.db tosser.log tosser.log.1 -o /dev/null; same h.db tosser.log.1 new.log
"$EXPORT" --db=h.db tosser.log tosser.log.1 -o /dev/null; same h.db tosser.log.1 new.log
{ lines 3000 10; head -c 3000000 /dev/zero; printf '\n\0\0\r\n'; head -c 2000000 /dev/zero
  printf '2026-12-22 10:00:00 RU.LAST: toss - 1 msgs (5 bytes)'; } >holed.log
gzip -nc holed.log >holed.gz
for log in holed.log holed.gz; do
  rm -f h.db; "$EXPORT" --db=h.db -f json $log | sed 's/.*"logs"/"logs"/'; same h.db $log
  "$EXPORT" -f json $log | sed 's/.*"logs"/"logs"/'
done
)sh"),
                0,
                "\"logs\":[\"holed.log\"],\"lines\":11,\"recorded\":11,\"recounted_bytes\":0}\n"
                "\"logs\":[\"holed.log\"],\"lines\":11,\"recorded\":11}\n"
                "\"logs\":[\"holed.gz\"],\"lines\":11,\"recorded\":11,\"recounted_bytes\":0}\n"
                "\"logs\":[\"holed.gz\"],\"lines\":11,\"recorded\":11}\n",
                "");
}

TEST(History, BytesTakenAtPartingsAreSaid) {
  // Where a file parts from counted bytes, the pieces beside the parting
  // are counted whole: their bytes are said on standard error, in the JSON
  // and in the text, every run that takes them, and hold the lines counted
  // again. A log that grows, or a file given again, parts from nothing; a
  // run that records nothing has no such member.
  expectOutcome(script(R"sh(
end() { sed 's/.*"recorded"/"recorded"/'; }
lines 0 3000 >live.log; tail -n 500 live.log >tail.log; cat live.log >grown.log; lines 3000 100 >>grown.log
"$EXPORT" --db=h.db -f json live.log | end
"$EXPORT" --db=h.db -f json tail.log | end; excess h.db 1 live.log
"$EXPORT" --db=h.db -f json tail.log | end
"$EXPORT" --db=h.db -f json grown.log | end
sed -n 1000,1500p live.log >slice.log; "$EXPORT" --db=h.db -f json slice.log | end; excess h.db 3 grown.log
lines 5000 1000 >a.log; lines 7000 1000 >b.log; "$EXPORT" --db=h.db a.log b.log -o /dev/null
cat b.log a.log >ba.log; "$EXPORT" --db=h.db -f text ba.log | sed -n '4,7p'; excess h.db 4 grown.log a.log b.log
"$EXPORT" --db=h.db -f json | end
)sh"),
                0,
                "\"recorded\":3000,\"recounted_bytes\":0}\n"
                "\"recorded\":64,\"recounted_bytes\":4032}\n"
                "\"recorded\":0,\"recounted_bytes\":0}\n"
                "\"recorded\":100,\"recounted_bytes\":0}\n"
                "\"recorded\":249,\"recounted_bytes\":15685}\n"
                "Log added to it first:\n  ba.log\n"
                "Parts from counted bytes: at most 2'457 B counted again\n\n"
                "\"recorded\":0}\n",
                "mirstat-export: tail.log: parts from counted bytes (at most 4032 B counted again)\n"
                "mirstat-export: slice.log: parts from counted bytes (at most 15685 B counted again)\n"
                "mirstat-export: ba.log: parts from counted bytes (at most 2457 B counted again)\n");
}

TEST(History, OrderOfTheLogsDoesNotMatter) {
  // The same figures, in the same order, whatever the order given.
  expectOutcome(script(R"sh(
lines 0 3000 >live.log; head -n 1700 live.log >bak.log; tail -n 900 live.log >tail.log
gzip -nc bak.log >bak.log.gz; lines 5000 400 >other.log
for logs in "live.log bak.log tail.log bak.log.gz other.log" "other.log bak.log.gz tail.log bak.log live.log" \
            "tail.log live.log other.log bak.log bak.log.gz" "bak.log.gz other.log live.log tail.log bak.log"; do
  rm -f h.db; "$EXPORT" --db=h.db -f json --by=day $logs 2>/dev/null | strip >"$(echo $logs | tr -d ' ')".json
done
for json in *.json; do cmp -s "$json" live.logbak.logtail.logbak.log.gzother.log.json || echo "$json differs"; done
)sh"),
                0, "", "");
}

TEST(History, RotatedCompressedAndReplacedLogs) {
  // The compressed log, found counted to its end once, is known by its
  // size and last bytes from then on.
  expectOutcome(script(R"sh(
gen 0 1500 >tosser.log
"$EXPORT" --db=h.db -o /dev/null tosser.log*
gen 1500 400 >>tosser.log; mv tosser.log tosser.log.1; gen 3000 600 >tosser.log
"$EXPORT" --db=h.db -o /dev/null tosser.log*
gzip -n tosser.log.1; gen 3600 100 >>tosser.log
"$EXPORT" --db=h.db -o /dev/null tosser.log*
"$EXPORT" --db=h.db -o /dev/null tosser.log*
/usr/bin/python3 -c 'import sqlite3; print(sqlite3.connect("h.db").execute("SELECT count(*) FROM gzip_files").fetchone()[0])'
same h.db tosser.log.1.gz tosser.log
cp tosser.log old.log; gen 7000 50 >tosser.log
"$EXPORT" --db=h.db -o /dev/null tosser.log*
cp tosser.log short.log; gen 8000 1000 >tosser.log
"$EXPORT" --db=h.db -o /dev/null tosser.log*
same h.db tosser.log.1.gz old.log short.log tosser.log; check h.db
)sh"),
                0, "1\n", "");
}

TEST(History, EqualKeysKeepTheOrderFirstMetAcrossRuns) {
  // 2:5020/1234, /1234.0, /01234 and /1234.00 are one address in four
  // texts. b.log meets one before a.log, which grows to meet it later.
  expectOutcome(script(R"sh(
day='2026-12-20 10:00:00 [01] Sent to 2:5020'
printf '%s/1234 - 1 bytes\n' "$day" >a.log
printf '%s/1234.0 - 2 bytes\n%s/1234.00 - 3 bytes\n' "$day" "$day" >b.log
"$EXPORT" --db=h.db a.log b.log >/dev/null
printf '%s/01234 - 4 bytes\n%s/1234.0 - 5 bytes\n' "$day" "$day" >>a.log
"$EXPORT" --db=h.db a.log b.log >/dev/null
same h.db a.log b.log
"$EXPORT" --db=h.db -t nodes
)sh"),
                0,
                "address,sent,received\n2:5020/1234,1,0\n2:5020/01234,4,0\n2:5020/1234.0,7,0\n"
                "2:5020/1234.00,3,0\n",
                "");
}

TEST(History, Errors) {
  expectOutcome(script(R"sh(
gen 0 100 >a.log
"$EXPORT" --db=none.db; echo "status $?"
"$EXPORT" --db=h.db --by=log a.log; echo "status $?"
"$EXPORT" --wait=3 a.log; echo "status $?"
"$EXPORT" --db=h.db --wait=soon a.log; echo "status $?"
"$EXPORT" --db=a.log a.log; echo "status $?"
"$EXPORT" --db=h.db -o h.db a.log; echo "status $?"
"$EXPORT" --db=h.db a.log . >rows.csv; echo "status $?"; wc -l <rows.csv
"$EXPORT" --db=h.db missing.log a.log >rows.csv; echo "status $?"; wc -l <rows.csv
same h.db a.log
)sh"),
                0, "status 1\nstatus 2\nstatus 2\nstatus 2\nstatus 2\nstatus 2\nstatus 1\n39\nstatus 1\n39\n",
                "mirstat-export: none.db: No such file or directory\n"
                "mirstat-export: --by=log does not go with --db: the history keeps days, not logs\n"
                "Try 'mirstat-export --help' for more information.\n"
                "mirstat-export: --wait applies to --db\n"
                "Try 'mirstat-export --help' for more information.\n"
                "mirstat-export: invalid time 'soon' for --wait: use a whole number of seconds\n"
                "Try 'mirstat-export --help' for more information.\n"
                "mirstat-export: a.log: is also a LOG\n"
                "mirstat-export: h.db: is also the --db FILE\n"
                "mirstat-export: .: Is a directory\n"
                "mirstat-export: missing.log: No such file or directory\n");
}

TEST(History, OneBadLogDoesNotBlockTheOthers) {
  // Each log that cannot be read is said, the readable ones are recorded
  // all the same, the output is written from the history, and the status
  // is 1; the command that the hint gives records the log that failed.
  expectOutcome(script(R"sh(
gen 0 300 >a.log; gen 1000 300 >b.log; gen 2000 200 >c.log
xz -c c.log >c.log.xz; gzip -c b.log | head -c 500 >bad.gz
"$EXPORT" --db=h.db a.log c.log.xz bad.gz missing.log b.log >rows.csv; echo "status $?"
"$EXPORT" a.log b.log | cmp - rows.csv; same h.db a.log b.log
xz -dc c.log.xz | "$EXPORT" --db=h.db - -o /dev/null; echo "status $?"
same h.db a.log b.log c.log; check h.db
)sh"),
                0, "status 1\nstatus 0\n",
                "mirstat-export: c.log.xz: compressed with xz; decompress it first "
                "(xz -dc c.log.xz | mirstat-export --db=h.db -)\n"
                "mirstat-export: bad.gz: unexpected end of compressed data\n"
                "mirstat-export: missing.log: No such file or directory\n");
}

TEST(History, MoreLogsThanTheSoftLimitOfOpenFiles) {
  // A run holds every log open at once: a year of daily rotated logs is
  // more than a soft limit of 64 descriptors, which the run raises. (No
  // keys that compare equal: the run orders its logs itself.)
  expectOutcome(script(R"sh(
for i in $(seq 1 100); do gen $((i * 10)) 10 | grep -v 'Sent to' >day$i.log; done
cat day*.log >all.log
(ulimit -S -n 64 && "$EXPORT" --db=h.db day*.log -o /dev/null); echo "status $?"
same h.db all.log; check h.db
)sh"),
                0, "status 0\n", "");
}

TEST(History, NewHistoryThatRecordsNothingIsNotLeftBehind) {
  // Every log failed, or the history did: no file. A history that exists
  // stays, and a run that records keeps its new file.
  expectOutcome(script(R"sh(
gen 0 100 >a.log; printf 'x' | xz -c >x.xz
"$EXPORT" --db=h.db missing.log x.xz -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db -o h.db a.log; echo "status $?"
ls; "$EXPORT" --db=h.db a.log -o /dev/null; "$EXPORT" --db=h.db missing.log -o /dev/null; echo "status $?"
same h.db a.log
)sh"),
                0, "status 1\nstatus 2\na.log\nerr\nout\nx.xz\nstatus 1\n",
                "mirstat-export: missing.log: No such file or directory\n"
                "mirstat-export: x.xz: compressed with xz; decompress it first "
                "(xz -dc x.xz | mirstat-export --db=h.db -)\n"
                "mirstat-export: h.db: is also the --db FILE\n"
                "mirstat-export: missing.log: No such file or directory\n");
}

TEST(History, MessagesSayWhatHappened) {
  // A path given twice is said so once; new logs that hold only the same
  // banner are no copies of each other; a log with nothing new is silent.
  expectOutcome(script(R"sh(
gen 0 100 >a.log; printf '2026-12-22 00:00:00 Tosser started\n' >new.log; cp new.log other.log
"$EXPORT" --db=h.db a.log a.log new.log other.log -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db a.log new.log -o /dev/null; echo "status $?"
"$EXPORT" --db=- a.log; echo "status $?"
same h.db a.log
)sh"),
                0, "status 0\nstatus 0\nstatus 2\n",
                "mirstat-export: a.log: given twice\n"
                "mirstat-export: --db needs a FILE, not standard input\n"
                "Try 'mirstat-export --help' for more information.\n");
}

TEST(History, FolderWithoutRoomForTheJournalIsNamed) {
  // Root writes anywhere: the run is then made as nobody. A new history
  // there cannot be made at all; reading it finds none.
  const char* kAsUser =
      "as_user() { if [ \"$(id -u)\" = 0 ]; then setpriv --reuid=65534 --regid=65534 "
      "--clear-groups \"$@\"; else \"$@\"; fi; }\n";
  expectOutcome(script(kAsUser + std::string(R"sh(
mkdir d; gen 0 100 >a.log; "$EXPORT" --db=d/h.db a.log -o /dev/null
gen 100 100 >>a.log; chmod 666 d/h.db; chmod 555 d; chmod 755 .
as_user "$EXPORT" --db=d/h.db a.log -o /dev/null; echo "status $?"
as_user "$EXPORT" --db=d/new.db a.log -o /dev/null; echo "status $?"
as_user "$EXPORT" --db=d/new.db -o /dev/null; echo "status $?"
chmod 755 d; ls d
)sh")),
                0, "status 1\nstatus 1\nstatus 1\nh.db\n",
                "mirstat-export: d/h.db: cannot make its journal in d: Permission denied\n"
                "mirstat-export: d/new.db: Permission denied\n"
                "mirstat-export: d/new.db: No such file or directory\n");
}

TEST(History, HistoryThatCannotBeOpenedSaysWhy) {
  // SQLite's own text for any failed open is "unable to open database file".
  expectOutcome(script(R"sh(
gen 0 100 >a.log
"$EXPORT" --db=no/h.db a.log; echo "status $?"
"$EXPORT" --db=no/h.db; echo "status $?"
)sh"),
                0, "status 1\nstatus 1\n",
                "mirstat-export: no/h.db: No such file or directory\n"
                "mirstat-export: no/h.db: No such file or directory\n");
}

TEST(History, FileNamesThatSQLiteWouldTakeForOthers) {
  // ":memory:" is SQLite's in-memory database and "file:" starts a URI; as
  // --db they are files like any other.
  expectOutcome(script(R"sh(
gen 0 100 >a.log
"$EXPORT" --db=:memory: -o /dev/null a.log; echo "status $?"
"$EXPORT" --db=file:h.db?mode=memory -o /dev/null a.log; echo "status $?"
ls; same :memory: a.log; same 'file:h.db?mode=memory' a.log
)sh"),
                0, "status 0\nstatus 0\n:memory:\na.log\nerr\nfile:h.db?mode=memory\nout\n", "");
}

TEST(History, ClosedStandardInputIsALogThatFails) {
  // SQLite puts /dev/null on a standard stream that it finds closed: "-"
  // must not then read as an empty log.
  expectOutcome(script(R"sh(
gen 0 100 >a.log
"$EXPORT" --db=h.db a.log - <&- -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db a.log -o /dev/null; echo "status $?"
same h.db a.log
)sh"),
                0, "status 1\nstatus 0\n", "mirstat-export: -: Bad file descriptor\n");
}

TEST(History, DevicesAndFifosAreNoHistory) {
  // SQLite would open them, fail or keep nothing, and leave a journal
  // beside them.
  expectOutcome(script(R"sh(
gen 0 100 >a.log
mkfifo fifo
"$EXPORT" --db=fifo a.log; echo "status $?"
"$EXPORT" --db=/dev/null a.log; echo "status $?"
"$EXPORT" --db=/dev/null; echo "status $?"
ls
)sh"),
                0, "status 1\nstatus 1\nstatus 1\na.log\nerr\nfifo\nout\n",
                "mirstat-export: fifo: not a regular file\n"
                "mirstat-export: /dev/null: not a regular file\n"
                "mirstat-export: /dev/null: not a regular file\n");
}

TEST(History, OutputThatFailsAfterTheCommitKeepsTheHistory) {
  expectOutcome(script(R"sh(
gen 0 300 >a.log
"$EXPORT" --db=h.db a.log -o /dev/full; echo "status $?"
same h.db a.log
)sh"),
                0, "status 1\n", "mirstat-export: /dev/full: No space left on device\n");
}

TEST(History, FilesThatAreNoHistoryAreLeftUntouched) {
  expectOutcome(script(R"sh(
gen 0 300 >a.log
printf 'area,size,msgs\nRU.FIDO,1,1\n' >text.db
/usr/bin/python3 -c 'import sqlite3; c = sqlite3.connect("other.db"); c.execute("CREATE TABLE t (x)"); c.commit()'
"$EXPORT" --db=newer.db a.log -o /dev/null
/usr/bin/python3 -c 'import sqlite3; c = sqlite3.connect("newer.db"); c.execute("PRAGMA user_version = 4"); c.commit()'
for db in text.db other.db newer.db; do
  cp $db saved.db
  "$EXPORT" --db=$db a.log; echo "status $?"
  "$EXPORT" --db=$db; echo "status $?"
  cmp $db saved.db; ls $db-journal 2>/dev/null
done
: >empty.db
"$EXPORT" --db=empty.db | wc -c
"$EXPORT" --db=empty.db a.log -o /dev/null; same empty.db a.log
)sh"),
                0, "status 1\nstatus 1\nstatus 1\nstatus 1\nstatus 1\nstatus 1\n15\n",
                "mirstat-export: text.db: not a mirstat history (file is not a database)\n"
                "mirstat-export: text.db: not a mirstat history (file is not a database)\n"
                "mirstat-export: other.db: not a mirstat history\n"
                "mirstat-export: other.db: not a mirstat history\n"
                "mirstat-export: newer.db: history version 4 is newer than this mirstat-export's (3)\n"
                "mirstat-export: newer.db: history version 4 is newer than this mirstat-export's (3)\n");
}

TEST(History, FullDiskLeavesTheHistoryAsItWas) {
  // A file size limit stands for the full disk.
  expectOutcome(script(R"sh(
gen 0 300 >a.log
awk 'BEGIN { for (i = 0; i < 5000; i++) printf "2026-12-2%d 10:00:00 RU.NEW%d: toss - 1 msgs (1 bytes)\n", i % 3, i }' >b.log
"$EXPORT" --db=h.db a.log -o /dev/null
cp h.db saved.db
(trap '' XFSZ; ulimit -f $(( $(wc -c <h.db) / 512 + 1 )); exec "$EXPORT" --db=h.db b.log -o /dev/null)
echo "status $?"
cmp h.db saved.db && same h.db a.log && check h.db
)sh"),
                0, "status 1\n", "mirstat-export: h.db: disk I/O error\n");
}

TEST(History, ReadOnlyFileServesOutputWhileNothingIsNew) {
  // Root writes read-only files: for root the file is made immutable,
  // where the file system and the container allow it.
  const char* kReadOnly = "chmod a-w h.db && { [ \"$(id -u)\" != 0 ] || chattr +i h.db 2>/dev/null; }";
  if (shell(std::string("touch h.db && ") + kReadOnly + " || exit 77; chattr -i h.db 2>/dev/null; true")
          .status == 77) {
    GTEST_SKIP() << "no way to make a file read-only for this user here";
  }
  expectOutcome(script(R"sh(
gen 0 300 >a.log; gen 1000 300 >b.log
"$EXPORT" --db=h.db a.log -o /dev/null; cp h.db saved.db
)sh" + std::string(kReadOnly) +
                       R"sh(
"$EXPORT" --db=h.db a.log >read-only.csv; "$EXPORT" a.log | cmp - read-only.csv && wc -l <read-only.csv
"$EXPORT" --db=h.db a.log b.log; echo "status $?"
chattr -i h.db 2>/dev/null; cmp h.db saved.db
)sh"),
                0, "43\nstatus 1\n", "mirstat-export: h.db: attempt to write a readonly database\n");
}

TEST(History, RunKilledAtANamedPointLeavesAllOrNothing) {
  // With the killable build's small page cache the changes reach the file
  // before the commit, so that these kills leave a hot journal behind.
  expectOutcome(script(R"sh(
gen 0 2000 >a.log; gen 3000 2000 >b.log; gen 6000 3000 >c.log
"$EXPORT" --db=h.db a.log -o /dev/null; cp h.db before.db
for point in scan:1 insert:1 scan:2 insert:300 commit:1; do
  cp before.db h.db
  (MIRSTAT_KILL_AT=$point "$KILLABLE" --db=h.db b.log c.log -o /dev/null; echo "$point $?") 2>/dev/null
  check h.db; same h.db a.log
  "$EXPORT" --db=h.db b.log c.log -o /dev/null; same h.db a.log b.log c.log
done
cp before.db h.db
(MIRSTAT_KILL_AT=committed:1 "$KILLABLE" --db=h.db b.log c.log -o /dev/null; echo "committed:1 $?") 2>/dev/null
check h.db; same h.db a.log b.log c.log
)sh"),
                0, "scan:1 137\ninsert:1 137\nscan:2 137\ninsert:300 137\ncommit:1 137\ncommitted:1 137\n",
                "");
}

TEST(History, RunKilledAtRandomMomentsLeavesAllOrNothing) {
  // Real runs, killed at random moments of their scan, inserts or commit:
  // the history holds a.log alone or a.log and b.log, never anything else.
  expectOutcome(script(R"sh(
gen 0 2000 >a.log
awk 'BEGIN { for (i = 0; i < 60000; i++) printf "2026-12-%02d 10:00:00 RU.KEY%d: toss - 1 msgs (%d bytes)\n", 1 + i % 28, i % 20000, i }' >b.log
"$EXPORT" --db=h.db a.log -o /dev/null; cp h.db before.db
"$EXPORT" a.log >a.csv; "$EXPORT" a.log b.log >ab.csv
for delay in $(awk 'BEGIN { srand(); for (i = 0; i < 12; i++) printf "%.3f\n", rand() * 0.15 }'); do
  cp before.db h.db
  ("$EXPORT" --db=h.db b.log -o /dev/null & run=$!; sleep $delay; kill -KILL $run; wait $run) 2>/dev/null
  check h.db
  "$EXPORT" --db=h.db >now.csv; cmp -s now.csv a.csv || cmp -s now.csv ab.csv || echo "after $delay s: neither"
  "$EXPORT" --db=h.db b.log -o /dev/null; "$EXPORT" --db=h.db | cmp -s - ab.csv || echo "after $delay s: not whole"
done
same h.db a.log b.log
)sh"),
                0, "", "");
}

TEST(History, SecondRunWaitsForTheFirstAndCountsOnlyWhatItDidNot) {
  expectOutcome(script(R"sh(
gen 0 2000 >a.log; gen 3000 2000 >b.log
MIRSTAT_STOP_AT=scan:1 "$KILLABLE" --db=h.db a.log -o /dev/null & first=$!
until grep -q '^[0-9]* ([^)]*) T' /proc/$first/stat; do sleep 0.01; done
"$EXPORT" --db=h.db --wait=0 a.log b.log -o /dev/null; echo "status $?"
"$EXPORT" --db=h.db --wait=60 a.log b.log -o /dev/null & second=$!
sleep 0.3; kill -0 $second && echo waiting
kill -CONT $first; wait $first; echo "first $?"; wait $second; echo "second $?"
same h.db a.log b.log
)sh"),
                0, "status 1\nwaiting\nfirst 0\nsecond 0\n", "mirstat-export: h.db: database is locked\n");
}

TEST(History, CheckLeavesAHotJournalToTheNextRecordingRun) {
  // The check opens the history read-only: what a killed run left to roll
  // back stays as it is, and the check says so, until a recording run.
  expectOutcome(script(R"sh(
gen 0 2000 >a.log; gen 3000 2000 >b.log; gen 6000 3000 >c.log
"$EXPORT" --db=h.db a.log -o /dev/null
(MIRSTAT_KILL_AT=insert:300 "$KILLABLE" --db=h.db b.log c.log -o /dev/null; echo "killed $?") 2>/dev/null
test -s h.db-journal && cp h.db db.before && cp h.db-journal journal.before
"$CHECK" --db=h.db --today=2026-12-23; echo "status $?"
cmp h.db db.before && cmp h.db-journal journal.before && echo unchanged
"$EXPORT" --db=h.db -o /dev/null b.log
"$CHECK" --db=h.db --today=2026-12-23 >/dev/null; echo "status $?"
)sh"),
                0,
                "killed 137\nMIRSTAT UNKNOWN - h.db: an unfinished write (hot journal) waits to be rolled "
                "back; the next "
                "recording run does it\nstatus 3\nunchanged\nstatus 0\n",
                "");
}

TEST(History, CheckWaitsForARecordingRunNoLongerThanItsTimeout) {
  // mirstat-check reads the history that a recording run holds only once
  // it is committed; -t bounds the wait, after which the check is UNKNOWN.
  expectOutcome(script(R"sh(
gen 0 2000 >a.log; "$EXPORT" --db=h.db a.log -o /dev/null
gen 3000 2000 >b.log
MIRSTAT_STOP_AT=scan:1 "$KILLABLE" --db=h.db b.log -o /dev/null & first=$!
until grep -q '^[0-9]* ([^)]*) T' /proc/$first/stat; do sleep 0.01; done
"$CHECK" --db=h.db --today=2026-12-23 -t 1; echo "status $?"
"$CHECK" --db=h.db --today=2026-12-23 -t 60 >second.out & second=$!
sleep 0.3; kill -0 $second && echo waiting
kill -CONT $first; wait $first; echo "first $?"; wait $second; echo "second $?"
"$CHECK" --db=h.db --today=2026-12-23 | cmp - second.out && echo same
)sh"),
                0, "MIRSTAT UNKNOWN - h.db: database is locked\nstatus 3\nwaiting\nfirst 0\nsecond 0\nsame\n",
                "");
}

}  // namespace
