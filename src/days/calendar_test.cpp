// The calendar: day numbers, weekdays, ISO weeks, and the periods of every
// kind with their bounds and names, to the years 1 and 9999.
#include "days/calendar.h"

#include <gtest/gtest.h>

#include <string>

namespace mirstat {
namespace {

TEST(Calendar, DaysSince1970) {
  EXPECT_EQ(0, dayOf(1970, 1, 1));
  EXPECT_EQ(-1, dayOf(1969, 12, 31));
  EXPECT_EQ(11016, dayOf(2000, 2, 29));
  EXPECT_EQ(-719162, dayOf(1, 1, 1));
  EXPECT_EQ(2932896, dayOf(9999, 12, 31));
  for (Day day = dayOf(1, 1, 1); day <= dayOf(9999, 12, 31); day += 97) {
    CivilDate date = civilDate(day);
    ASSERT_TRUE(isCalendarDay(date.year, date.month, date.day)) << day;
    ASSERT_EQ(day, dayOf(date.year, date.month, date.day)) << day;
  }
}

TEST(Calendar, RealCalendarDaysOnly) {
  EXPECT_TRUE(isCalendarDay(2020, 2, 29));
  EXPECT_TRUE(isCalendarDay(2000, 2, 29));
  EXPECT_FALSE(isCalendarDay(2026, 2, 29));
  EXPECT_FALSE(isCalendarDay(1900, 2, 29));
  EXPECT_FALSE(isCalendarDay(2026, 4, 31));
  EXPECT_FALSE(isCalendarDay(2026, 13, 1));
  EXPECT_FALSE(isCalendarDay(2026, 0, 1));
  EXPECT_FALSE(isCalendarDay(2026, 1, 0));
  EXPECT_FALSE(isCalendarDay(0, 1, 1));
  EXPECT_FALSE(isCalendarDay(10000, 1, 1));
  EXPECT_EQ(29, daysInMonth(2024, 2));
  EXPECT_EQ(29, daysInMonth(2000, 2));
  EXPECT_EQ(28, daysInMonth(2100, 2));
  EXPECT_EQ(28, daysInMonth(2026, 2));
  EXPECT_EQ(31, daysInMonth(2026, 12));
}

TEST(Calendar, IsoWeeks) {
  EXPECT_EQ("2026-W52", weekName(dayOf(2026, 12, 27)));  // a Sunday
  EXPECT_EQ("2026-W53", weekName(dayOf(2026, 12, 28)));  // the Monday of 2026's 53rd week
  EXPECT_EQ("2026-W53", weekName(dayOf(2027, 1, 1)));
  EXPECT_EQ("2026-W53", weekName(dayOf(2027, 1, 3)));
  EXPECT_EQ("2027-W01", weekName(dayOf(2027, 1, 4)));
  EXPECT_EQ("2025-W01", weekName(dayOf(2024, 12, 30)));
  EXPECT_EQ("2020-W09", weekName(dayOf(2020, 2, 29)));
  EXPECT_EQ("0001-W01", weekName(dayOf(1, 1, 1)));
  EXPECT_EQ("9999-W52", weekName(dayOf(9999, 12, 31)));
  EXPECT_EQ(dayOf(2026, 12, 28), isoWeekStart(dayOf(2027, 1, 3)));
  EXPECT_EQ("2020-W53", weekName(dayOf(2021, 1, 3)));
  EXPECT_EQ("2021-W01", weekName(dayOf(2021, 1, 4)));
  EXPECT_EQ(0, weekdayOf(dayOf(2026, 12, 28)));
  EXPECT_EQ(6, weekdayOf(dayOf(1969, 12, 28)));
  EXPECT_EQ(0, weekdayOf(dayOf(1, 1, 1)));       // a Monday
  EXPECT_EQ(4, weekdayOf(dayOf(9999, 12, 31)));  // a Friday
}

TEST(Calendar, Months) {
  EXPECT_EQ("2026-12", monthName(dayOf(2026, 12, 31)));
  EXPECT_EQ(dayOf(2020, 2, 1), monthStart(dayOf(2020, 2, 29)));
  EXPECT_EQ(dayOf(2020, 3, 1), nextMonthStart(dayOf(2020, 2, 29)));
  EXPECT_EQ(dayOf(2027, 1, 1), nextMonthStart(dayOf(2026, 12, 1)));
}

struct PeriodCase {
  PeriodKind by;
  Day day;
  Day start, last;
  const char* name;
};

TEST(Calendar, PeriodBoundsAndNames) {
  const PeriodCase cases[] = {
      {PeriodKind::kDay, dayOf(2024, 2, 29), dayOf(2024, 2, 29), dayOf(2024, 2, 29), "2024-02-29"},
      {PeriodKind::kWeek, dayOf(2027, 1, 1), dayOf(2026, 12, 28), dayOf(2027, 1, 3), "2026-W53"},
      {PeriodKind::kWeek, dayOf(2025, 1, 1), dayOf(2024, 12, 30), dayOf(2025, 1, 5), "2025-W01"},
      {PeriodKind::kWeek, dayOf(1, 1, 3), dayOf(1, 1, 1), dayOf(1, 1, 7), "0001-W01"},
      {PeriodKind::kMonth, dayOf(2024, 2, 10), dayOf(2024, 2, 1), dayOf(2024, 2, 29), "2024-02"},
      {PeriodKind::kMonth, dayOf(2100, 2, 10), dayOf(2100, 2, 1), dayOf(2100, 2, 28), "2100-02"},
      {PeriodKind::kMonth, dayOf(9999, 12, 31), dayOf(9999, 12, 1), dayOf(9999, 12, 31), "9999-12"},
      {PeriodKind::kYear, dayOf(2026, 6, 15), dayOf(2026, 1, 1), dayOf(2026, 12, 31), "2026"},
      {PeriodKind::kYear, dayOf(1, 1, 1), dayOf(1, 1, 1), dayOf(1, 12, 31), "0001"},
      {PeriodKind::kDecade, dayOf(2029, 12, 31), dayOf(2020, 1, 1), dayOf(2029, 12, 31), "2020-2029"},
      {PeriodKind::kDecade, dayOf(5, 3, 1), dayOf(1, 1, 1), dayOf(9, 12, 31), "0001-0009"},
      {PeriodKind::kCentury, dayOf(1900, 1, 1), dayOf(1900, 1, 1), dayOf(1999, 12, 31), "1900-1999"},
      {PeriodKind::kCentury, dayOf(9999, 12, 31), dayOf(9900, 1, 1), dayOf(9999, 12, 31), "9900-9999"},
      {PeriodKind::kMillennium, dayOf(500, 1, 1), dayOf(1, 1, 1), dayOf(999, 12, 31), "0001-0999"},
      {PeriodKind::kMillennium, dayOf(2000, 1, 1), dayOf(2000, 1, 1), dayOf(2999, 12, 31), "2000-2999"},
  };
  for (const PeriodCase& c : cases) {
    const std::string what = std::string(periodKindName(c.by)) + " of " + dayName(c.day);
    const Day start = periodStart(c.by, c.day);
    EXPECT_EQ(dayName(c.start), dayName(start)) << what;
    EXPECT_EQ(dayName(c.last), dayName(periodLastDay(c.by, start))) << what;
    EXPECT_EQ(c.name, periodName(c.by, start)) << what;
  }
}

// From the first period of the calendar to the last, each period follows
// the one before without gap or overlap, and a day's index from the first
// period leads back to its own period.
TEST(Calendar, PeriodsFollowEachOtherAcrossTheYears) {
  const Day first = dayOf(kFirstYear, 1, 1);
  const Day last = dayOf(kLastYear, 12, 31);
  for (PeriodKind by : {PeriodKind::kDay, PeriodKind::kWeek, PeriodKind::kMonth, PeriodKind::kYear,
                        PeriodKind::kDecade, PeriodKind::kCentury, PeriodKind::kMillennium}) {
    const Day origin = periodStart(by, first);
    for (Day day = first; day <= last; day += 89) {
      const Day start = periodStart(by, day);
      const size_t index = periodIndexFrom(by, origin, day);
      ASSERT_LE(start, day);
      ASSERT_LE(day, periodLastDay(by, start));
      ASSERT_EQ(start, periodStartAt(by, origin, index)) << periodKindName(by) << " " << dayName(day);
      ASSERT_EQ(periodLastDay(by, start) + 1, periodStartAt(by, origin, index + 1)) << periodKindName(by);
    }
  }
}

}  // namespace
}  // namespace mirstat
