// The calendar of mirstat-export's periods: days as numbers in the
// proleptic Gregorian calendar, their weekdays, ISO 8601 weeks and months,
// and the periods of each kind (day to millennium) with their bounds and
// names: "2026-12-22", "2026-W53", "2026-12", "2026", "2020-2029".
#ifndef MIRSTAT_DAYS_CALENDAR_H_
#define MIRSTAT_DAYS_CALENDAR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirstat {

// Days since 1970-01-01 in the proleptic Gregorian calendar. Dates read
// from logs and options lie in the years 1 to 9999.
using Day = int32_t;

inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;

// The day of a year, month (1-12) and day of the month; the caller makes
// sure that they name a real calendar day (isCalendarDay).
Day dayOf(int year, int month, int dayOfMonth);
bool isCalendarDay(int year, int month, int dayOfMonth);

// The days of a month (1-12) of a year: 29 for February of a leap year.
int daysInMonth(int year, int month);

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
CivilDate civilDate(Day day);

// Monday is 0, Sunday 6.
int weekdayOf(Day day);

// The Monday that starts the ISO 8601 week of `day`, and that week's year
// and number: 2027-01-01 lies in week 53 of 2026, 2027-01-04 starts week 1
// of 2027.
Day isoWeekStart(Day day);
void isoWeekOf(Day day, int* year, int* week);

// The first day of the month of `day`, and the first day of the next month.
Day monthStart(Day day);
Day nextMonthStart(Day day);

// "2026-12-22", "2026-W53" (the ISO week of `day`), "2026-12".
std::string dayName(Day day);
std::string weekName(Day day);
std::string monthName(Day day);

// kYear and longer are the page's own, for spans that by month would take
// too many bars (pagePeriods, model.h); --by never names them. kHour and kHourOfDay are counted
// by the hours of the day, not by the calendar's days (see periods.h).
enum class PeriodKind {
  kNone,
  kDay,
  kWeek,
  kMonth,
  kLog,
  kYear,
  kDecade,
  kCentury,
  kMillennium,
  kHour,
  kHourOfDay
};

// Whether periods of `kind` follow the calendar (hour to millennium, and
// the hours of the day).
bool isDatedKind(PeriodKind kind);

// Whether periods of `kind` are hours: their traffic must be stamped by the
// hour, and a line whose time does not read is undated there.
inline bool isHourKind(PeriodKind kind) {
  return kind == PeriodKind::kHour || kind == PeriodKind::kHourOfDay;
}

// "day", "week", "month", "log", "year", "decade", "century", "millennium",
// "hour" or "hour-of-day".
std::string_view periodKindName(PeriodKind kind);

// The periods of a dated kind: ISO weeks from Monday; months, years,
// decades, centuries and millennia counted from the year 0, so that a
// decade starts with a year that ends in 0; the first of each starts with
// the year 1. For a kind that is not dated, every day is a period.

// The first day of the period of `by` that holds `day`.
Day periodStart(PeriodKind by, Day day);

// How many periods of `by` the one that holds `day` lies after the one that
// starts at `first` (a periodStart); `day` not before `first`.
size_t periodIndexFrom(PeriodKind by, Day first, Day day);

// The first day of the period `index` periods after the one that starts at
// `first` (a periodStart).
Day periodStartAt(PeriodKind by, Day first, size_t index);

// The last day of the period that starts at `start` (a periodStart).
Day periodLastDay(PeriodKind by, Day start);

// The name of the period that starts at `start`: a day's, week's or
// month's name; "2026" for a year; a decade, century or millennium as its
// first and last year, "2020-2029", "0001-0099".
std::string periodName(PeriodKind by, Day start);

}  // namespace mirstat

#endif  // MIRSTAT_DAYS_CALENDAR_H_
