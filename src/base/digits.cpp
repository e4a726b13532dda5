#include "base/digits.h"

#include <cstddef>
#include <cstdint>

namespace mirstat {

char groupSeparator = '\'';

std::string groupDigits(int64_t value) {
  // The decimal text, built from the right; the magnitude is taken in
  // unsigned arithmetic so that the most negative value has one too.
  char text[24];
  size_t start = sizeof text;
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  do {
    text[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[--start] = '-';

  size_t length = sizeof text - start;
  std::string grouped;
  grouped.reserve(length + length / 3);
  // The leftmost group takes what is left over from the groups of three,
  // one to three characters, never none.
  size_t firstGroup = (length - 1) % 3 + 1;
  grouped.append(text + start, firstGroup);
  for (size_t i = start + firstGroup; i < sizeof text; i += 3) {
    grouped.push_back(groupSeparator);
    grouped.append(text + i, 3);
  }
  return grouped;
}

std::string groupSignedDigits(int64_t value) {
  if (value >= 0 || value == INT64_MIN) return groupDigits(value);  // INT64_MIN groups as it is
  return "-" + groupDigits(-value);
}

}  // namespace mirstat
