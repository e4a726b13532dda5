// End-to-end: mirstat-export's periods, ranges and top rows, its standard
// output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

const std::string kTryHelp = "Try 'mirstat-export --help' for more information.\n";

Outcome exportRun(const std::string& arguments) {
  return shell("cd \"$FIX\" && \"$EXPORT\" " + arguments + " >\"$OLDPWD/out\" 2>\"$OLDPWD/err\"");
}

// fixtures/yearend.log: 2026-12-27 to 2027-01-04 in both default forms,
// a line dated back, a 2026-02-29 (no date: undated) and a last line that
// records nothing.
TEST(Periods, DaysWeeksAndMonthsOverTheYearEnd) {
  expectOutcome(exportRun("-b day yearend.log"), 0,
                "period,area,size,msgs\n"
                "2026-12-27,RU.FIDO,100,1\n"
                "2026-12-28,RU.FIDO,200,2\n"
                "2026-12-31,FIDO.SYSOP,300,3\n"
                "2027-01-01,RU.FIDO,400,4\n"
                "2027-01-04,RU.FIDO,500,5\n"
                ",RU.FIDO,600,6\n",
                "");
  expectOutcome(exportRun("--by=month -t nodes yearend.log"), 0,
                "period,address,sent,received\n"
                "2026-12,1:103/705,0,500\n"
                "2026-12,2:5020/1234.0,1000,0\n"
                "2027-01,2:5020/1234.0,7,0\n",
                "");
  // 2027-01-01 to 03 belong to 2026's 53rd week. The week that the newest
  // recorded line, 2027-01-04 00:00:00, starts is estimated at the pace of
  // its first second.
  expectOutcome(
      exportRun("-b week -f json yearend.log"), 0,
      R"j({"echoes":[{"area":"FIDO.SYSOP","size":300,"msgs":3},{"area":"RU.FIDO","size":1800,"msgs":18}],)j"
      R"j("nodes":[{"address":"1:103/705","sent":0,"received":500},{"address":"2:5020/1234.0","sent":1007,"received":0}],)j"
      R"j("totals":{"echoes":{"size":2100,"msgs":21},"nodes":{"sent":1007,"received":500}},"by":"week","periods":[)j"
      R"j({"period":"2026-W52","echoes":[{"area":"RU.FIDO","size":100,"msgs":1}],"nodes":[],)j"
      R"j("totals":{"echoes":{"size":100,"msgs":1},"nodes":{"sent":0,"received":0}}},)j"
      R"j({"period":"2026-W53","echoes":[{"area":"FIDO.SYSOP","size":300,"msgs":3},{"area":"RU.FIDO","size":600,"msgs":6}],)j"
      R"j("nodes":[{"address":"1:103/705","sent":0,"received":500},{"address":"2:5020/1234.0","sent":1007,"received":0}],)j"
      R"j("totals":{"echoes":{"size":900,"msgs":9},"nodes":{"sent":1007,"received":500}}},)j"
      R"j({"period":"2027-W01","echoes":[{"area":"RU.FIDO","size":500,"msgs":5}],"nodes":[],)j"
      R"j("totals":{"echoes":{"size":500,"msgs":5},"nodes":{"sent":0,"received":0}},)j"
      R"j("estimate":{"echoes":{"size":302400000,"msgs":3024000},"nodes":{"sent":0,"received":0}}},)j"
      R"j({"period":null,"echoes":[{"area":"RU.FIDO","size":600,"msgs":6}],"nodes":[],)j"
      R"j("totals":{"echoes":{"size":600,"msgs":6},"nodes":{"sent":0,"received":0}}}],)j"
      R"j("logs":["yearend.log"],"lines":10,"recorded":9})j"
      "\n",
      "");
}

// Both ends of a range are included; YYYY-MM is a whole month; undated
// lines are left out; JSON lists the empty days from --since to --until;
// "lines" and "recorded" count the whole reading.
TEST(Periods, RangesAtThePeriodsEdges) {
  expectOutcome(exportRun("-b month --since 2026-12 --until 2026-12 yearend.log"), 0,
                "period,area,size,msgs\n2026-12,FIDO.SYSOP,300,3\n2026-12,RU.FIDO,300,3\n", "");
  expectOutcome(exportRun("--since=2027-01-04 yearend.log"), 0, "area,size,msgs\nRU.FIDO,500,5\n", "");
  expectOutcome(exportRun("--until=2026-12-27 -b day yearend.log"), 0,
                "period,area,size,msgs\n2026-12-27,RU.FIDO,100,1\n", "");
  expectOutcome(exportRun("-t nodes --since 2026-12-31 --until 2027-01-02 yearend.log"), 0,
                "address,sent,received\n", "");
  expectOutcome(
      exportRun("-b day -f json --since 2026-12-26 --until 2026-12-29 yearend.log"), 0,
      R"j({"echoes":[{"area":"RU.FIDO","size":300,"msgs":3}],"nodes":[{"address":"2:5020/1234.0","sent":1000,"received":0}],)j"
      R"j("totals":{"echoes":{"size":300,"msgs":3},"nodes":{"sent":1000,"received":0}},"by":"day","periods":[)j"
      R"j({"period":"2026-12-26","echoes":[],"nodes":[],"totals":{"echoes":{"size":0,"msgs":0},"nodes":{"sent":0,"received":0}}},)j"
      R"j({"period":"2026-12-27","echoes":[{"area":"RU.FIDO","size":100,"msgs":1}],"nodes":[],)j"
      R"j("totals":{"echoes":{"size":100,"msgs":1},"nodes":{"sent":0,"received":0}}},)j"
      R"j({"period":"2026-12-28","echoes":[{"area":"RU.FIDO","size":200,"msgs":2}],)j"
      R"j("nodes":[{"address":"2:5020/1234.0","sent":1000,"received":0}],)j"
      R"j("totals":{"echoes":{"size":200,"msgs":2},"nodes":{"sent":1000,"received":0}}},)j"
      R"j({"period":"2026-12-29","echoes":[],"nodes":[],"totals":{"echoes":{"size":0,"msgs":0},"nodes":{"sent":0,"received":0}}}],)j"
      R"j("logs":["yearend.log"],"lines":10,"recorded":9})j"
      "\n",
      "");
}

// The largest rows, in falling order; JSON sums what was cut, so that the
// rows and "others" add up to the totals.
TEST(Periods, TopRows) {
  expectOutcome(exportRun("-n 1 week.log week.log.1"), 0, "area,size,msgs\nRU.FIDO,3500,13\n", "");
  expectOutcome(exportRun("--top=2 -t nodes -b day week.log week.log.1"), 0,
                "period,address,sent,received\n"
                "2026-12-20,2:5020/1234.0,4096,2048\n"
                "2026-12-20,1:103/705,1000,0\n"
                "2026-12-21,2:5020/1234,10,0\n"
                "2026-12-21,1:103/705,0,7\n",
                "");
  expectOutcome(
      exportRun("-f json -n 1 week.log"), 0,
      R"j({"echoes":[{"area":"RU.FIDO","size":3456,"msgs":12}],"nodes":[{"address":"2:5020/1234.0","sent":4096,"received":2048}],)j"
      R"j("totals":{"echoes":{"size":5604,"msgs":15},"nodes":{"sent":5101,"received":2048}},)j"
      R"j("others":{"echoes":{"rows":2,"size":2148,"msgs":3},"nodes":{"rows":2,"sent":1005,"received":0}},)j"
      R"j("logs":["week.log"],"lines":10,"recorded":8})j"
      "\n",
      "");
}

// Two logs of the same days add up in the same periods; with --by=log each
// log named is a period of its own, also when named twice.
TEST(Periods, SeveralLogs) {
  expectOutcome(shell("printf '2026-12-28 08:00:00 RU.FIDO: toss - 10 msgs (1000 bytes)\\n"
                      "01.01.2027 08:00:00 XSU.NEWS: toss - 20 msgs (2000 bytes)\\n' | gzip >b.gz &&"
                      " \"$EXPORT\" -b week \"$FIX/yearend.log\" b.gz >out 2>err"),
                0,
                "period,area,size,msgs\n"
                "2026-W52,RU.FIDO,100,1\n"
                "2026-W53,FIDO.SYSOP,300,3\n"
                "2026-W53,RU.FIDO,1600,16\n"
                "2026-W53,XSU.NEWS,2000,20\n"
                "2027-W01,RU.FIDO,500,5\n"
                ",RU.FIDO,600,6\n",
                "");
  expectOutcome(exportRun("-b log -t nodes week.log week.log.1 week.log"), 0,
                "period,address,sent,received\n"
                "week.log,,5,0\n"
                "week.log,1:103/705,1000,0\n"
                "week.log,2:5020/1234.0,4096,2048\n"
                "week.log.1,1:103/705,0,7\n"
                "week.log.1,2:5020/1234,10,0\n"
                "week.log,,5,0\n"
                "week.log,1:103/705,1000,0\n"
                "week.log,2:5020/1234.0,4096,2048\n",
                "");
  // A log without traffic in the range is still its period; standard input
  // is named "-".
  expectOutcome(exportRun("-b log -f json --since 2026-12-21 week.log - <week.log.1 |"
                          " jq -c '[.periods[] | [.period, (.echoes | length), .totals.nodes.sent]]'"),
                0, "[[\"week.log\",0,0],[\"-\",2,10]]\n", "");
}

// The local date of the time zone in TZ: 26 hours apart, UTC+14 and UTC-12
// never share a date.
TEST(Periods, TodayAndYesterdayInTheLocalTimeZone) {
  expectOutcome(shell("east=$(TZ=EAST-14 date +%F) && west=$(TZ=WEST+12 date +%F) &&"
                      " before=$(TZ=WEST+12 date -d yesterday +%F) &&"
                      " printf \"$east 10:00:00 EAST: toss - 1 msgs (1 bytes)\\n"
                      "$west 10:00:00 WEST: toss - 2 msgs (2 bytes)\\n"
                      "$before 10:00:00 BEFORE: toss - 3 msgs (3 bytes)\\n\" >log &&"
                      " TZ=EAST-14 \"$EXPORT\" --since today --until today log >out 2>err &&"
                      " TZ=WEST+12 \"$EXPORT\" --since=today log >>out 2>>err &&"
                      " TZ=WEST+12 \"$EXPORT\" --since=yesterday --until=yesterday log >>out 2>>err"),
                0,
                "area,size,msgs\nEAST,1,1\n"
                "area,size,msgs\nEAST,1,1\nWEST,2,2\n"
                "area,size,msgs\nBEFORE,3,3\n",
                "");
}

// Another way of writing the date; a pattern reads it alone. (The blanks
// before a line are skipped, so %e reads a blank only inside the field.)
// With a pattern the body starts after the date as it reads, a blank, the
// time and a blank: 21 bytes here, 19 in the man page's example, 18 where
// the %e that starts a pattern reads a lone digit; by period and without.
TEST(Periods, DateFormat) {
  expectOutcome(shell("printf 'Dec 28 2026 10:00:00 RU.FIDO: toss - 1 msgs (1 bytes)\\n"
                      "jan  1 2027 10:00:00 RU.FIDO: toss - 2 msgs (2 bytes)\\n"
                      "2027-01-02 10:00:00 RU.FIDO: toss - 4 msgs (4 bytes)\\n' >log &&"
                      " \"$EXPORT\" -b month --date-format='%b %e %Y' log >out 2>err"),
                0, "period,area,size,msgs\n2026-12,RU.FIDO,1,1\n2027-01,RU.FIDO,2,2\n,U.FIDO,4,4\n", "");
  const std::string log =
      "printf '28 Dec 26 10:00:00 RU.FIDO: toss - 12 msgs (3456 bytes)\\n"
      "8 Dec 26 10:00:00 RU.FIDO: toss - 1 msgs (10 bytes)\\n"
      " 9 Dec 26 10:00:00 [01] Sent to 2:5020/1234 - 20 bytes\\n' >log && ";
  expectOutcome(shell(log + "\"$EXPORT\" --date-format='%d %b %y' log >out 2>err"), 0,
                "area,size,msgs\nRU.FIDO,3456,12\nU.FIDO,10,1\n", "");
  expectOutcome(shell(log + "\"$EXPORT\" --date-format='%e %b %y' -t nodes log >out 2>err"), 0,
                "address,sent,received\n2:5020/1234,20,0\n", "");
  expectOutcome(shell(log + "\"$EXPORT\" --date-format='%e %b %y' -b day log >out 2>err"), 0,
                "period,area,size,msgs\n2026-12-08,RU.FIDO,10,1\n2026-12-28,RU.FIDO,3456,12\n", "");
}

// fixtures/hours.log: 2026-12-20 13:59:59 to 2026-12-21 02:59:59 in both
// default forms, a line whose date reads and time does not, and one
// without a date. By the hour, each in its hour of the log's clock, both
// last as undated; by hour of day, 24 hours in all. An hour of --since
// starts the range, one of --until ends it.
TEST(Periods, Hours) {
  expectOutcome(exportRun("-b hour hours.log"), 0,
                "period,area,size,msgs\n"
                "2026-12-20T13,RU.FIDO,100,1\n"
                "2026-12-20T14,RU.FIDO,200,2\n"
                "2026-12-21T02,RU.FIDO,400,4\n"
                ",FIDO.SYSOP,2400,24\n",
                "");
  expectOutcome(exportRun("-b hour-of-day -t nodes hours.log"), 0,
                "period,address,sent,received\n02,1:103/705,0,500\n14,2:5020/1,30,0\n", "");
  // The untimed line of 2026-12-20 is not known to lie after 14:00.
  expectOutcome(exportRun("-b day --since 2026-12-20T14 --until=2026-12-21 hours.log"), 0,
                "period,area,size,msgs\n2026-12-20,RU.FIDO,200,2\n2026-12-21,RU.FIDO,400,4\n", "");
  expectOutcome(
      exportRun("-b hour -f json --since=2026-12-20T14 --until=2026-12-20T16 hours.log"), 0,
      R"j({"echoes":[{"area":"RU.FIDO","size":200,"msgs":2}],"nodes":[{"address":"2:5020/1","sent":30,"received":0}],)j"
      R"j("totals":{"echoes":{"size":200,"msgs":2},"nodes":{"sent":30,"received":0}},"by":"hour","periods":[)j"
      R"j({"period":"2026-12-20T14","echoes":[{"area":"RU.FIDO","size":200,"msgs":2}],"nodes":[{"address":"2:5020/1","sent":30,"received":0}],)j"
      R"j("totals":{"echoes":{"size":200,"msgs":2},"nodes":{"sent":30,"received":0}}},)j"
      R"j({"period":"2026-12-20T15","echoes":[],"nodes":[],"totals":{"echoes":{"size":0,"msgs":0},"nodes":{"sent":0,"received":0}}},)j"
      R"j({"period":"2026-12-20T16","echoes":[],"nodes":[],"totals":{"echoes":{"size":0,"msgs":0},"nodes":{"sent":0,"received":0}}}],)j"
      R"j("logs":["hours.log"],"lines":7,"recorded":7})j"
      "\n",
      "");
  std::string periods;
  const std::string empty =
      R"j("echoes":[],"nodes":[],"totals":{"echoes":{"size":0,"msgs":0},"nodes":{"sent":0,"received":0}}})j";
  for (int hour = 0; hour < 24; ++hour) {
    periods += std::string(hour > 0 ? "," : "") + "{\"period\":\"" + char('0' + hour / 10) +
               char('0' + hour % 10) + "\",";
    if (hour == 13) {
      periods +=
          R"j("echoes":[{"area":"RU.FIDO","size":100,"msgs":1}],"nodes":[],"totals":{"echoes":{"size":100,"msgs":1},"nodes":{"sent":0,"received":0}}})j";
    } else {
      periods += empty;
    }
  }
  expectOutcome(
      exportRun("-b hour-of-day -f json --until=2026-12-20T13 hours.log"), 0,
      R"j({"echoes":[{"area":"RU.FIDO","size":100,"msgs":1}],"nodes":[],)j"
      R"j("totals":{"echoes":{"size":100,"msgs":1},"nodes":{"sent":0,"received":0}},"by":"hour-of-day","periods":[)j" +
          periods + R"j(],"logs":["hours.log"],"lines":7,"recorded":7})j" + "\n",
      "");
  // The history keeps hours: by the hour and by the hour of the day it
  // writes what the logs give, pieces recorded over several runs. Once
  // each key's hours are folded away, it says from which day it has them,
  // and the text's hours of the day, all keys together, stay.
  expectOutcome(shell(R"sh({
head -n 3 "$FIX/hours.log" >part.log
"$EXPORT" --db=h.db part.log -o /dev/null
cp "$FIX/hours.log" part.log
for by in hour hour-of-day; do
  "$EXPORT" --db=h.db -f json -b $by part.log | sed 's/,"logs".*//' >db.out
  "$EXPORT" -f json -b $by "$FIX/hours.log" | sed 's/,"logs".*//' >logs.out
  cmp db.out logs.out && echo "same by $by"
done
"$EXPORT" --db=h.db -f text >text.before
"$EXPORT" --db=h.db --keep-hours=0 -b hour; echo "status $?"
"$EXPORT" --db=h.db -b hour-of-day --since=2026-12-22; echo "status $?"
"$EXPORT" --db=h.db -f text >text.after
cmp text.before text.after && echo "same text"
} >out 2>err)sh"),
                0,
                "same by hour\nsame by hour-of-day\nstatus 1\nperiod,area,size,msgs\nstatus 0\nsame text\n",
                "mirstat-export: h.db: the history keeps each key's hours from 2026-12-22 on: give "
                "--since=2026-12-22 or "
                "later for --by=hour, --by=hour-of-day or an hour in --since or --until\n");
}

TEST(Periods, UsageErrors) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"-b year week.log", "invalid period 'year': use hour, hour-of-day, day, week, month or log"},
      {"--by=Day week.log", "invalid period 'Day': use hour, hour-of-day, day, week, month or log"},
      {"--since=2026-02-29 week.log",
       "invalid date '2026-02-29' for --since: use YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM, today or yesterday"},
      {"--until 22.12.2026 week.log",
       "invalid date '22.12.2026' for --until: use YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM, today or yesterday"},
      {"--since 2026-12-22 --until 2026-12-21 week.log", "--since 2026-12-22 is after --until 2026-12-21"},
      {"--until 2026-11 --since 2026-12 week.log", "--since 2026-12-01 is after --until 2026-11-30"},
      {"--since=2026-12-20T25 week.log",
       "invalid date '2026-12-20T25' for --since: use YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM, today or "
       "yesterday"},
      {"--since=2026-12-20T15 --until=2026-12-20T14 -b hour week.log",
       "--since 2026-12-20T15 is after --until 2026-12-20T14"},
      {"-n 0 week.log", "invalid count '0' for --top: use a whole number from 1 up"},
      {"--top=-3 week.log", "invalid count '-3' for --top: use a whole number from 1 up"},
      {"--top=ten week.log", "invalid count 'ten' for --top: use a whole number from 1 up"},
      {"--date-format=%d.%m week.log", "invalid date format '%d.%m': it has no year (%Y or %y)"},
      {"--date-format=%F week.log", "invalid date format '%F': '%F' is not one of %Y %y %m %d %e %b %? %%"},
      {"-b day", "no LOG given"},
  };
  for (const auto& c : cases) {
    expectOutcome(exportRun(c.arguments), 2, "",
                  std::string("mirstat-export: ") + c.message + "\n" + kTryHelp);
  }
  expectOutcome(exportRun("--since week.log"), 2, "",
                "mirstat-export: invalid date 'week.log' for --since: use YYYY-MM-DD, YYYY-MM-DDTHH, "
                "YYYY-MM, today or yesterday\n" +
                    kTryHelp);
}

// A log that fails ends the run as without periods: nothing written.
TEST(Periods, LogThatFails) {
  expectOutcome(exportRun("-b day -f json week.log nosuch.log"), 1, "",
                "mirstat-export: nosuch.log: No such file or directory\n");
  expectOutcome(shell("gzip -c \"$FIX/week.log\" | head -c 60 >w.gz && \"$EXPORT\" -b log w.gz >out 2>err"),
                1, "", "mirstat-export: w.gz: unexpected end of compressed data\n");
}

}  // namespace
