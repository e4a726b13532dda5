// What the scan's fuzz targets share: the input as a reader's source, a
// failed property as an abort, and the tables as text to compare.
#ifndef MIRSTAT_FUZZ_FUZZ_COMMON_H_
#define MIRSTAT_FUZZ_FUZZ_COMMON_H_

#include <sys/types.h>

#include <algorithm>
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

}  // namespace fuzz
}  // namespace mirstat

#endif  // MIRSTAT_FUZZ_FUZZ_COMMON_H_
