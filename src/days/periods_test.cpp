#include "days/periods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "days/testing.h"

namespace mirstat {
namespace {

// Scans `log` in one pass, each recorded line stamped with its day.
void scanText(const std::string& log, DailyTraffic& traffic, const DateFormat& format = DateFormat()) {
  ASSERT_TRUE(scanDays(log, traffic, format));
}

// "NAME: AREA size/msgs, ..; NODE sent/received, ..; totals S/M, S/R" and
// " others K S/M, K S/R" when something was cut.
std::string describe(const PeriodTables& tables) {
  std::string text = tables.undated ? "undated" : tables.name;
  text += ":";
  for (const EchoRow& row : tables.echoes) {
    text += " " + std::string(row.area) + " " + std::to_string(row.size) + "/" + std::to_string(row.msgs);
  }
  text += ";";
  for (const NodeRow& row : tables.nodes) {
    text +=
        " " + std::string(row.address) + " " + std::to_string(row.sent) + "/" + std::to_string(row.received);
  }
  text += "; totals " + std::to_string(tables.echoTotals.size) + "/" +
          std::to_string(tables.echoTotals.msgs) + ", " + std::to_string(tables.nodeTotals.sent) + "/" +
          std::to_string(tables.nodeTotals.received);
  if (tables.echoOthers.rows != 0 || tables.nodeOthers.rows != 0) {
    text += " others " + std::to_string(tables.echoOthers.rows) + " " +
            std::to_string(tables.echoOthers.size) + "/" + std::to_string(tables.echoOthers.msgs) + ", " +
            std::to_string(tables.nodeOthers.rows) + " " + std::to_string(tables.nodeOthers.sent) + "/" +
            std::to_string(tables.nodeOthers.received);
  }
  return text;
}

std::vector<std::string> describeAll(const SelectedTraffic& selected) {
  std::vector<std::string> lines{describe(selected.whole)};
  for (const PeriodTables& period : selected.periods) lines.push_back(describe(period));
  return lines;
}

std::vector<std::string> selectFrom(const std::string& log, Selection selection) {
  DailyTraffic traffic;
  scanText(log, traffic);
  return describeAll(selectTraffic(traffic, selection));
}

Selection by(PeriodKind kind) {
  Selection selection;
  selection.by = kind;
  return selection;
}

Selection ranged(PeriodKind kind, Day since, Day until) {
  Selection selection = by(kind);
  selection.hasSince = since != 0;
  selection.since = since;
  selection.hasUntil = until != 0;
  selection.until = until;
  return selection;
}

// Dates that go backwards, a gap, lines without a date, a day that is no
// calendar day: each line goes to its own day, the days in date order, the
// gap empty, undated last. An area without messages gets no row; a node
// with nothing sent or received does.
const std::string kBackwards =
    "2026-12-22 10:00:00 AREA.B: toss - 2 msgs (200 bytes)\n"
    "2026-12-20 10:00:00 AREA.A: toss - 1 msgs (100 bytes)\n"
    "2026-12-20 10:00:01 AREA.Z: toss - 0 msgs (5 bytes)\n"
    "2026-12-22 10:00:01 [01] Sent to 2:5020/1 - 30 bytes\n"
    "Mon Dec 21 10:00:02 AREA.A: toss - 4 msgs (400 bytes)\n"
    "2026-02-29 10:00:03 [01] [Inbound] (0 bytes from 1:1/1)\n"
    "2026-12-22 10:00:04 AREA.A: toss - 8 msgs (800 bytes)\n";

TEST(Periods, DaysInDateOrderWithGapsAndUndatedLast) {
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 1300/13 AREA.B 200/2; 1:1/1 0/0 2:5020/1 30/0; totals 1500/15, 30/0",
                "2026-12-20: AREA.A 100/1;; totals 100/1, 0/0",
                "2026-12-21:;; totals 0/0, 0/0",
                "2026-12-22: AREA.A 800/8 AREA.B 200/2; 2:5020/1 30/0; totals 1000/10, 30/0",
                "undated: AREA.A 400/4; 1:1/1 0/0; totals 400/4, 0/0",
            }),
            selectFrom(kBackwards, by(PeriodKind::kDay)));
  // Without periods the whole stands alone.
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 1300/13 AREA.B 200/2; 1:1/1 0/0 2:5020/1 30/0; totals 1500/15, 30/0"}),
            selectFrom(kBackwards, by(PeriodKind::kNone)));
}

std::vector<std::string> selectHours(const std::string& log, Selection selection,
                                     const DateFormat& format = DateFormat(),
                                     Stamping (*stampingOf)(const DateFormat&,
                                                            DailyTraffic&) = &hourStamping) {
  DailyTraffic traffic;
  EXPECT_TRUE(scanDays(log, traffic, format, stampingOf));
  return describeAll(selectTraffic(traffic, selection));
}

Selection rangedHours(PeriodKind kind, Day since, int sinceHour, Day until, int untilHour) {
  Selection selection = ranged(kind, since, until);
  selection.sinceHour = sinceHour;
  selection.untilHour = untilHour;
  return selection;
}

// The wall clock's hours as the log writes them: a clock set back at
// 03:00 sums both passes of 02 into one hour, a gap is an empty hour, a
// time that does not read leaves the line in its day but undated by the
// hour, the hour after 23 the next day's 00.
const std::string kHours =
    "2026-10-25 01:59:59 AREA.A: toss - 1 msgs (1 bytes)\n"
    "2026-10-25 02:10:00 AREA.A: toss - 2 msgs (2 bytes)\n"
    "2026-10-25 02:59:59 [01] Sent to 2:5020/1 - 30 bytes\n"
    "2026-10-25 02:00:00 AREA.A: toss - 4 msgs (4 bytes)\n"
    "2026-10-25 05:00:00 AREA.B: toss - 8 msgs (8 bytes)\n"
    "2026-10-25 5:00:00  AREA.B: toss - 16 msgs (16 bytes)\n"
    "2026-10-25 24:00:00 AREA.B: toss - 32 msgs (32 bytes)\n"
    "no date at all .... AREA.A: toss - 64 msgs (64 bytes)\n"
    "2026-10-25 23:59:59 AREA.A: toss - 128 msgs (128 bytes)\n"
    "26.10.2026 00:00:00 [02] [Inbound] (7 bytes from 1:1/1)\n";

TEST(Periods, HoursOfTheLogsClock) {
  const std::vector<std::string> hours = selectHours(kHours, by(PeriodKind::kHour));
  ASSERT_EQ(hours.size(), 1 + 24 + 1u);
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 199/199 AREA.B 56/56; 1:1/1 0/7 2:5020/1 30/0; totals 255/255, 30/7",
                "2026-10-25T01: AREA.A 1/1;; totals 1/1, 0/0",
                "2026-10-25T02: AREA.A 6/6; 2:5020/1 30/0; totals 6/6, 30/0",
                "2026-10-25T03:;; totals 0/0, 0/0",
                "2026-10-25T04:;; totals 0/0, 0/0",
                "2026-10-25T05: AREA.B 8/8;; totals 8/8, 0/0",
            }),
            std::vector<std::string>(hours.begin(), hours.begin() + 6));
  EXPECT_EQ(hours[23], "2026-10-25T23: AREA.A 128/128;; totals 128/128, 0/0");
  EXPECT_EQ(hours[24], "2026-10-26T00:; 1:1/1 0/7; totals 0/0, 0/7");
  EXPECT_EQ(hours[25], "undated: AREA.A 64/64 AREA.B 48/48;; totals 112/112, 0/0");
  // The days are those of the same lines stamped by the hour or by the day.
  EXPECT_EQ(selectFrom(kHours, by(PeriodKind::kDay)), selectHours(kHours, by(PeriodKind::kDay)));
}

TEST(Periods, HoursOfTheDay) {
  const std::string log = kHours +
                          "2026-10-27 02:30:00 AREA.B: toss - 256 msgs (256 bytes)\n"
                          "2026-10-28 23:00:00 [01] Sent to 2:5020/1 - 1 bytes\n";
  const std::vector<std::string> hours = selectHours(log, by(PeriodKind::kHourOfDay));
  ASSERT_EQ(hours.size(), 1 + 24 + 1u);
  EXPECT_EQ(hours[1], "00:; 1:1/1 0/7; totals 0/0, 0/7");
  EXPECT_EQ(hours[2], "01: AREA.A 1/1;; totals 1/1, 0/0");
  EXPECT_EQ(hours[3], "02: AREA.A 6/6 AREA.B 256/256; 2:5020/1 30/0; totals 262/262, 30/0");
  EXPECT_EQ(hours[4], "03:;; totals 0/0, 0/0");
  EXPECT_EQ(hours[24], "23: AREA.A 128/128; 2:5020/1 1/0; totals 128/128, 1/0");
  EXPECT_EQ(hours[25], "undated: AREA.A 64/64 AREA.B 48/48;; totals 112/112, 0/0");
  // The same from the stamps of the hours of the day alone.
  EXPECT_EQ(hours, selectHours(log, by(PeriodKind::kHourOfDay), DateFormat(), &hourOfDayStamping));
  // 24 hours even where nothing reads: all of it undated.
  const std::vector<std::string> none =
      selectHours("no date at all .... AREA.A: toss - 1 msgs (1 bytes)\n", by(PeriodKind::kHourOfDay));
  ASSERT_EQ(none.size(), 1 + 24 + 1u);
  EXPECT_EQ(none[24], "23:;; totals 0/0, 0/0");
}

// All keys' traffic by hour of day from day stamps: that of the hour
// stamps' hours of the day, over every day or a range's hours.
TEST(Periods, HoursOfDayOfAllKeys) {
  // A time that follows its date without a blank does not read, also after
  // a line of the same time.
  const std::string log = kHours + "2026-10-27 02:30:00 AREA.B: toss - 256 msgs (256 bytes)\n" +
                          "2026-10-27_02:30:00 AREA.B: toss - 512 msgs (512 bytes)\n";
  auto describeHours = [](const DayHours& hours) {
    std::string text;
    for (size_t h = 0; h < hours.size(); ++h) {
      const HourAmounts& a = hours[h];
      if (a.msgs == 0 && a.size == 0 && a.received == 0 && a.sent == 0) continue;
      text += std::to_string(h) + " " + std::to_string(a.size) + "/" + std::to_string(a.msgs) + ", " +
              std::to_string(a.sent) + "/" + std::to_string(a.received) + "; ";
    }
    return text;
  };
  const Day first = dayOf(2026, 10, 25);
  const struct {
    Selection selection;
    const char* hours;
  } cases[] = {
      {by(PeriodKind::kDay), "0 0/0, 0/7; 1 1/1, 0/0; 2 262/262, 30/0; 5 8/8, 0/0; 23 128/128, 0/0; "},
      {rangedHours(PeriodKind::kDay, first, 2, first, 5), "2 6/6, 30/0; 5 8/8, 0/0; "},
      {ranged(PeriodKind::kDay, first + 1, 0), "0 0/0, 0/7; 2 256/256, 0/0; "},
  };
  for (const auto& known : cases) {
    DailyTraffic byDay;
    ASSERT_TRUE(scanDays(log, byDay));
    EXPECT_EQ(known.hours, describeHours(hoursOfDay(byDay, known.selection))) << known.selection.since;
    DailyTraffic byHour;
    ASSERT_TRUE(scanDays(log, byHour, DateFormat(), &hourStamping));
    Selection hours = known.selection;
    hours.by = PeriodKind::kHourOfDay;
    const SelectedTraffic selected = selectTraffic(byHour, hours);
    DayHours fromPeriods;
    for (size_t h = 0; h < 24; ++h) {
      fromPeriods[h].size = selected.periods[h].echoTotals.size;
      fromPeriods[h].msgs = selected.periods[h].echoTotals.msgs;
      fromPeriods[h].sent = selected.periods[h].nodeTotals.sent;
      fromPeriods[h].received = selected.periods[h].nodeTotals.received;
    }
    EXPECT_EQ(known.hours, describeHours(fromPeriods)) << known.selection.since;
  }
}

// An hour range runs from the start of --since's hour to the end of
// --until's; the lines of those days whose time does not read are not known
// to lie in it, those of the days between are, and stay undated by the hour.
TEST(Periods, HourRanges) {
  const Day first = dayOf(2026, 10, 25);
  const Day next = dayOf(2026, 10, 26);
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 6/6 AREA.B 8/8; 2:5020/1 30/0; totals 14/14, 30/0",
                "2026-10-25T02: AREA.A 6/6; 2:5020/1 30/0; totals 6/6, 30/0",
                "2026-10-25T03:;; totals 0/0, 0/0",
                "2026-10-25T04:;; totals 0/0, 0/0",
                "2026-10-25T05: AREA.B 8/8;; totals 8/8, 0/0",
            }),
            selectHours(kHours, rangedHours(PeriodKind::kHour, first, 2, first, 5)));
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 128/128; 1:1/1 0/7; totals 128/128, 0/7",
                "2026-10-25: AREA.A 128/128;; totals 128/128, 0/0",
                "2026-10-26:; 1:1/1 0/7; totals 0/0, 0/7",
            }),
            selectHours(kHours, rangedHours(PeriodKind::kDay, first, 6, next, 23)));
  // Whole days keep their untimed lines, in the whole and as undated.
  const std::vector<std::string> day =
      selectHours(kHours, rangedHours(PeriodKind::kHour, first, 0, first, 23));
  ASSERT_EQ(day.size(), 1 + 24 + 1u);
  EXPECT_EQ(day[0], ": AREA.A 135/135 AREA.B 56/56; 2:5020/1 30/0; totals 191/191, 30/0");
  EXPECT_EQ(day[25], "undated: AREA.B 48/48;; totals 48/48, 0/0");
}

// A pattern whose time lies past the field's first 20 bytes, and one that
// starts with a lone day digit.
TEST(Periods, HoursOfPatterns) {
  DateFormat format;
  std::string problem;
  ASSERT_TRUE(parseDateFormat("[on %d %b %Y]", 20, &format, &problem)) << problem;
  EXPECT_EQ((std::vector<std::string>{": AREA.A 3/3;; totals 3/3, 0/0",
                                      "2026-10-25T23: AREA.A 1/1;; totals 1/1, 0/0",
                                      "2026-10-26T00: AREA.A 2/2;; totals 2/2, 0/0"}),
            selectHours("[on 25 Oct 2026] 23:59:59 AREA.A: toss - 1 msgs (1 bytes)\n"
                        "[on 26 Oct 2026] 00:00:00 AREA.A: toss - 2 msgs (2 bytes)\n",
                        by(PeriodKind::kHour), format));
  ASSERT_TRUE(parseDateFormat("%e %b %y", 20, &format, &problem)) << problem;
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 3/3;; totals 3/3, 0/0", "2026-10-08T09: AREA.A 1/1;; totals 1/1, 0/0",
                "2026-10-08T10:;; totals 0/0, 0/0", "2026-10-08T11: AREA.A 2/2;; totals 2/2, 0/0"}),
            selectHours("8 Oct 26 09:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
                        " 8 Oct 26 11:00:00 AREA.A: toss - 2 msgs (2 bytes)\n",
                        by(PeriodKind::kHour), format));
}

// Rounded to the nearest, halves up, also below 0; none where the result
// leaves int64_t's range.
TEST(Periods, EstimateTotal) {
  const struct {
    int64_t total, length, elapsed, estimate;  // INT64_MIN: none
  } cases[] = {
      {1, 3, 2, 2},
      {-1, 3, 2, -1},
      {5, 1, 2, 3},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {-2, 1, 3, -1},
      {7, 86400, 86400, 7},
      {0, 604800, 1, 0},
      {INT64_MAX, 604800, 1, INT64_MIN},
      {INT64_MIN, 2678400, 1, INT64_MIN},
      {INT64_MAX, 2678400, 2678400, INT64_MAX},
      {INT64_MAX / 2 + 1, 2, 1, INT64_MIN},
      {INT64_MAX / 2, 2, 1, INT64_MAX - 1},
      {INT64_MAX / 3600, 3600, 1, INT64_MAX / 3600 * 3600},
  };
  for (const auto& known : cases) {
    int64_t estimate = INT64_MIN;
    const bool fits = estimateTotal(known.total, known.length, known.elapsed, &estimate);
    EXPECT_EQ(known.estimate != INT64_MIN, fits)
        << known.total << " " << known.length << " " << known.elapsed;
    if (fits) {
      EXPECT_EQ(known.estimate, estimate) << known.total << " " << known.length << " " << known.elapsed;
    }
  }
}

// The last period's estimate, as "S/M, S/R", or "none".
std::string estimateOf(const std::string& log, const Selection& selection, bool hours = false) {
  DailyTraffic traffic;
  EXPECT_TRUE(scanDays(log, traffic, DateFormat(), hours ? &hourStamping : &dayStamping));
  const SelectedTraffic selected = selectTraffic(traffic, selection);
  std::string text;
  for (const PeriodTables& period : selected.periods) {
    if (!period.estimated) continue;
    text += period.name + " " + std::to_string(period.echoEstimate.size) + "/" +
            std::to_string(period.echoEstimate.msgs) + ", " + std::to_string(period.nodeEstimate.sent) + "/" +
            std::to_string(period.nodeEstimate.received);
  }
  return text.empty() ? "none" : text;
}

// The newest line whose time reads is 2026-12-21 05:29:59 (a Monday): the
// last hour, day, week and month run on, at the pace of their lines so
// far, lines without a time in their totals; an --until that ends sooner,
// a period that the newest line of the selection has not reached, one that
// it ends, and the periods that are not of the calendar's hour to month
// have none.
TEST(Periods, EstimateOfTheRunningPeriod) {
  const std::string log =
      "2026-12-20 13:59:59 AREA.A: toss - 1 msgs (100 bytes)\n"
      "2026-12-21 05:00:00 [01] Sent to 2:5020/1 - 1000 bytes\n"
      "2026-12-21 1x:00:00 AREA.A: toss - 5 msgs (5 bytes)\n"
      "2026-12-21 05:29:59 AREA.A: toss - 3 msgs (300 bytes)\n"
      "no date at all .... AREA.A: toss - 7 msgs (7 bytes)\n";
  const Day day = dayOf(2026, 12, 21);
  const struct {
    Selection selection;
    bool hours;
    const char* estimate;
  } cases[] = {
      {by(PeriodKind::kDay), false, "2026-12-21 1331/35, 4364/0"},
      {by(PeriodKind::kWeek), false, "2026-W52 9316/244, 30545/0"},
      {by(PeriodKind::kMonth), false, "2026-12 621/14, 1532/0"},
      {by(PeriodKind::kHour), true, "2026-12-21T05 600/6, 2000/0"},
      {by(PeriodKind::kDay), true, "2026-12-21 1331/35, 4364/0"},
      {ranged(PeriodKind::kDay, 0, day), false, "2026-12-21 1331/35, 4364/0"},
      {ranged(PeriodKind::kMonth, 0, dayOf(2026, 12, 31)), false, "2026-12 621/14, 1532/0"},
      {ranged(PeriodKind::kMonth, 0, dayOf(2026, 12, 30)), false, "none"},
      {rangedHours(PeriodKind::kDay, day, 0, day, 5), true, "none"},
      {rangedHours(PeriodKind::kHour, day, 0, day, 5), true, "2026-12-21T05 600/6, 2000/0"},
      {rangedHours(PeriodKind::kHour, day, 0, day, 6), true, "none"},
      {ranged(PeriodKind::kDay, 0, day + 1), false, "none"},
      // The log goes on past 2026-12-20, which is so over, whatever
      // --until leaves out.
      {ranged(PeriodKind::kDay, 0, day - 1), false, "none"},
      {by(PeriodKind::kHourOfDay), true, "none"},
      {by(PeriodKind::kYear), false, "none"},
  };
  for (const auto& known : cases) {
    EXPECT_EQ(known.estimate, estimateOf(log, known.selection, known.hours))
        << periodKindName(known.selection.by) << " " << known.selection.until;
  }
  // The hour that the newest line ends has none.
  EXPECT_EQ("none", estimateOf("2026-12-21 05:59:59 AREA.A: toss - 3 msgs (300 bytes)\n",
                               by(PeriodKind::kHour), true));
  EXPECT_EQ("2026-12-21 1200/12, 0/0",
            estimateOf("2026-12-21 05:59:59 AREA.A: toss - 3 msgs (300 bytes)\n", by(PeriodKind::kDay)));
}

// 2026 has 53 ISO weeks: 2027-01-01 to 03 belong to 2026-W53.
const std::string kYearEnd =
    "2026-12-27 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
    "2026-12-28 10:00:00 AREA.A: toss - 2 msgs (2 bytes)\n"
    "31.12.2026 10:00:00 AREA.A: toss - 4 msgs (4 bytes)\n"
    "01.01.2027 10:00:00 AREA.A: toss - 8 msgs (8 bytes)\n"
    "2027-01-03 10:00:00 AREA.B: toss - 16 msgs (16 bytes)\n"
    "2027-01-04 10:00:00 AREA.A: toss - 32 msgs (32 bytes)\n";

TEST(Periods, WeeksAndMonthsOverTheYearEnd) {
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 47/47 AREA.B 16/16;; totals 63/63, 0/0",
                "2026-W52: AREA.A 1/1;; totals 1/1, 0/0",
                "2026-W53: AREA.A 14/14 AREA.B 16/16;; totals 30/30, 0/0",
                "2027-W01: AREA.A 32/32;; totals 32/32, 0/0",
            }),
            selectFrom(kYearEnd, by(PeriodKind::kWeek)));
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 47/47 AREA.B 16/16;; totals 63/63, 0/0",
                "2026-12: AREA.A 7/7;; totals 7/7, 0/0",
                "2027-01: AREA.A 40/40 AREA.B 16/16;; totals 56/56, 0/0",
            }),
            selectFrom(kYearEnd, by(PeriodKind::kMonth)));
}

// The page's long periods: years, and decades, centuries and millennia that
// start at years ending in 0 (the first at the year 1) and end at 9999.
TEST(Periods, YearsAndLonger) {
  const std::string log =
      "0001-01-01 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
      "1970-01-01 10:00:00 AREA.A: toss - 2 msgs (2 bytes)\n"
      "1979-12-31 10:00:00 AREA.A: toss - 4 msgs (4 bytes)\n"
      "9999-12-31 10:00:00 AREA.A: toss - 8 msgs (8 bytes)\n";
  EXPECT_EQ(
      (std::vector<std::string>{": AREA.A 7/7;; totals 7/7, 0/0", "0001-0999: AREA.A 1/1;; totals 1/1, 0/0",
                                "1000-1999: AREA.A 6/6;; totals 6/6, 0/0", "2000-2999:;; totals 0/0, 0/0"}),
      selectFrom(log, ranged(PeriodKind::kMillennium, 0, dayOf(2026, 1, 1))));
  std::vector<std::string> centuries = selectFrom(log, by(PeriodKind::kCentury));
  ASSERT_EQ(centuries.size(), 101u);
  EXPECT_EQ(centuries[1], "0001-0099: AREA.A 1/1;; totals 1/1, 0/0");
  EXPECT_EQ(centuries[20], "1900-1999: AREA.A 6/6;; totals 6/6, 0/0");
  EXPECT_EQ(centuries[100], "9900-9999: AREA.A 8/8;; totals 8/8, 0/0");
  EXPECT_EQ(
      (std::vector<std::string>{": AREA.A 4/4;; totals 4/4, 0/0", "1970-1979: AREA.A 4/4;; totals 4/4, 0/0"}),
      selectFrom(log, ranged(PeriodKind::kDecade, dayOf(1970, 6, 1), dayOf(1979, 12, 31))));
  // A year that the range cuts keeps its name and counts the days inside.
  EXPECT_EQ((std::vector<std::string>{": AREA.A 2/2;; totals 2/2, 0/0", "1969:;; totals 0/0, 0/0",
                                      "1970: AREA.A 2/2;; totals 2/2, 0/0", "1971:;; totals 0/0, 0/0",
                                      "1972:;; totals 0/0, 0/0"}),
            selectFrom(log, ranged(PeriodKind::kYear, dayOf(1969, 6, 1), dayOf(1972, 2, 1))));
}

// How many bars a span would take, before any is built.
TEST(Periods, CountOfDatedPeriods) {
  DailyTraffic traffic;
  scanText(
      "1970-01-01 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
      "2026-12-22 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
      "no date at all .... AREA.A: toss - 1 msgs (1 bytes)\n",
      traffic);
  DaySpan span;
  widenDaySpan(traffic, by(PeriodKind::kNone), &span);
  EXPECT_TRUE(span.dated && span.undated);
  EXPECT_EQ(span.first, dayOf(1970, 1, 1));
  EXPECT_EQ(span.last, dayOf(2026, 12, 22));
  struct Case {
    Selection selection;
    size_t periods;
  };
  const Case cases[] = {
      {by(PeriodKind::kDay), 20810},
      {by(PeriodKind::kWeek), 2974},
      {by(PeriodKind::kMonth), 684},
      {by(PeriodKind::kYear), 57},
      {by(PeriodKind::kDecade), 6},
      {by(PeriodKind::kCentury), 2},
      {by(PeriodKind::kMillennium), 2},
      {by(PeriodKind::kLog), 0},
      {by(PeriodKind::kNone), 0},
      {ranged(PeriodKind::kDay, dayOf(1, 1, 1), dayOf(9999, 12, 31)), 3652059},
      {ranged(PeriodKind::kYear, dayOf(1, 1, 1), dayOf(9999, 12, 31)), 9999},
      {ranged(PeriodKind::kDay, dayOf(2026, 12, 23), 0), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countDatedPeriods(span, c.selection), c.periods) << periodKindName(c.selection.by);
    SelectedTraffic selected = selectTraffic(traffic, c.selection);
    const size_t undated = !selected.periods.empty() && selected.periods.back().undated ? 1 : 0;
    if (c.periods < 100000) {
      EXPECT_EQ(selected.periods.size() - undated, c.periods);
    }
  }
}

// Both ends are included; the span runs from --since to --until even where
// there is no traffic; lines without a date are left out.
TEST(Periods, RangesAtThePeriodsEdges) {
  const std::string log =
      "2020-02-28 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
      "2020-02-29 10:00:00 AREA.A: toss - 2 msgs (2 bytes)\n"
      "no date at all .... AREA.A: toss - 64 msgs (64 bytes)\n"
      "2020-03-01 10:00:00 AREA.A: toss - 4 msgs (4 bytes)\n"
      "2020-03-02 10:00:00 AREA.A: toss - 8 msgs (8 bytes)\n";
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 6/6;; totals 6/6, 0/0",
                "2020-02-29: AREA.A 2/2;; totals 2/2, 0/0",
                "2020-03-01: AREA.A 4/4;; totals 4/4, 0/0",
            }),
            selectFrom(log, ranged(PeriodKind::kDay, dayOf(2020, 2, 29), dayOf(2020, 3, 1))));
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 3/3;; totals 3/3, 0/0",
                "2020-02-26:;; totals 0/0, 0/0",
                "2020-02-27:;; totals 0/0, 0/0",
                "2020-02-28: AREA.A 1/1;; totals 1/1, 0/0",
                "2020-02-29: AREA.A 2/2;; totals 2/2, 0/0",
            }),
            selectFrom(log, ranged(PeriodKind::kDay, dayOf(2020, 2, 26), dayOf(2020, 2, 29))));
  // A week that the range cuts keeps its name and counts the days inside.
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 14/14;; totals 14/14, 0/0",
                "2020-W09: AREA.A 6/6;; totals 6/6, 0/0",
                "2020-W10: AREA.A 8/8;; totals 8/8, 0/0",
            }),
            selectFrom(log, ranged(PeriodKind::kWeek, dayOf(2020, 2, 29), 0)));
  EXPECT_EQ((std::vector<std::string>{": AREA.A 7/7;; totals 7/7, 0/0"}),
            selectFrom(log, ranged(PeriodKind::kNone, 0, dayOf(2020, 3, 1))));
  // Nothing in the range: with one end no period, with both every one.
  EXPECT_EQ((std::vector<std::string>{":;; totals 0/0, 0/0"}),
            selectFrom(log, ranged(PeriodKind::kMonth, dayOf(2021, 1, 1), 0)));
  EXPECT_EQ((std::vector<std::string>{":;; totals 0/0, 0/0", "2021-01:;; totals 0/0, 0/0",
                                      "2021-02:;; totals 0/0, 0/0"}),
            selectFrom(log, ranged(PeriodKind::kMonth, dayOf(2021, 1, 31), dayOf(2021, 2, 1))));
}

// The largest rows in falling order, ties in the report's order; what was
// cut is summed apart; the totals hold everything.
TEST(Periods, TopRows) {
  const std::string log =
      "2026-12-20 10:00:00 AREA.A: toss - 1 msgs (100 bytes)\n"
      "2026-12-20 10:00:00 AREA.B: toss - 3 msgs (300 bytes)\n"
      "2026-12-20 10:00:00 AREA.C: toss - 1 msgs (300 bytes)\n"
      "2026-12-20 10:00:00 AREA.D: toss - 3 msgs (300 bytes)\n"
      "2026-12-20 10:00:01 [01] Sent to 2:5020/1 - 30 bytes\n"
      "2026-12-20 10:00:01 [01] [Inbound] (20 bytes from 2:5020/2)\n"
      "2026-12-20 10:00:01 [01] [Inbound] (20 bytes from 2:5020/3)\n"
      "2026-12-20 10:00:01 [01] Sent to 2:5020/3 - 20 bytes\n"
      "2026-12-21 10:00:01 [01] Sent to 2:5020/4 - 40 bytes\n";
  Selection selection = by(PeriodKind::kDay);
  selection.top = 2;
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.B 300/3 AREA.D 300/3; 2:5020/3 20/20 2:5020/4 40/0; totals 1000/8, 90/40 "
                "others 2 400/2, 2 30/20",
                "2026-12-20: AREA.B 300/3 AREA.D 300/3; 2:5020/3 20/20 2:5020/1 30/0; totals 1000/8, 50/40 "
                "others 2 400/2, 1 0/20",
                "2026-12-21:; 2:5020/4 40/0; totals 0/0, 40/0",
            }),
            selectFrom(log, selection));
}

// --by=log: each log's own tables; the whole is the merged tables, and the
// same as one scan of all logs.
TEST(Periods, ByLog) {
  const std::string a =
      "2026-12-20 10:00:00 AREA.B: toss - 2 msgs (200 bytes)\n"
      "2026-12-20 10:00:01 [01] Sent to 2:5020/1.0 - 30 bytes\n";
  const std::string b =
      "2026-12-20 10:00:00 AREA.A: toss - 1 msgs (100 bytes)\n"
      "2026-12-21 10:00:01 [01] Sent to 2:5020/1 - 5 bytes\n"
      "2026-12-21 10:00:01 [01] Sent to 2:5020/1.0 - 7 bytes\n";
  std::vector<std::unique_ptr<DailyTraffic>> logs;
  DailyTraffic whole;
  for (const std::string* log : {&a, &b, &a}) {
    logs.push_back(std::make_unique<DailyTraffic>());
    scanText(*log, *logs.back());
    mergeTables(whole, *logs.back());
  }
  std::vector<DailyTraffic*> parts{logs[0].get(), logs[1].get(), logs[2].get()};
  std::vector<std::string> names{"a", "b", "a"};
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 100/1 AREA.B 400/4; 2:5020/1.0 67/0 2:5020/1 5/0; totals 500/5, 72/0",
                "a: AREA.B 200/2; 2:5020/1.0 30/0; totals 200/2, 30/0",
                "b: AREA.A 100/1; 2:5020/1 5/0 2:5020/1.0 7/0; totals 100/1, 12/0",
                "a: AREA.B 200/2; 2:5020/1.0 30/0; totals 200/2, 30/0",
            }),
            describeAll(selectLogTraffic(whole, parts, names, by(PeriodKind::kLog))));
  EXPECT_EQ(selectFrom(a + b + a, by(PeriodKind::kNone))[0],
            describe(selectLogTraffic(whole, parts, names, by(PeriodKind::kLog)).whole));
  EXPECT_EQ(
      (std::vector<std::string>{
          ":; 2:5020/1.0 7/0 2:5020/1 5/0; totals 0/0, 12/0",
          "a:;; totals 0/0, 0/0",
          "b:; 2:5020/1 5/0 2:5020/1.0 7/0; totals 0/0, 12/0",
          "a:;; totals 0/0, 0/0",
      }),
      describeAll(selectLogTraffic(whole, parts, names, ranged(PeriodKind::kLog, dayOf(2026, 12, 21), 0))));
}

// Days whose lines say "0 msgs" and carry bytes: where the area has a row
// in the whole, it has one in each period with a line of it, so that the
// periods add up to the whole; an area without messages in the whole has a
// row nowhere. So by day, by week, over a range and by log.
TEST(Periods, AddUpToTheWhole) {
  const std::string first =
      "2026-12-20 10:00:00 AREA.A: toss - 0 msgs (50 bytes)\n"
      "2026-12-20 10:00:01 AREA.Z: toss - 0 msgs (5 bytes)\n";
  const std::string second =
      "2026-12-21 10:00:00 AREA.A: toss - 3 msgs (300 bytes)\n"
      "2026-12-22 10:00:00 AREA.Z: toss - 0 msgs (7 bytes)\n";
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 350/3;; totals 350/3, 0/0",
                "2026-12-20: AREA.A 50/0;; totals 50/0, 0/0",
                "2026-12-21: AREA.A 300/3;; totals 300/3, 0/0",
                "2026-12-22:;; totals 0/0, 0/0",
            }),
            selectFrom(first + second, by(PeriodKind::kDay)));
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 350/3;; totals 350/3, 0/0",
                "2026-W51: AREA.A 50/0;; totals 50/0, 0/0",
                "2026-W52: AREA.A 300/3;; totals 300/3, 0/0",
            }),
            selectFrom(first + second, by(PeriodKind::kWeek)));
  // Over the first day alone the area has no messages: no row.
  EXPECT_EQ((std::vector<std::string>{":;; totals 0/0, 0/0", "2026-12-20:;; totals 0/0, 0/0"}),
            selectFrom(first + second, ranged(PeriodKind::kDay, dayOf(2026, 12, 20), dayOf(2026, 12, 20))));
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 350/3;; totals 350/3, 0/0",
                "2026-12-20: AREA.A 50/0;; totals 50/0, 0/0",
                "2026-12-21: AREA.A 300/3;; totals 300/3, 0/0",
            }),
            selectFrom(first + second, ranged(PeriodKind::kDay, dayOf(2026, 12, 20), dayOf(2026, 12, 21))));
  DailyTraffic logs[2];
  DailyTraffic whole;
  scanText(first, logs[0]);
  scanText(second, logs[1]);
  mergeTables(whole, logs[0]);
  mergeTables(whole, logs[1]);
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 350/3;; totals 350/3, 0/0",
                "a: AREA.A 50/0;; totals 50/0, 0/0",
                "b: AREA.A 300/3;; totals 300/3, 0/0",
            }),
            describeAll(selectLogTraffic(whole, {&logs[0], &logs[1]}, {"a", "b"}, by(PeriodKind::kLog))));
  EXPECT_EQ((std::vector<std::string>{
                ":;; totals 0/0, 0/0",
                "a:;; totals 0/0, 0/0",
                "b:;; totals 0/0, 0/0",
            }),
            describeAll(selectLogTraffic(whole, {&logs[0], &logs[1]}, {"a", "b"},
                                         ranged(PeriodKind::kLog, 0, dayOf(2026, 12, 20)))));
}

// A pattern reads each log in its own way; the stamp function only reads it.
// The body starts after the date, a blank, the time and a blank, in a line
// that the pattern reads (a lone digit for the %e at its start) and in one
// that it does not.
TEST(Periods, DateFormatPattern) {
  DateFormat format;
  std::string problem;
  ASSERT_TRUE(parseDateFormat("%e %b %y", kLeadingFieldLength, &format, &problem));
  DailyTraffic traffic;
  scanText(
      "28 Dec 26 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
      "not date! 10:00:00 AREA.B: toss - 2 msgs (2 bytes)\n"
      "1 jan 27 10:00:00 AREA.A: toss - 4 msgs (4 bytes)\n"
      " 2 Jan 27 10:00:00 [01] Sent to 2:5020/1 - 8 bytes\n",
      traffic, format);
  EXPECT_EQ((std::vector<std::string>{
                ": AREA.A 5/5 AREA.B 2/2; 2:5020/1 8/0; totals 7/7, 8/0",
                "2026-12: AREA.A 1/1;; totals 1/1, 0/0",
                "2027-01: AREA.A 4/4; 2:5020/1 8/0; totals 4/4, 8/0",
                "undated: AREA.B 2/2;; totals 2/2, 0/0",
            }),
            describeAll(selectTraffic(traffic, by(PeriodKind::kMonth))));
}

// Many keys over a few days: the stamped sums give the tables' traffic,
// also when more is added after a selection dropped their index.
TEST(Periods, StampedSumsOfManyKeys) {
  std::string log;
  for (int i = 0; i < 60000; ++i) {
    log += "2026-12-2" + std::to_string(i / 20000) + " 10:00:00 AREA." + std::to_string(i * 7 % 5000) +
           ": toss - 1 msgs (" + std::to_string(i) + " bytes)\n";
  }
  DailyTraffic traffic;
  scanText(log, traffic);
  EXPECT_EQ(15000u, traffic.echoDays.entries.size());
  SelectedTraffic selected = selectTraffic(traffic, by(PeriodKind::kDay));
  ASSERT_EQ(3u, selected.periods.size());
  EXPECT_EQ(5000u, selected.periods[1].echoes.size());
  EXPECT_EQ(20000, selected.periods[2].echoTotals.msgs);
  for (int i = 0; i < 10000; ++i) {
    addStamped(traffic.echoDays, stampOfDay(dayOf(2026, 12, 20)), traffic.echoes.first, 1, 1);
    addStamped(traffic.echoDays, stampOfDay(dayOf(2026, 12, 30)), traffic.echoes.first, 1, 1);
  }
  EXPECT_EQ(15001u, traffic.echoDays.entries.size());
  EXPECT_EQ(4 + 10000, traffic.echoDays.entries[0].first);  // AREA.0 at i = 0, 5000, 10000, 15000
  EXPECT_EQ(10000, traffic.echoDays.entries.back().first);
  // A copy adds into its own entries.
  EchoStamps copy = traffic.echoDays;
  addStamped(copy, stampOfDay(dayOf(2026, 12, 30)), traffic.echoes.first, 1, 1);
  EXPECT_EQ(10001, copy.entries.back().first);
  EXPECT_EQ(10000, traffic.echoDays.entries.back().first);
}

// The newest day with a scan that keeps only it is the newest of the
// stamped sums, in one pass and with a pattern's leading fields, and the
// tables are the same; no stamped sums are kept.
TEST(Periods, NewestDayAloneIsTheStampedSumsNewest) {
  DateFormat pattern;
  std::string problem;
  ASSERT_TRUE(parseDateFormat("%e %b %y", kLeadingFieldLength, &pattern, &problem));
  const struct {
    const char* name;
    std::string log;
    DateFormat format;
    bool dated;
    Day newest;
  } cases[] = {
      {"dates that go backwards", kBackwards, DateFormat(), true, dayOf(2026, 12, 22)},
      {"a pattern",
       "28 Dec 26 10:00:00 AREA.A: toss - 1 msgs (1 bytes)\n"
       " 2 Jan 27 10:00:00 [01] Sent to 2:5020/1 - 8 bytes\n"
       "1 jan 27 10:00:00 AREA.A: toss - 4 msgs (4 bytes)\n",
       pattern, true, dayOf(2027, 1, 2)},
      {"a newer line that records nothing",
       "2026-12-20 10:00:00 AREA.A: toss - 0 msgs (0 bytes)\n2026-12-29 10:00:00 Tossing 1.pkt\n",
       DateFormat(), true, dayOf(2026, 12, 20)},
      {"nothing dated", "Mon Dec 21 10:00:02 AREA.A: toss - 4 msgs (400 bytes)\n", DateFormat(), false, 0},
      {"nothing", "", DateFormat(), false, 0},
  };
  for (const auto& c : cases) {
    DailyTraffic stamped;
    scanText(c.log, stamped, c.format);
    DailyTraffic newestOnly;
    std::string_view rest = c.log;
    LogReader reader;
    initReaderFrom(reader, &readRestOfText, &rest);
    const Stamping stamping = newestDayStamping(c.format, newestOnly);
    ScanOptions options;
    options.stamping = &stamping;
    ASSERT_TRUE(scanLogWith(newestOnly.echoes, newestOnly.nodes, reader, options));
    EXPECT_TRUE(newestOnly.echoDays.entries.empty() && newestOnly.nodeDays.entries.empty()) << c.name;
    for (const DailyTraffic* traffic : {&stamped, &newestOnly}) {
      Day newest = 0;
      EXPECT_EQ(c.dated, newestDay(*traffic, &newest)) << c.name;
      EXPECT_EQ(c.newest, newest) << c.name;
    }
    EXPECT_EQ(describe(selectTraffic(stamped, Selection()).whole),
              describe(selectTraffic(newestOnly, Selection()).whole))
        << c.name;
  }
  // Stamped sums and a newest day given beside them: the newer of the two.
  DailyTraffic traffic;
  scanText(kBackwards, traffic);
  Day newest = 0;
  for (const Day given : {dayOf(2026, 12, 21), dayOf(2027, 1, 5)}) {
    traffic.newestStamp = stampOfDay(given);
    EXPECT_TRUE(newestDay(traffic, &newest));
    EXPECT_EQ(std::max(given, dayOf(2026, 12, 22)), newest);
  }
}

TEST(Periods, Stamps) {
  EXPECT_NE(kUndatedStamp, stampOfDay(dayOf(1, 1, 1)));
  EXPECT_LT(stampOfDay(-1), stampOfDay(0));
  EXPECT_EQ(dayOf(9999, 12, 31), dayOfStamp(stampOfDay(dayOf(9999, 12, 31))));
  EXPECT_EQ(dayOf(1, 1, 1), dayOfStamp(stampOfDay(dayOf(1, 1, 1))));
  // Each day's slots in time order, before the next day's; every slot
  // gives back its day.
  for (Day day : {dayOf(1, 1, 1), Day{-1}, Day{0}, dayOf(2026, 12, 20), dayOf(9999, 12, 31)}) {
    EXPECT_LT(stampInDay(day, kDaySlot), stampInDay(day + 1, 0)) << day;
    for (uint32_t slot = 0; slot <= kDaySlot; ++slot) {
      const uint32_t stamp = stampInDay(day, slot);
      EXPECT_NE(kUndatedStamp, stamp);
      EXPECT_EQ(day, dayOfStamp(stamp)) << day << " " << slot;
      EXPECT_EQ(slot, slotOfStamp(stamp)) << day << " " << slot;
      if (slot > 0) {
        EXPECT_LT(stampInDay(day, slot - 1), stamp);
      }
    }
  }
  EXPECT_EQ(stampInDay(dayOf(2026, 12, 20), kDaySlot), stampOfDay(dayOf(2026, 12, 20)));
}

}  // namespace
}  // namespace mirstat
