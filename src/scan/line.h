// The handling of one log line, which both the one pass and the scan on
// several cores stand on: its kind (toss, node-sent, node-received or none),
// where its fields are cut, their numbers, and its stamp. What it records is
// kept apart from where it is recorded: the one pass adds it to the tables,
// a scan worker to a tally of its own.
#ifndef MIRSTAT_SCAN_LINE_H_
#define MIRSTAT_SCAN_LINE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/markers.h"
#include "scan/marks.h"
#include "scan/options.h"

namespace mirstat {

// A toss line gives an area name with its message count and size, a
// node-sent or node-received line an address text with the bytes received
// and sent (one of them 0). `key` is a view into the line.
struct LineTraffic {
  bool isEcho = false;
  std::string_view key;
  int64_t first = 0;   // msgs, or received
  int64_t second = 0;  // size, or sent
};

// Reads one line as nextLine gives it, with the marks that came with it
// (or none). False when the line records nothing.
bool readTraffic(std::string_view line, const LineMarks& marks, LineTraffic* traffic);

// The stamp of the last recorded line and the first bytes of its leading
// field: lines of one day follow each other, so most lines take the stamp
// of the line before without a call. One per thread.
struct StampCache {
  explicit StampCache(const Stamping* given) : stamping(given) {}
  const Stamping* stamping;
  bool held = false;
  uint32_t stamp = 0;
  char prefix[kLeadingFieldLength] = {};
};

// The stamp of a recorded line (longer than its leading field).
inline uint32_t stampOf(StampCache& cache, std::string_view line) {
  const size_t n = std::min(cache.stamping->prefixLength, kLeadingFieldLength);
  if (cache.held && std::memcmp(cache.prefix, line.data(), n) == 0) return cache.stamp;
  cache.stamp = cache.stamping->stamp(cache.stamping->context, line.substr(0, kLeadingFieldLength));
  std::memcpy(cache.prefix, line.data(), n);
  cache.held = true;
  return cache.stamp;
}

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_LINE_H_
