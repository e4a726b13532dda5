/*
 * Converts between day numbers counted from 1970-01-01 and calendar dates, and groups days into
 * weeks, months and longer periods. dayOf and civilDate are inverses of each other, and the week,
 * month and naming functions build on them. For periods, periodStart finds the first day,
 * periodIndexFrom and periodStartAt map between starts and positions in a run, and periodLastDay
 * and periodName expect such a start. Nothing here keeps state.
 */
#include "days/calendar.h"

#include <algorithm>

namespace mirstat {

namespace {

constexpr int kDaysPerEra = 146097;  // 400 Gregorian years
constexpr int kEpochShift = 719468;  // from 0000-03-01 to 1970-01-01

// `value` (0 or more) in `width` digits with leading zeros.
void appendDigits(std::string& text, int value, int width) {
  // Bounds width to 8. Digits beyond width are dropped from the left, so 12345 in four digits
  // would give "2345".
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text.append(buffer, static_cast<size_t>(width));
}

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

// The month must be 1 to 12, as it indexes the table unchecked.
int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Counts years from March, so the leap day comes last and January and February belong to the year
// before. For 1970-01-01, y is 1969, era 4, yearOfEra 369 and dayOfYear 306; that makes 584388 +
// 135080 - 719468 = 0.
Day dayOf(int year, int month, int dayOfMonth) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m, with March as 0: 31 for April, 61 for
  // May, 122 for July.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + dayOfMonth - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<Day>(era * kDaysPerEra + dayOfEra - kEpochShift);
}

bool isCalendarDay(int year, int month, int dayOfMonth) {
  // The month is checked before daysInMonth is called, which keeps its table index in range.
  return year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && dayOfMonth >= 1 &&
         dayOfMonth <= daysInMonth(year, month);
}

CivilDate civilDate(Day day) {
  const int64_t z = int64_t{day} + kEpochShift;
  const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const int64_t dayOfEra = z - era * kDaysPerEra;
  // Takes out the leap days before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1 =
  // 145999 gives year 399; without the last term it would give 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula of dayOf: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 /
  // 153 = 1, April.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  date.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

// Monday is 0 and Sunday 6. The second remainder lifts negative results: day -4 gives -1, then 6.
int weekdayOf(Day day) {
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((int64_t{day} + 3) % 7 + 7) % 7);
}

Day isoWeekStart(Day day) { return day - weekdayOf(day); }

// The year can differ from the day's own: 2021-01-01 is a Friday whose Thursday is 2020-12-31, so
// it falls in week 53 of 2020.
void isoWeekOf(Day day, int* year, int* week) {
  // A week belongs to the year that holds its Thursday.
  const Day thursday = isoWeekStart(day) + 3;
  *year = civilDate(thursday).year;
  *week = (thursday - dayOf(*year, 1, 1)) / 7 + 1;
}

Day monthStart(Day day) { return day - (civilDate(day).day - 1); }

Day nextMonthStart(Day day) {
  CivilDate date = civilDate(day);
  return date.month == 12 ? dayOf(date.year + 1, 1, 1) : dayOf(date.year, date.month + 1, 1);
}

std::string dayName(Day day) {
  CivilDate date = civilDate(day);
  std::string name;
  appendDigits(name, date.year, 4);
  name.push_back('-');
  appendDigits(name, date.month, 2);
  name.push_back('-');
  appendDigits(name, date.day, 2);
  return name;
}

std::string weekName(Day day) {
  int year;
  int week;
  isoWeekOf(day, &year, &week);
  std::string name;
  appendDigits(name, year, 4);
  name.append("-W");
  appendDigits(name, week, 2);
  return name;
}

std::string monthName(Day day) {
  CivilDate date = civilDate(day);
  std::string name;
  appendDigits(name, date.year, 4);
  name.push_back('-');
  appendDigits(name, date.month, 2);
  return name;
}

bool isDatedKind(PeriodKind kind) { return kind != PeriodKind::kNone && kind != PeriodKind::kLog; }

std::string_view periodKindName(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::kDay:
      return "day";
    case PeriodKind::kWeek:
      return "week";
    case PeriodKind::kMonth:
      return "month";
    case PeriodKind::kLog:
      return "log";
    case PeriodKind::kYear:
      return "year";
    case PeriodKind::kDecade:
      return "decade";
    case PeriodKind::kCentury:
      return "century";
    case PeriodKind::kMillennium:
      return "millennium";
    case PeriodKind::kHour:
      return "hour";
    case PeriodKind::kHourOfDay:
      return "hour-of-day";
    case PeriodKind::kNone:
      break;
  }
  return "";
}

namespace {

// Periods of whole months: how many months one spans; 0 for days and weeks.
int64_t monthsPerPeriod(PeriodKind by) {
  switch (by) {
    case PeriodKind::kMonth:
      return 1;
    case PeriodKind::kYear:
      return 12;
    case PeriodKind::kDecade:
      return 120;
    case PeriodKind::kCentury:
      return 1200;
    case PeriodKind::kMillennium:
      return 12000;
    default:
      return 0;
  }
}

int64_t monthNumber(Day day) {
  CivilDate date = civilDate(day);
  return int64_t{date.year} * 12 + date.month - 1;
}

// Divides by monthsPerPeriod, so `by` must be a kind of whole months; callers check for 0 first.
int64_t monthPeriodNumber(PeriodKind by, Day day) { return monthNumber(day) / monthsPerPeriod(by); }

Day monthPeriodStart(PeriodKind by, int64_t number) {
  // A period that would begin before kFirstYear starts in January of that year instead. May 1999
  // is month 23992, decade 199, which starts at month 23880, January 1990.
  const int64_t month = std::max<int64_t>(number * monthsPerPeriod(by), int64_t{kFirstYear} * 12);
  return dayOf(static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1);
}

// A year's number in at least four digits.
std::string yearName(Day day) {
  // Keeps the digits of a longer year, where appendDigits would cut them.
  std::string digits = std::to_string(civilDate(day).year);
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

Day periodStart(PeriodKind by, Day day) {
  if (by == PeriodKind::kWeek) return isoWeekStart(day);
  if (monthsPerPeriod(by) != 0) return monthPeriodStart(by, monthPeriodNumber(by, day));
  return day;
}

// For weeks `first` must be a Monday, while for whole months any day of the first period will do.
// A day in a period before it would wrap to a huge index.
size_t periodIndexFrom(PeriodKind by, Day first, Day day) {
  if (by == PeriodKind::kWeek) return static_cast<size_t>((isoWeekStart(day) - first) / 7);
  if (monthsPerPeriod(by) != 0)
    return static_cast<size_t>(monthPeriodNumber(by, day) - monthPeriodNumber(by, first));
  return static_cast<size_t>(day - first);
}

// Undoes periodIndexFrom: by month, index 2 from November 2024 gives 2025-01-01.
Day periodStartAt(PeriodKind by, Day first, size_t index) {
  if (by == PeriodKind::kWeek) return first + static_cast<Day>(index) * 7;
  if (monthsPerPeriod(by) != 0)
    return monthPeriodStart(by, monthPeriodNumber(by, first) + static_cast<int64_t>(index));
  return first + static_cast<Day>(index);
}

Day periodLastDay(PeriodKind by, Day start) {
  if (by == PeriodKind::kWeek) return start + 6;
  if (by == PeriodKind::kMonth) return nextMonthStart(start) - 1;
  // The day before the next period starts, so a decade from 1990 ends on 1999-12-31.
  if (monthsPerPeriod(by) != 0) return monthPeriodStart(by, monthPeriodNumber(by, start) + 1) - 1;
  return start;
}

std::string periodName(PeriodKind by, Day start) {
  if (by == PeriodKind::kWeek) return weekName(start);
  if (by == PeriodKind::kMonth) return monthName(start);
  if (by == PeriodKind::kYear) return yearName(start);
  // Spans longer than a year are named by their first and last years, as "1990-1999".
  if (monthsPerPeriod(by) != 0) return yearName(start) + "-" + yearName(periodLastDay(by, start));
  return dayName(start);
}

}  // namespace mirstat
