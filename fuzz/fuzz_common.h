// What the fuzz targets share: the input as a reader's source, a failed
// property as an abort, the tables as text to compare, and the characters
// of a report for people.
#ifndef MIRSTAT_FUZZ_FUZZ_COMMON_H_
#define MIRSTAT_FUZZ_FUZZ_COMMON_H_

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "scan/scan.h"

namespace mirstat {
namespace fuzz {

inline std::string_view source;
inline size_t sourceOffset = 0;

inline ssize_t readSource(void*, void* buffer, size_t count) {
  size_t n = std::min(count, source.size() - sourceOffset);
  std::memcpy(buffer, source.data() + sourceOffset, n);
  sourceOffset += n;
  return static_cast<ssize_t>(n);
}

// A reader of `bytes` that is no file, so that the scan reads it in one pass.
inline void openSource(LogReader& reader, std::string_view bytes, size_t blockSize) {
  source = bytes;
  sourceOffset = 0;
  initReaderFrom(reader, &readSource, nullptr, blockSize);
}

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Every record in table order, keys with their lengths.
inline std::string dump(EchoTable& echoes, NodeTable& nodes) {
  std::string text;
  walk(echoes, [&](const EchoStat& r) {
    text += "E" + std::to_string(r.name.size()) + ":" + r.name + " " + std::to_string(r.msgs) + " " +
            std::to_string(r.size) + "\n";
  });
  walk(nodes, [&](const NodeStat& r) {
    text += "N" + std::to_string(r.addressText.size()) + ":" + r.addressText + " " +
            std::to_string(r.received) + " " + std::to_string(r.sent) + "\n";
  });
  return text;
}

// The code point of the UTF-8 sequence at `text[*at]`, stepping past it;
// UINT32_MAX where none is well formed there.
inline uint32_t nextCodePoint(std::string_view text, size_t* at) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  const size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || *at + length > text.size()) return UINT32_MAX;
  uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[*at + k]);
    if ((next & 0xC0) != 0x80) return UINT32_MAX;
    value = value << 6 | (next & 0x3Fu);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return UINT32_MAX;
  *at += length;
  return value;
}

// A character that a report for people never shows as it is: a control
// but LF, or a bidirectional control.
inline bool isShownControl(uint32_t c) {
  return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace fuzz
}  // namespace mirstat

#endif  // MIRSTAT_FUZZ_FUZZ_COMMON_H_
