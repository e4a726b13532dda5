#include "model/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "days/testing.h"
#include "lists/parse.h"

namespace mirstat {
namespace {

std::string toss(const std::string& day, const std::string& area, int bytes) {
  return day + " 10:00:00 " + area + ": toss - 1 msgs (" + std::to_string(bytes) + " bytes)\n";
}

std::string sent(const std::string& day, const std::string& node, int bytes) {
  return day + " 10:00:00 [01] Sent to " + node + " - " + std::to_string(bytes) + " bytes\n";
}

Selection range(PeriodKind by, Day since, Day until) {
  Selection selection;
  selection.by = by;
  selection.hasSince = since != 0;
  selection.since = since;
  selection.hasUntil = until != 0;
  selection.until = until;
  return selection;
}

// A report of `log`, scanned with its days, which `traffic` keeps.
void reportOf(const std::string& log, const Selection& selection, ReportKind kind, DailyTraffic& traffic,
              Report* report) {
  ASSERT_TRUE(scanDays(log, traffic));
  buildReport(traffic, {}, {}, selection, kind, ReportSource(), nullptr, report);
}

// "AREA size/msgs, ..; others K size" of a period or the whole.
std::string areasOf(const PeriodTables& tables) {
  std::string text;
  for (const EchoRow& row : tables.echoes)
    text += std::string(row.area) + " " + std::to_string(row.size) + "/" + std::to_string(row.msgs) + ", ";
  text += "others " + std::to_string(tables.echoOthers.rows) + " " + std::to_string(tables.echoOthers.size);
  return text;
}

struct PeriodsCase {
  const char* what;
  ReportKind kind;
  Selection selection;
  std::string log;
  PeriodKind by;     // the periods taken
  PeriodKind asked;  // what --by or the default asked
};

// Which periods each kind takes: --by as given for data; the default by
// the span for text and page; the text stopping at months past 400, the
// page going on to longer ones.
TEST(ReportModel, PeriodsChosen) {
  const std::string twoDays = toss("2026-12-20", "A", 1) + toss("2026-12-21", "A", 1);
  const std::string threeMonths = toss("2026-10-01", "A", 1) + toss("2026-12-31", "A", 1);
  const std::string twoYears = toss("2025-01-01", "A", 1) + toss("2026-12-31", "A", 1);
  const std::string tenYears = toss("2017-01-01", "A", 1) + toss("2026-12-31", "A", 1);
  const std::string undated = "no date at all .... AREA: toss - 1 msgs (5 bytes)\n";
  const Day first = dayOf(1, 1, 1), last = dayOf(9999, 12, 31);
  const PeriodsCase cases[] = {
      {"data keeps no --by", ReportKind::kData, Selection(), twoYears, PeriodKind::kNone, PeriodKind::kNone},
      {"data keeps --by=day", ReportKind::kData, range(PeriodKind::kDay, 0, 0), tenYears, PeriodKind::kDay,
       PeriodKind::kDay},
      {"text, short span", ReportKind::kText, Selection(), twoDays, PeriodKind::kDay, PeriodKind::kDay},
      {"text, long span", ReportKind::kText, Selection(), threeMonths, PeriodKind::kWeek, PeriodKind::kWeek},
      {"text, no dates", ReportKind::kText, Selection(), undated, PeriodKind::kDay, PeriodKind::kDay},
      {"text, days past 400", ReportKind::kText, range(PeriodKind::kDay, 0, 0), twoYears, PeriodKind::kWeek,
       PeriodKind::kDay},
      {"text, weeks past 400", ReportKind::kText, range(PeriodKind::kWeek, 0, 0), tenYears,
       PeriodKind::kMonth, PeriodKind::kWeek},
      // Past 400 months the text goes on to years, decades and centuries.
      {"text, the range's span", ReportKind::kText, range(PeriodKind::kNone, first, last), twoDays,
       PeriodKind::kCentury, PeriodKind::kWeek},
      {"text, months 1971 to 2026", ReportKind::kText,
       range(PeriodKind::kMonth, dayOf(1971, 1, 1), dayOf(2026, 12, 31)), twoDays, PeriodKind::kYear,
       PeriodKind::kMonth},
      {"page, short span", ReportKind::kPage, Selection(), twoDays, PeriodKind::kDay, PeriodKind::kDay},
      {"page, no dates", ReportKind::kPage, Selection(), undated, PeriodKind::kNone, PeriodKind::kNone},
      {"page, days past 400", ReportKind::kPage, range(PeriodKind::kDay, 0, 0), twoYears, PeriodKind::kWeek,
       PeriodKind::kDay},
      // The page's default follows the traffic's span, and its fit the range.
      {"page, the traffic's span", ReportKind::kPage, range(PeriodKind::kNone, first, last), twoDays,
       PeriodKind::kCentury, PeriodKind::kDay},
      {"page, years 1 to 9999 by month", ReportKind::kPage, range(PeriodKind::kMonth, first, last), twoDays,
       PeriodKind::kCentury, PeriodKind::kMonth},
      {"--by=log", ReportKind::kText, range(PeriodKind::kLog, 0, 0), twoDays, PeriodKind::kLog,
       PeriodKind::kLog},
  };
  for (const PeriodsCase& c : cases) {
    SCOPED_TRACE(c.what);
    DailyTraffic traffic;
    Report report;
    reportOf(c.log, c.selection, c.kind, traffic, &report);
    EXPECT_EQ(periodKindName(c.by), periodKindName(report.by));
    EXPECT_EQ(periodKindName(c.asked), periodKindName(report.asked));
  }
}

// --by=hour fits as days do: days past 400 hours, then weeks past 400
// days; the hours of the day sum all keys over the range, from logs only.
TEST(ReportModel, Hours) {
  const std::string twoDays =
      toss("2026-12-20", "A", 1) + toss("2026-12-21", "A", 2) + sent("2026-12-21", "2:5020/1", 4);
  const std::string threeMonths = toss("2026-10-01", "A", 1) + toss("2026-12-31", "A", 1);
  const std::string twoYears = toss("2025-01-01", "A", 1) + toss("2026-12-31", "A", 1);
  const struct {
    const char* what;
    ReportKind kind;
    std::string log;
    PeriodKind by;
  } cases[] = {
      {"text, 25 hours", ReportKind::kText, twoDays, PeriodKind::kHour},
      {"text, three months", ReportKind::kText, threeMonths, PeriodKind::kDay},
      {"text, two years", ReportKind::kText, twoYears, PeriodKind::kWeek},
      {"page, 25 hours", ReportKind::kPage, twoDays, PeriodKind::kHour},
      {"page, three months", ReportKind::kPage, threeMonths, PeriodKind::kDay},
      {"page, two years", ReportKind::kPage, twoYears, PeriodKind::kWeek},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DailyTraffic traffic;
    ASSERT_TRUE(scanDays(c.log, traffic, DateFormat(), &hourStamping));
    Selection selection;
    selection.by = PeriodKind::kHour;
    Report report;
    buildReport(traffic, {}, {}, selection, c.kind, ReportSource(), nullptr, &report);
    EXPECT_EQ(periodKindName(c.by), periodKindName(report.by));
    EXPECT_EQ("hour", periodKindName(report.asked));
  }
  for (const bool history : {false, true}) {
    DailyTraffic traffic;
    ASSERT_TRUE(scanDays(twoDays, traffic));
    ReportSource source;
    if (history) source.database = "h.db";
    Report report;
    buildReport(traffic, {}, {}, range(PeriodKind::kNone, dayOf(2026, 12, 21), 0), ReportKind::kText, source,
                nullptr, &report);
    EXPECT_TRUE(report.hasHours);
    if (history) continue;
    for (size_t h = 0; h < 24; ++h) {
      const HourAmounts& hour = report.hours[h];
      EXPECT_EQ(h == 10 ? 2 : 0, hour.size) << h;
      EXPECT_EQ(h == 10 ? 1 : 0, hour.msgs) << h;
      EXPECT_EQ(h == 10 ? 4 : 0, hour.sent) << h;
      EXPECT_EQ(0, hour.received) << h;
    }
  }
}

// How many bars the page's periods would have been: 9999 years of months.
TEST(ReportModel, PageSaysWhatItAsked) {
  DailyTraffic traffic;
  Report report;
  reportOf(toss("2026-12-20", "A", 1), range(PeriodKind::kMonth, dayOf(1, 1, 1), dayOf(9999, 12, 31)),
           ReportKind::kPage, traffic, &report);
  EXPECT_EQ(size_t{9999} * 12, report.askedPeriods);
  EXPECT_EQ(size_t{100}, periodCount(report));
}

// The whole as each kind has it: the text ranks and cuts it, the page
// ranks it and keeps every row, data cuts the whole and every period and
// otherwise keeps table order.
TEST(ReportModel, TopAndOthers) {
  const std::string log = toss("2026-12-20", "A.SMALL", 10) + toss("2026-12-20", "M.BIG", 300) +
                          toss("2026-12-21", "Z.MID", 200) + toss("2026-12-21", "A.SMALL", 10);
  Selection top2;
  top2.top = 2;
  struct Case {
    ReportKind kind;
    Selection selection;
    std::string whole;
  } cases[] = {
      {ReportKind::kText, top2, "M.BIG 300/1, Z.MID 200/1, others 1 20"},
      {ReportKind::kPage, top2, "M.BIG 300/1, Z.MID 200/1, A.SMALL 20/2, others 0 0"},
      {ReportKind::kData, top2, "M.BIG 300/1, Z.MID 200/1, others 1 20"},
      {ReportKind::kMetrics, top2, "M.BIG 300/1, Z.MID 200/1, others 1 20"},
      {ReportKind::kData, range(PeriodKind::kNone, dayOf(2026, 12, 20), 0),
       "A.SMALL 20/2, M.BIG 300/1, Z.MID 200/1, others 0 0"},
  };
  for (const Case& c : cases) {
    DailyTraffic traffic;
    Report report;
    reportOf(log, c.selection, c.kind, traffic, &report);
    EXPECT_FALSE(report.asTables);
    EXPECT_EQ(c.whole, areasOf(report.whole));
  }
  DailyTraffic traffic;
  Report report;
  reportOf(log, Selection(), ReportKind::kText, traffic, &report);
  EXPECT_EQ(kTextTop, report.top);
  EXPECT_EQ(uint64_t{3}, report.headline.areaCount);

  // Data by day: each period cut by --top on its own; CSV's rows are the
  // periods' alone.
  Selection byDay = range(PeriodKind::kDay, 0, 0);
  byDay.top = 1;
  for (ReportKind kind : {ReportKind::kData, ReportKind::kRows}) {
    DailyTraffic days;
    Report data;
    reportOf(log, byDay, kind, days, &data);
    EXPECT_EQ(kind == ReportKind::kRows, data.whole.echoes.empty());
    ASSERT_EQ(size_t{2}, periodCount(data));
    PeriodTables room;
    EXPECT_EQ("M.BIG 300/1, others 1 10", areasOf(pullPeriod(data, 0, &room)));
    EXPECT_EQ("Z.MID 200/1, others 1 10", areasOf(pullPeriod(data, 1, &room)));
  }
}

// The metrics: kMetricsTop keys unless told, every key for SIZE_MAX; the
// totals and the keys counted over every line, undated ones included; the
// newest day from the stamped sums or, without them, from the day given
// beside the tables (a history's), and none when nothing is dated.
TEST(ReportModel, Metrics) {
  std::string log =
      "Mon Dec 21 10:00:02 AREA.UNDATED: toss - 1 msgs (5 bytes)\n" + sent("2026-12-19", "1:1/1", 7);
  for (int i = 1; i <= 11; ++i)
    log += toss(i % 2 == 0 ? "2026-12-21" : "2026-12-20", "A" + std::to_string(i), i);
  Selection everyKey;
  everyKey.top = SIZE_MAX;
  for (const Selection& selection : {Selection(), everyKey}) {
    DailyTraffic traffic;
    Report report;
    reportOf(log, selection, ReportKind::kMetrics, traffic, &report);
    EXPECT_EQ(selection.top == 0 ? kMetricsTop : SIZE_MAX, report.top);
    EXPECT_EQ(selection.top == 0 ? kMetricsTop : 12, report.whole.echoes.size());
    EXPECT_EQ("A11 11/1", areasOf(report.whole).substr(0, 8));
    EXPECT_EQ(71, report.headline.echoes.size);
    EXPECT_EQ(12, report.headline.echoes.msgs);
    EXPECT_EQ(7, report.headline.nodes.sent);
    EXPECT_EQ(uint64_t{12}, report.headline.areaCount);
    EXPECT_EQ(uint64_t{1}, report.headline.nodeCount);
    EXPECT_TRUE(report.newestDated);
    EXPECT_EQ(dayOf(2026, 12, 21), report.newest);
    EXPECT_EQ(size_t{0}, periodCount(report));
  }
  DailyTraffic held;
  addEchoTraffic(held.echoes, "A", 1, 10);
  Report report;
  buildReport(held, {}, {}, Selection(), ReportKind::kMetrics, ReportSource(), nullptr, &report);
  EXPECT_FALSE(report.newestDated);
  held.newestStamp = stampOfDay(dayOf(2027, 1, 3));
  buildReport(held, {}, {}, Selection(), ReportKind::kMetrics, ReportSource(), nullptr, &report);
  EXPECT_TRUE(report.newestDated);
  EXPECT_EQ(dayOf(2027, 1, 3), report.newest);
  EXPECT_EQ("A 10/1, others 0 0", areasOf(report.whole));
}

// Without --by, a range or --top, data is the tables as they stand.
TEST(ReportModel, DataAsTables) {
  DailyTraffic traffic;
  Report report;
  reportOf(toss("2026-12-20", "A", 1), Selection(), ReportKind::kData, traffic, &report);
  EXPECT_TRUE(report.asTables);
  EXPECT_EQ(&traffic, report.traffic);
  EXPECT_EQ(size_t{0}, periodCount(report));
}

// The last period with traffic against the one before, past empty periods
// at the end of the range; a week not over against the same days of the
// week before; the quiet keys with their last day.
TEST(ReportModel, LastAgainstBeforeLast) {
  const std::string log = toss("2026-12-14", "GONE", 50) + toss("2026-12-15", "STAYS", 10) +
                          toss("2026-12-17", "STAYS", 99) + toss("2026-12-21", "STAYS", 30) +
                          sent("2026-12-15", "1:1/1", 5);
  {
    DailyTraffic traffic;
    Report report;
    reportOf(log, range(PeriodKind::kDay, 0, dayOf(2026, 12, 25)), ReportKind::kText, traffic, &report);
    const Changes& changes = report.changes;
    ASSERT_EQ(ChangesOutcome::kNothingBefore, changes.outcome);
    EXPECT_EQ("2026-12-21", changes.last);
    EXPECT_EQ("2026-12-20", changes.before);
  }
  DailyTraffic traffic;
  Report report;
  reportOf(log, range(PeriodKind::kWeek, 0, 0), ReportKind::kPage, traffic, &report);
  const Changes& changes = report.changes;
  ASSERT_EQ(ChangesOutcome::kCompared, changes.outcome);
  EXPECT_EQ("2026-W52", changes.last);
  EXPECT_EQ("2026-W51", changes.before);
  EXPECT_TRUE(changes.partial);  // the newest line is on the Monday
  EXPECT_EQ(dayOf(2026, 12, 14), changes.beforeFirst);
  EXPECT_EQ(dayOf(2026, 12, 14), changes.beforeLast);
  ASSERT_EQ(size_t{1}, changes.echoes.changed.size());
  EXPECT_EQ("STAYS", changes.echoes.changed[0].key);
  EXPECT_TRUE(changes.echoes.changed[0].isNew);  // not on the Monday before
  ASSERT_EQ(size_t{1}, changes.echoes.quiet.size());
  EXPECT_EQ("GONE", changes.echoes.quiet[0].key);
  EXPECT_EQ(dayOf(2026, 12, 14), changes.echoes.quiet[0].lastDay);
  EXPECT_EQ(uint64_t{1}, report.headline.quietCount);
}

// "KEY DIFFERENCE, ..; others K BEFORE LAST DIFFERENCE" of what changed,
// and "KEY BEFORE, ..; others K BEFORE" of the silent keys.
std::string changedOf(const TableChanges& table) {
  std::string text;
  for (const KeyChange& change : table.changed)
    text += std::string(change.key) + " " + std::to_string(change.difference) + ", ";
  const ChangedOthers& others = table.changedOthers;
  return text + "others " + std::to_string(others.rows) + " " + std::to_string(others.before) + " " +
         std::to_string(others.last) + " " + std::to_string(others.difference);
}

std::string quietOf(const TableChanges& table) {
  std::string text;
  for (const QuietKey& key : table.quiet)
    text += std::string(key.key) + " " + std::to_string(key.before) + ", ";
  return text + "others " + std::to_string(table.quietOthers.rows) + " " +
         std::to_string(table.quietOthers.before);
}

// The text's lists of what changed keep the --top largest rises and falls
// in their order (an unchanged key is neither) and the --top first silent
// keys, the rest summed; the page keeps every row.
TEST(ReportModel, WhatChangedCutForTheText) {
  std::string log;
  const struct {
    const char* area;
    int before, last;  // 0: no row that day
  } areas[] = {{"R1", 10, 110}, {"R2", 10, 60}, {"R3", 10, 30},   {"F1", 200, 20},
               {"F2", 100, 40}, {"F3", 50, 40}, {"SAME", 30, 30}, {"NEW", 0, 70},
               {"Q1", 90, 0},   {"Q2", 50, 0},  {"Q3", 5, 0}};
  for (const auto& area : areas) {
    if (area.before != 0) log += toss("2026-12-20", area.area, area.before);
    if (area.last != 0) log += toss("2026-12-21", area.area, area.last);
  }
  log += sent("2026-12-20", "1:1/1", 9) + sent("2026-12-20", "1:1/2", 8) + sent("2026-12-21", "1:1/3", 1);
  Selection top = range(PeriodKind::kDay, 0, 0);
  top.top = 2;
  DailyTraffic traffic;
  Report text;
  reportOf(log, top, ReportKind::kText, traffic, &text);
  ASSERT_EQ(ChangesOutcome::kCompared, text.changes.outcome);
  EXPECT_EQ("F1 -180, R1 100, NEW 70, F2 -60, others 4 100 160 60", changedOf(text.changes.echoes));
  EXPECT_EQ("Q1 90, Q2 50, others 1 5", quietOf(text.changes.echoes));
  EXPECT_EQ("1:1/3 1, others 0 0 0 0", changedOf(text.changes.nodes));
  EXPECT_EQ("1:1/1 9, 1:1/2 8, others 0 0", quietOf(text.changes.nodes));
  EXPECT_EQ(uint64_t{5}, text.headline.quietCount);  // the cut ones too
  top.top = 1;
  DailyTraffic again;
  reportOf(log, top, ReportKind::kText, again, &text);
  EXPECT_EQ("F1 -180, R1 100, others 6 200 270 70", changedOf(text.changes.echoes));
  EXPECT_EQ("1:1/1 9, others 1 8", quietOf(text.changes.nodes));

  DailyTraffic whole;
  Report page;
  reportOf(log, top, ReportKind::kPage, whole, &page);
  EXPECT_EQ("F1 -180, R1 100, NEW 70, F2 -60, R2 50, R3 20, F3 -10, SAME 0, others 0 0 0 0",
            changedOf(page.changes.echoes));
  EXPECT_EQ("Q1 90, Q2 50, Q3 5, others 0 0", quietOf(page.changes.echoes));
}

// The text's headline: its span reaches the range's ends; the page's is
// the traffic's.
TEST(ReportModel, Headline) {
  const std::string log = toss("2026-12-20", "A", 100) + toss("2026-12-21", "B", 50) +
                          sent("2026-12-21", "1:1/1", 7) +
                          "no date at all .... AREA: toss - 1 msgs (5 bytes)\n";
  const Selection ranged = range(PeriodKind::kNone, dayOf(2026, 12, 1), dayOf(2026, 12, 31));
  DailyTraffic traffic;
  Report text;
  reportOf(log, ranged, ReportKind::kText, traffic, &text);
  EXPECT_TRUE(text.headline.dated);
  EXPECT_EQ(dayOf(2026, 12, 1), text.headline.first);
  EXPECT_EQ(dayOf(2026, 12, 31), text.headline.last);
  EXPECT_EQ(150, text.headline.echoes.size);  // the undated line is out of the range
  EXPECT_EQ(7, text.headline.nodes.sent);
  EXPECT_EQ(uint64_t{2}, text.headline.areaCount);
  EXPECT_EQ(uint64_t{1}, text.headline.nodeCount);

  DailyTraffic again;
  Report page;
  reportOf(log, ranged, ReportKind::kPage, again, &page);
  EXPECT_EQ(dayOf(2026, 12, 20), page.headline.first);
  EXPECT_EQ(dayOf(2026, 12, 21), page.headline.last);
}

// Periods are pulled one at a time: a report of every day of the years 1
// to 9999 hands out any of them, each built when asked for.
TEST(ReportModel, PeriodsPulled) {
  DailyTraffic traffic;
  Report report;
  reportOf(toss("2026-12-20", "A", 1), range(PeriodKind::kDay, dayOf(1, 1, 1), dayOf(9999, 12, 31)),
           ReportKind::kData, traffic, &report);
  ASSERT_EQ(size_t(dayOf(9999, 12, 31) - dayOf(1, 1, 1) + 1), periodCount(report));
  PeriodTables room;
  EXPECT_EQ("9999-12-31", pullPeriod(report, periodCount(report) - 1, &room).name);
  const size_t busy = size_t(dayOf(2026, 12, 20) - dayOf(1, 1, 1));
  EXPECT_EQ("A 1/1, others 0 0", areasOf(pullPeriod(report, busy, &room)));
  EXPECT_FALSE(hasTraffic(pullPeriod(report, busy + 1, &room)));
}

// "NAME sent/received nodes; .." of networks' rows.
std::string networksOf(const std::vector<NetworkRow>& rows) {
  std::string text;
  for (const NetworkRow& row : rows) {
    text += (text.empty() ? "" : "; ") + row.name + " " + std::to_string(row.sent) + "/" +
            std::to_string(row.received) + " " + std::to_string(row.nodes);
  }
  return text;
}

std::string received(const std::string& day, const std::string& node, int bytes) {
  return day + " 10:00:00 [02] [Inbound] (" + std::to_string(bytes) + " bytes from " + node + ") a.pkt\n";
}

// Zones and nets from the addresses, regions from the nodelist; a point
// under its boss node; what the lists reveal of the newest day.
TEST(ReportModel, NetworksAndLists) {
  const std::string log = sent("2026-12-20", "2:5020/1", 100) + sent("2026-12-20", "2:5020/2.7", 50) +
                          sent("2026-12-21", "2:5030/1", 300) + received("2026-12-21", "1:103/705", 40) +
                          sent("2026-12-21", "2:463/68", 10) + sent("2026-12-21", "2:5020/2", 5) +
                          sent("2026-12-21", "2:5020/9", 1) + toss("2026-12-21", "RU.NEW", 7) +
                          toss("2026-12-20", "RU.OLD", 7) + toss("2026-12-21", "RU.FIDO", 7);
  Lists lists;
  lists.nodelists.lists.emplace_back();
  parseNodelist(
      "Zone,1,Z,Z,Z,-Unpublished-,300\r\nHost,103,N,N,N,-Unpublished-,300\r\n,705,A,B,C,-,300\r\n"
      "Zone,2,Z,Z,Z,-Unpublished-,300\r\nRegion,50,R,R,R,-,300\r\nHost,5020,N,N,N,-,300\r\n"
      ",1,One,Moscow,Ivan_Petrov,-,300\r\nDown,2,Two,Moscow,Anna,-,300\r\nHost,5030,N,N,N,-,300\r\n"
      ",1,P,P,P,-,300\r\nRegion,46,R,R,R,-,300\r\nHost,463,N,N,N,-,300\r\n,68,K,K,K,-,300\r\n",
      &lists.nodelists.lists.back());
  lists.echolists.lists.emplace_back();
  parseEchoList("RU.FIDO Talk\r\n", &lists.echolists.lists.back());

  Selection top2;
  top2.top = 2;
  for (ReportKind kind : {ReportKind::kText, ReportKind::kPage}) {
    SCOPED_TRACE(static_cast<int>(kind));
    DailyTraffic traffic;
    Report report;
    ASSERT_TRUE(scanDays(log, traffic));
    buildReport(traffic, {}, {}, top2, kind, ReportSource(), &lists, &report);
    const Networks& networks = report.networks;
    EXPECT_EQ("1 0/40 1; 2 466/0 6", networksOf(networks.zones));
    EXPECT_EQ("2:5030 300/0 1; 2:5020 156/0 4", networksOf(networks.nets));
    EXPECT_EQ(uint64_t{2}, networks.otherNets);
    EXPECT_EQ("others 10/40 2", "others " + std::to_string(networks.others.sent) + "/" +
                                    std::to_string(networks.others.received) + " " +
                                    std::to_string(networks.others.nodes));
    ASSERT_TRUE(networks.regionsKnown);
    EXPECT_EQ("1 (no region) 0/40 1; 2:46 10/0 1; 2:50 455/0 4; unlisted 1/0 1",
              networksOf(networks.regions));

    // 2021-12-21 is the newest day: 2:5020/2 is Down, /9 unlisted, the
    // point 2.7 and RU.OLD had no traffic that day.
    const Revealed& revealed = report.revealed;
    ASSERT_TRUE(revealed.dated);
    EXPECT_EQ(dayOf(2026, 12, 21), revealed.day);
    std::string found;
    for (const FoundKey& key : revealed.keys.found)
      found += std::to_string(static_cast<int>(key.finding)) + " " + std::string(key.name) + "; ";
    EXPECT_EQ("0 2:5020/9; 1 2:5020/2; 3 RU.NEW; ", found);

    const NodeListing point = nodeListing(report, "2:5020/2.7");
    ASSERT_NE(nullptr, point.entry);
    EXPECT_TRUE(point.point);
    EXPECT_STREQ("down", listingStatus(point));
    EXPECT_EQ("Two", point.entry->name);
    EXPECT_FALSE(nodeListing(report, "2:5020/2.0").point);
    EXPECT_STREQ("unlisted", listingStatus(nodeListing(report, "2:5020/9")));
    EXPECT_EQ(nullptr, areaTitle(report, "RU.NEW"));
    EXPECT_EQ("Talk", *areaTitle(report, "RU.FIDO"));
  }
  // Without lists: no regions, nothing revealed, nothing listed.
  DailyTraffic traffic;
  Report report;
  reportOf(log, Selection(), ReportKind::kText, traffic, &report);
  EXPECT_FALSE(report.networks.regionsKnown);
  EXPECT_FALSE(report.revealed.dated);
  EXPECT_FALSE(showsNodeNames(report));
  EXPECT_EQ(nullptr, nodeListing(report, "2:5020/1").entry);
}

}  // namespace
}  // namespace mirstat
