// The dates of mirstat-export's lines and options: the date at the start of
// a log line's leading field, as the default forms or --date-format read
// it, and the dates of --since and --until; days on the calendar
// (calendar.h).
//
//   2026-12-28 10:00:00 RU.FIDO: toss - 12 msgs (3456 bytes)
//   28.12.2026 10:00:00 RU.FIDO: toss - 12 msgs (3456 bytes)
//   28 Dec 26 10:00:00 RU.FIDO: toss - 12 msgs (3456 bytes)     (--date-format='%d %b %y')
//   8 Dec 26 10:00:00 RU.FIDO: toss - 12 msgs (3456 bytes)      (--date-format='%e %b %y')
#ifndef MIRSTAT_DAYS_DATES_H_
#define MIRSTAT_DAYS_DATES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "days/calendar.h"

namespace mirstat {

// How the leading field writes its date. The default reads YYYY-MM-DD and
// DD.MM.YYYY; --date-format gives a small strftime-like pattern instead.
// Every pattern has a fixed width: the date depends on the field's first
// `width` bytes alone.
struct DateFormat {
  enum class Step : uint8_t { kLiteral, kYear4, kYear2, kMonth, kMonthName, kDay, kBlankDay, kAnyByte };
  struct Part {
    Step step = Step::kLiteral;
    char literal = 0;
  };
  bool pattern = false;     // false: the default two forms
  std::vector<Part> parts;  // one per directive or literal byte of the pattern
  size_t width = 10;        // bytes of the field that the date is read from
};

// Reads a --date-format pattern: %Y (four digits), %y (two, 69-99 as 19yy,
// 00-68 as 20yy), %m and %d (two digits), %e (a blank or a digit, then a
// digit; at the start of the pattern also a lone digit, as the blank before
// it is skipped with the line's leading blanks), %b (an English month
// abbreviation, in any case), %? (any one byte), %% and any other byte as
// itself. False with `*problem` set, for the usage message, when the
// pattern has another directive, no year, no month or no day, one of them
// twice, or is longer than `maxWidth` bytes.
bool parseDateFormat(std::string_view text, size_t maxWidth, DateFormat* format, std::string* problem);

// The bytes that the date takes at the start of `field`: the pattern's
// width, one less where it starts with %e and the field with a lone digit.
size_t dateWidth(const DateFormat& format, std::string_view field);

// After a pattern's date, the line's leading field holds a blank, the time
// HH:MM:SS and a blank; the body follows.
inline constexpr size_t kTimeFieldLength = 10;

// Where the body of `line` starts: without a pattern after the fixed
// leading field of mirstat's report (20 bytes), with one after the date as
// the pattern reads it and the time field, whether or not the date is one.
size_t leadingFieldWidth(const DateFormat& format, std::string_view line);

// The date at the start of `field`. False when the field does not start
// with one or when it names no real calendar day (2026-02-29, 2026-13-01,
// 00.01.2026) or year 0. Only reads `format`, so several threads may call it
// at once; allocates nothing.
bool readDate(const DateFormat& format, std::string_view field, Day* day);

// The time of day, in seconds from midnight, of the HH:MM:SS that follows
// the date at the start of `field` and one blank (00:00:00 to 23:59:59).
// False when the date's bytes are missing or the time is not there in
// full; the date itself is not read. Only reads `format`.
bool readTime(const DateFormat& format, std::string_view field, uint32_t* secondOfDay);

// A --since or --until value: YYYY-MM-DD; YYYY-MM, the month's first day
// for --since (`monthEnd` false) and its last for --until; "today" or
// "yesterday", counted from `today`. False when it is none of them.
bool parseRangeDate(std::string_view text, bool monthEnd, Day today, Day* day);

// The local calendar date now, from localtime (TZ applies).
Day localToday();

}  // namespace mirstat

#endif  // MIRSTAT_DAYS_DATES_H_
