#include "days/dates.h"

#include <time.h>

#include "base/quote.h"
#include "scan/markers.h"

namespace mirstat {

namespace {

constexpr char kMonthNames[12][4] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view kToday = "today";
constexpr std::string_view kYesterday = "yesterday";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `count` digits at `text`, or -1 when one of them is none.
int digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (!isDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Both numbers of the date checked, then its day.
bool makeDay(int year, int month, int dayOfMonth, Day* day) {
  if (!isCalendarDay(year, month, dayOfMonth)) return false;
  *day = dayOf(year, month, dayOfMonth);
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "Jan" to "Dec" in any case: 1 to 12, or -1.
int monthOfName(const char* text) {
  for (int month = 0; month < 12; ++month) {
    if (lower(text[0]) == kMonthNames[month][0] && lower(text[1]) == kMonthNames[month][1] &&
        lower(text[2]) == kMonthNames[month][2]) {
      return month + 1;
    }
  }
  return -1;
}

// YYYY-MM-DD or DD.MM.YYYY in the field's first ten bytes.
bool readDefaultDate(std::string_view field, Day* day) {
  if (field.size() < 10) return false;
  const char* p = field.data();
  if (p[4] == '-' && p[7] == '-') return makeDay(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2), day);
  if (p[2] == '.' && p[5] == '.') return makeDay(digits(p + 6, 4), digits(p + 3, 2), digits(p, 2), day);
  return false;
}

using Step = DateFormat::Step;

size_t widthOf(Step step) {
  switch (step) {
    case Step::kYear4:
      return 4;
    case Step::kYear2:
    case Step::kMonth:
    case Step::kDay:
    case Step::kBlankDay:
      return 2;
    case Step::kMonthName:
      return 3;
    case Step::kLiteral:
    case Step::kAnyByte:
      break;
  }
  return 1;
}

// A pattern's directives: the step of each, and which of the date's year
// (0), month (1) and day (2) it gives, -1 for none.
struct Directive {
  char letter;
  Step step;
  int gives;
};
constexpr Directive kDirectives[] = {
    {'Y', Step::kYear4, 0}, {'y', Step::kYear2, 0},    {'m', Step::kMonth, 1},    {'b', Step::kMonthName, 1},
    {'d', Step::kDay, 2},   {'e', Step::kBlankDay, 2}, {'?', Step::kAnyByte, -1},
};

// The part that "%" then `letter` makes, counted in `gives`; false for a
// letter that is no directive.
bool readDirective(char letter, DateFormat::Part* part, int (&gives)[3]) {
  if (letter == '%') {
    part->literal = '%';
    return true;
  }
  for (const Directive& directive : kDirectives) {
    if (directive.letter != letter) continue;
    part->step = directive.step;
    if (directive.gives >= 0) ++gives[directive.gives];
    return true;
  }
  return false;
}

// What is wrong with a pattern whose directives give `gives` and that is
// `width` bytes wide; empty when nothing is.
std::string patternProblem(const int (&gives)[3], size_t width, size_t maxWidth) {
  const int years = gives[0], months = gives[1], days = gives[2];
  if (years == 0) return "it has no year (%Y or %y)";
  if (months == 0) return "it has no month (%m or %b)";
  if (days == 0) return "it has no day (%d or %e)";
  if (years > 1 || months > 1 || days > 1) {
    return std::string("it gives the ") + (years > 1 ? "year" : months > 1 ? "month" : "day") + " twice";
  }
  if (width > maxWidth) {
    return "it is longer than the " + std::to_string(maxWidth) + " bytes of the leading field";
  }
  return "";
}

}  // namespace

bool parseDateFormat(std::string_view text, size_t maxWidth, DateFormat* format, std::string* problem) {
  const std::string invalid = "invalid date format " + quoteValue(text) + ": ";
  DateFormat parsed;
  parsed.pattern = true;
  parsed.width = 0;
  int gives[3] = {0, 0, 0};
  for (size_t i = 0; i < text.size(); ++i) {
    DateFormat::Part part;
    if (text[i] != '%') {
      part.literal = text[i];
    } else if (i + 1 == text.size()) {
      *problem = invalid + "a lone % at its end (write %% for a per cent sign)";
      return false;
    } else if (!readDirective(text[++i], &part, gives)) {
      *problem = invalid + quoteValue(std::string{'%', text[i]}) + " is not one of %Y %y %m %d %e %b %? %%";
      return false;
    }
    parsed.width += widthOf(part.step);
    parsed.parts.push_back(part);
  }
  *problem = patternProblem(gives, parsed.width, maxWidth);
  if (!problem->empty()) {
    *problem = invalid + *problem;
    return false;
  }
  *format = std::move(parsed);
  return true;
}

size_t dateWidth(const DateFormat& format, std::string_view field) {
  const bool loneDay = format.pattern && !format.parts.empty() && format.parts[0].step == Step::kBlankDay &&
                       !field.empty() && isDigit(field[0]) && (field.size() < 2 || !isDigit(field[1]));
  return loneDay ? format.width - 1 : format.width;
}

size_t leadingFieldWidth(const DateFormat& format, std::string_view line) {
  if (!format.pattern) return kLeadingFieldLength;
  return dateWidth(format, line) + kTimeFieldLength;
}

bool readDate(const DateFormat& format, std::string_view field, Day* day) {
  if (!format.pattern) return readDefaultDate(field, day);
  const size_t width = dateWidth(format, field);
  if (field.size() < width) return false;
  const char* p = field.data();
  int year = -1;
  int month = -1;
  int dayOfMonth = -1;
  if (width < format.width) {
    // A lone digit for the %e that starts the pattern.
    dayOfMonth = digits(p++, 1);
  }
  for (const DateFormat::Part& part : format.parts) {
    if (width < format.width && &part == &format.parts[0]) continue;
    switch (part.step) {
      case Step::kLiteral:
        if (*p != part.literal) return false;
        break;
      case Step::kYear4:
        year = digits(p, 4);
        break;
      case Step::kYear2:
        year = digits(p, 2);
        if (year >= 0) year += year >= 69 ? 1900 : 2000;
        break;
      case Step::kMonth:
        month = digits(p, 2);
        break;
      case Step::kMonthName:
        month = monthOfName(p);
        break;
      case Step::kDay:
        dayOfMonth = digits(p, 2);
        break;
      case Step::kBlankDay:
        dayOfMonth = p[0] == ' ' ? digits(p + 1, 1) : digits(p, 2);
        break;
      case Step::kAnyByte:
        break;
    }
    p += widthOf(part.step);
  }
  return makeDay(year, month, dayOfMonth, day);
}

bool readTime(const DateFormat& format, std::string_view field, uint32_t* secondOfDay) {
  //   2026-12-28 10:00:00 RU.FIDO: ...
  //              ^ the time, after the date and one blank
  const size_t at = format.pattern ? dateWidth(format, field) : 10;
  if (field.size() < at + 9 || field[at] != ' ') return false;
  const char* p = field.data() + at + 1;
  if (p[2] != ':' || p[5] != ':') return false;
  const int hour = digits(p, 2);
  const int minute = digits(p + 3, 2);
  const int second = digits(p + 6, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  *secondOfDay = static_cast<uint32_t>((hour * 60 + minute) * 60 + second);
  return true;
}

bool parseRangeDate(std::string_view text, bool monthEnd, Day today, Day* day) {
  if (text == kToday) {
    *day = today;
    return true;
  }
  if (text == kYesterday) {
    *day = today - 1;
    return true;
  }
  const char* p = text.data();
  if (text.size() == 10 && p[4] == '-' && p[7] == '-') {
    return makeDay(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2), day);
  }
  if (text.size() == 7 && p[4] == '-') {
    const int year = digits(p, 4);
    const int month = digits(p + 5, 2);
    if (!isCalendarDay(year, month, 1)) return false;
    *day = monthEnd ? dayOf(year, month, daysInMonth(year, month)) : dayOf(year, month, 1);
    return true;
  }
  return false;
}

Day localToday() {
  const time_t now = ::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local) == nullptr) return static_cast<Day>(now / 86400);
  return dayOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace mirstat
