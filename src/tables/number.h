// Numbers as the tosser's log writes them, and the wrapping sums kept of them.
#ifndef MIRSTAT_TABLES_NUMBER_H_
#define MIRSTAT_TABLES_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace mirstat {

// a + b modulo 2^64. Counters and totals wrap instead of overflowing, so the
// sum is taken in unsigned arithmetic and converted back once.
inline int64_t wrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// How many of the eight bytes at `p` are decimal digits before the first
// that is not, 0 to 8, without a branch per byte. A byte is a digit when its
// high nibble is 3 and adding 6 keeps it so; an add that carries out of a
// byte (from 0xFA on) upsets only the bytes after it, which lie past the
// first non-digit and do not count.
inline size_t leadingDigits8(const char* p) {
  constexpr uint64_t kOnes = ~uint64_t{0} / 255;
  const uint64_t word = loadLittleEndian64(p);
  const uint64_t high = kOnes * 0xF0;
  const uint64_t off = ((word & high) ^ (kOnes * 0x30)) | (((word + kOnes * 0x06) & high) ^ (kOnes * 0x30));
  // Bit 4 of each byte of `nonDigit` is set where a byte is not a digit.
  const uint64_t nonDigit = ((off >> 4) + kOnes * 0x0F) & (kOnes * 0x10);
  return nonDigit == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(nonDigit)) / 8;
}

// The value of the `count` digits (1 to 8) at `p`: the digits are moved to
// the top of a word, behind leading zeros, and paired up three times.
inline uint64_t digitsValue8(const char* p, size_t count) {
  constexpr uint64_t kOnes = ~uint64_t{0} / 255;
  uint64_t word = loadLittleEndian64(p);
  word = ((word & (kOnes * 0x0F)) << (8 * (8 - count)));
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFull;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFull;
  return (word * 10000 + (word >> 32)) & 0xFFFFFFFFull;
}

inline constexpr uint64_t kPowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The number at the start of `text`: blanks and tabs (nothing else) are
// skipped, one optional "+" or "-" is taken, then decimal digits for as long
// as they come. Digits beyond 64 bits keep the low 64 bits; whatever follows
// the digits is ignored. A text with no digit at that place gives 0. `*end`
// is where the digits end (where they would start when there are none).
// Inline: the scanner reads two or three of these on most lines.
inline int64_t leadingNumber(std::string_view text, size_t* end) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  // Eight bytes at a time while eight are there; the usual counts and
  // sizes have fewer digits, so one step reads them.
  while (text.size() - i >= 8) {
    size_t digits = leadingDigits8(text.data() + i);
    if (digits == 0) break;
    value = value * kPowersOfTen[digits] + digitsValue8(text.data() + i, digits);
    i += digits;
    if (digits < 8) {
      if (negative) value = 0 - value;
      *end = i;
      return static_cast<int64_t>(value);
    }
  }
  for (; i < text.size(); ++i) {
    unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (negative) value = 0 - value;
  *end = i;
  return static_cast<int64_t>(value);
}

inline int64_t leadingNumber(std::string_view text) {
  size_t end;
  return leadingNumber(text, &end);
}

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_NUMBER_H_
