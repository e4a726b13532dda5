// Numbers as the tosser's log writes them, and the wrapping sums kept of them.
#ifndef MIRSTAT_TABLES_NUMBER_H_
#define MIRSTAT_TABLES_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirstat {

// a + b modulo 2^64. Counters and totals wrap instead of overflowing, so the
// sum is taken in unsigned arithmetic and converted back once.
inline int64_t wrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The number at the start of `text`: blanks and tabs (nothing else) are
// skipped, one optional "+" or "-" is taken, then decimal digits for as long
// as they come. Digits beyond 64 bits keep the low 64 bits; whatever follows
// the digits is ignored. A text with no digit at that place gives 0.
// Inline: the scanner reads two or three of these on most lines.
inline int64_t leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_NUMBER_H_
