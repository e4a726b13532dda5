#include "days/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace mirstat {
namespace {

// The day's name, or "none" when the field holds no date.
std::string dateIn(std::string_view field, const DateFormat& format = DateFormat()) {
  Day day;
  return readDate(format, field, &day) ? dayName(day) : "none";
}

DateFormat pattern(std::string_view text) {
  DateFormat format;
  std::string problem;
  EXPECT_TRUE(parseDateFormat(text, 20, &format, &problem)) << problem;
  return format;
}

std::string formatProblem(std::string_view text) {
  DateFormat format;
  std::string problem;
  if (parseDateFormat(text, 20, &format, &problem)) return "accepted";
  return problem;
}

std::string rangeDate(std::string_view text, bool monthEnd = false) {
  Day day;
  return parseRangeDate(text, monthEnd, dayOf(2027, 1, 1), &day) ? dayName(day) : "none";
}

TEST(Dates, DefaultForms) {
  EXPECT_EQ("2026-12-22", dateIn("2026-12-22 16:19:27 "));
  EXPECT_EQ("2026-12-22", dateIn("22.12.2026 16:19:27 "));
  EXPECT_EQ("2020-02-29", dateIn("2020-02-29"));
  EXPECT_EQ("2020-02-29", dateIn("29.02.2020"));
  EXPECT_EQ("none", dateIn("2026-02-29 00:00:00 "));
  EXPECT_EQ("none", dateIn("2026-13-01 00:00:00 "));
  EXPECT_EQ("none", dateIn("00.01.2026 00:00:00 "));
  EXPECT_EQ("none", dateIn("0000-01-01 00:00:00 "));
  EXPECT_EQ("none", dateIn("2026-1-22 16:19:27  "));
  EXPECT_EQ("none", dateIn("2026/12/22 16:19:27 "));
  EXPECT_EQ("none", dateIn("12/22/2026 16:19:27 "));
  EXPECT_EQ("none", dateIn("2026-12-2"));
  EXPECT_EQ("none", dateIn(""));
  EXPECT_EQ("none", dateIn("+026-12-22"));
}

TEST(Dates, Patterns) {
  EXPECT_EQ("2026-12-28", dateIn("28 Dec 26 10:00:00  ", pattern("%d %b %y")));
  EXPECT_EQ("2026-12-28", dateIn("28 DEC 26", pattern("%d %b %y")));
  EXPECT_EQ("1969-12-28", dateIn("28 dec 69", pattern("%d %b %y")));
  EXPECT_EQ("2068-12-28", dateIn("28 dEc 68", pattern("%d %b %y")));
  EXPECT_EQ("none", dateIn("28 Dex 26", pattern("%d %b %y")));
  EXPECT_EQ("2026-12-05", dateIn("Dec  5 2026", pattern("%b %e %Y")));
  EXPECT_EQ("2026-12-15", dateIn("Dec 15 2026", pattern("%b %e %Y")));
  EXPECT_EQ("none", dateIn("Dec 5  2026", pattern("%b %e %Y")));
  EXPECT_EQ("2026-12-22", dateIn("[12/22/2026]", pattern("[%m/%d/%Y]")));
  EXPECT_EQ("none", dateIn("(12/22/2026]", pattern("[%m/%d/%Y]")));
  EXPECT_EQ("2026-12-22", dateIn("Tue 22.12.2026", pattern("%?%?%? %d.%m.%Y")));
  EXPECT_EQ("2026-12-22", dateIn("%20261222", pattern("%%%Y%m%d")));
  EXPECT_EQ("none", dateIn("2026122", pattern("%Y%m%d")));
  EXPECT_EQ("none", dateIn("2026-12-22", pattern("%Y%m%d")));
  EXPECT_EQ(8u, pattern("%Y%m%d").width);
  EXPECT_EQ(9u, pattern("%d %b %y").width);
  EXPECT_EQ(11u, pattern("%b %e %Y").width);
}

// At the start of a pattern %e also takes a lone digit: the line's leading
// blanks, the one before the digit among them, are skipped.
TEST(Dates, LoneDigitAtTheStart) {
  EXPECT_EQ("2026-12-08", dateIn("8 Dec 26 10:00:00 ", pattern("%e %b %y")));
  EXPECT_EQ("2026-12-18", dateIn("18 Dec 26 10:00:00 ", pattern("%e %b %y")));
  EXPECT_EQ("2026-12-08", dateIn(" 8 Dec 26", pattern("%e %b %y")));
  EXPECT_EQ("2026-12-08", dateIn("8.12.2026", pattern("%e.%m.%Y")));
  EXPECT_EQ("2026-12-08", dateIn("8 Dec 26", pattern("%e %b %y")));
  EXPECT_EQ("none", dateIn("8 Dec 2", pattern("%e %b %y")));
  EXPECT_EQ("none", dateIn("Dec 5 2026", pattern("%b %e %Y")));  // only at the start
  EXPECT_EQ("none", dateIn("8 Dec 26", pattern("%d %b %y")));
}

// The body starts after the date as the pattern reads it, a blank, the
// time and a blank; without a pattern after mirstat's 20 bytes.
TEST(Dates, LeadingFieldWidth) {
  EXPECT_EQ(20u, leadingFieldWidth(DateFormat(), "28 Dec 26 10:00:00 RU.FIDO: toss - 1"));
  EXPECT_EQ(19u, leadingFieldWidth(pattern("%d %b %y"), "28 Dec 26 10:00:00 RU.FIDO: toss - 1"));
  EXPECT_EQ(19u, leadingFieldWidth(pattern("%d %b %y"), "no date here at all"));
  EXPECT_EQ(19u, leadingFieldWidth(pattern("%e %b %y"), "18 Dec 26 10:00:00 RU.FIDO: toss - 1"));
  EXPECT_EQ(18u, leadingFieldWidth(pattern("%e %b %y"), "8 Dec 26 10:00:00 RU.FIDO: toss - 1"));
  EXPECT_EQ(18u, leadingFieldWidth(pattern("%e %b %y"), "8"));
  EXPECT_EQ(21u, leadingFieldWidth(pattern("%b %e %Y"), "Dec  8 2026 10:00:00 RU.FIDO: toss - 1"));
  EXPECT_EQ(20u, leadingFieldWidth(pattern("%Y-%m-%d"), "2026-12-28 10:00:00 RU.FIDO: toss - 1"));
}

TEST(Dates, PatternProblems) {
  EXPECT_EQ("invalid date format '%d.%m.%q': '%q' is not one of %Y %y %m %d %e %b %? %%",
            formatProblem("%d.%m.%q"));
  EXPECT_EQ("invalid date format '%d.%m.%Y%': a lone % at its end (write %% for a per cent sign)",
            formatProblem("%d.%m.%Y%"));
  EXPECT_EQ("invalid date format '%d %b': it has no year (%Y or %y)", formatProblem("%d %b"));
  EXPECT_EQ("invalid date format '': it has no year (%Y or %y)", formatProblem(""));
  EXPECT_EQ("invalid date format '%Y-%d': it has no month (%m or %b)", formatProblem("%Y-%d"));
  EXPECT_EQ("invalid date format '%Y-%m': it has no day (%d or %e)", formatProblem("%Y-%m"));
  EXPECT_EQ("invalid date format '%Y-%m-%d %y': it gives the year twice", formatProblem("%Y-%m-%d %y"));
  EXPECT_EQ("invalid date format '%Y-%m-%d %b': it gives the month twice", formatProblem("%Y-%m-%d %b"));
  EXPECT_EQ("invalid date format '%Y-%m-%d xxxxxxxxxx': it is longer than the 20 bytes of the leading field",
            formatProblem("%Y-%m-%d xxxxxxxxxx"));
  EXPECT_EQ("accepted", formatProblem("%Y-%m-%d xxxxxxxxx"));
}

TEST(Dates, RangeDates) {
  EXPECT_EQ("2026-12-22", rangeDate("2026-12-22"));
  EXPECT_EQ("2020-02-01", rangeDate("2020-02"));
  EXPECT_EQ("2020-02-29", rangeDate("2020-02", true));
  EXPECT_EQ("2026-12-31", rangeDate("2026-12", true));
  EXPECT_EQ("2027-01-01", rangeDate("today"));
  EXPECT_EQ("2026-12-31", rangeDate("yesterday"));
  EXPECT_EQ("none", rangeDate("2026-02-29"));
  EXPECT_EQ("none", rangeDate("2026-13"));
  EXPECT_EQ("none", rangeDate("2026-12-22 "));
  EXPECT_EQ("none", rangeDate("22.12.2026"));
  EXPECT_EQ("none", rangeDate("2026"));
  EXPECT_EQ("none", rangeDate("Today"));
  EXPECT_EQ("none", rangeDate(""));
}

// The time after the date and one blank, in each date form: whole, of a
// real time of day, or none.
TEST(Dates, TimeOfTheLine) {
  DateFormat lone;
  std::string problem;
  ASSERT_TRUE(parseDateFormat("%e %b %y", 20, &lone, &problem)) << problem;
  const struct {
    const DateFormat& format;
    const char* field;
    int64_t second;  // -1: does not read
  } cases[] = {
      {DateFormat(), "2026-12-20 00:00:00 ", 0},
      {DateFormat(), "20.12.2026 23:59:59 ", 86399},
      {DateFormat(), "2026-12-20 14:05:09", 14 * 3600 + 5 * 60 + 9},
      {DateFormat(), "2026-12-20 24:00:00 ", -1},
      {DateFormat(), "2026-12-20 10:60:00 ", -1},
      {DateFormat(), "2026-12-20 10:00:60 ", -1},
      {DateFormat(), "2026-12-20 10:00:0", -1},
      {DateFormat(), "2026-12-20  10:00:0", -1},
      {DateFormat(), "2026-12-20 10-00-00 ", -1},
      {DateFormat(), "2026-12-20 1:00:00  ", -1},
      {DateFormat(), "2026-12-20T10:00:00 ", -1},
      {lone, "8 Dec 26 09:00:01 ", 9 * 3600 + 1},
      {lone, " 8 Dec 26 09:00:01 ", 9 * 3600 + 1},
      {lone, "18 Dec 26 09:00:01 ", 9 * 3600 + 1},
      {lone, "8 Dec 26  09:00:01 ", -1},
  };
  for (const auto& known : cases) {
    uint32_t second = 0;
    const bool read = readTime(known.format, known.field, &second);
    EXPECT_EQ(known.second >= 0, read) << known.field;
    if (read) {
      EXPECT_EQ(known.second, second) << known.field;
    }
  }
}

}  // namespace
}  // namespace mirstat
