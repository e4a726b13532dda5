#include "scan/address.h"

#include <cstddef>
#include <cstring>

#include "tables/number.h"

namespace mirstat {

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'} <= 9; }

// The end of the run of digits that starts at `from`: eight bytes at a time
// while eight are there, since an address's runs are short and a byte loop
// would end each with a branch it cannot foresee.
size_t digitsEnd(std::string_view text, size_t from) {
  while (text.size() - from >= 8) {
    size_t digits = leadingDigits8(text.data() + from);
    from += digits;
    if (digits < 8) return from;
  }
  while (from < text.size() && isDigit(text[from])) ++from;
  return from;
}

// Given a ":" at `colon` that follows at least one digit, the end of the
// longest match of ":" [0-9]+ "/" [0-9]+ (X [0-9]+)? from there, or 0.
size_t matchAfterColon(std::string_view text, size_t colon) {
  size_t net = colon + 1;
  size_t netEnd = digitsEnd(text, net);
  if (netEnd == net || netEnd >= text.size() || text[netEnd] != '/') return 0;
  size_t node = netEnd + 1;
  size_t nodeEnd = digitsEnd(text, node);
  if (nodeEnd == node) return 0;
  // The point part, when the byte after the node's digits and a digit behind
  // it make one, runs on to the end of its digits. Otherwise the match ends
  // with the node's digits: a point part carved out of them would end there
  // too.
  size_t point = nodeEnd + 1;
  if (point < text.size() && text[nodeEnd] != '\0' && isDigit(text[point])) {
    return digitsEnd(text, point);
  }
  return nodeEnd;
}

// A match starts where a run of digits ending at a ":" starts, so try the
// colons in order, as `nextColon(from)` finds them (text.size() when there
// is none). Each candidate looks back only to the previous colon and
// forward over three runs of digits, which keeps the search linear.
template <typename NextColon>
std::string_view findAddressWith(std::string_view text, NextColon nextColon) {
  size_t from = 0;
  while (from < text.size()) {
    size_t colon = nextColon(from);
    if (colon >= text.size()) break;
    size_t start = colon;
    while (start > from && isDigit(text[start - 1])) --start;
    if (start < colon) {
      size_t end = matchAfterColon(text, colon);
      if (end != 0) return text.substr(start, end - start);
    }
    from = colon + 1;
  }
  return std::string_view();
}

}  // namespace

std::string_view findAddress(std::string_view text) {
  return findAddressWith(text, [text](size_t from) {
    const void* found = std::memchr(text.data() + from, ':', text.size() - from);
    return found == nullptr ? text.size()
                            : static_cast<size_t>(static_cast<const char*>(found) - text.data());
  });
}

}  // namespace mirstat
