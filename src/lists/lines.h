// The line cutting that both lists' parsers share (parse.h says the rules).
#ifndef MIRSTAT_LISTS_LINES_H_
#define MIRSTAT_LISTS_LINES_H_

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lists/parse.h"

namespace mirstat {

inline constexpr char kCtrlZ = 0x1A;

// Hands `take(kept, length)` a line: its first bytes (all of it when it is
// no longer than the cutter keeps) and its whole length, the CR before its
// line end dropped.
template <typename Take>
void handOutLine(std::string_view kept, uint64_t length, unsigned char last, Take& take) {
  if (length > 0 && last == '\r') {
    --length;
    if (kept.size() > length) kept.remove_suffix(1);
  }
  take(kept, length);
}

template <typename Take>
void cutLines(LineCutter& cutter, std::string_view bytes, Take take) {
  while (!bytes.empty() && !cutter.ended) {
    if (cutter.length == 0 && bytes.front() == kCtrlZ) {
      cutter.ended = true;
      return;
    }
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    const size_t n =
        lf == nullptr ? bytes.size() : static_cast<size_t>(static_cast<const char*>(lf) - bytes.data());
    if (lf != nullptr && cutter.length == 0) {
      // The whole line lies in the block: no copy.
      handOutLine(bytes.substr(0, n), n, n > 0 ? static_cast<unsigned char>(bytes[n - 1]) : 0, take);
    } else {
      if (cutter.carried.size() < cutter.keep) {
        cutter.carried.append(bytes.data(), std::min(n, cutter.keep - cutter.carried.size()));
      }
      cutter.length += n;
      if (n > 0) cutter.last = static_cast<unsigned char>(bytes[n - 1]);
      if (lf != nullptr) {
        handOutLine(cutter.carried, cutter.length, cutter.last, take);
        cutter.carried.clear();
        cutter.length = 0;
        cutter.last = 0;
      }
    }
    bytes.remove_prefix(lf == nullptr ? n : n + 1);
  }
}

// The unfinished last line, if any, its final Ctrl-Z dropped.
template <typename Take>
void endLines(LineCutter& cutter, Take take) {
  if (cutter.ended || cutter.length == 0) return;
  std::string_view kept = cutter.carried;
  uint64_t length = cutter.length;
  if (cutter.last == kCtrlZ) {
    --length;
    if (kept.size() > length) kept.remove_suffix(1);
    if (length == 0) return;
  }
  // Only a CR right before an LF belongs to the line's end.
  take(kept, length);
  cutter.carried.clear();
  cutter.length = 0;
}

}  // namespace mirstat

#endif  // MIRSTAT_LISTS_LINES_H_
