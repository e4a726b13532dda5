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

// Reads one line as nextLine gives it, whose body starts after its first
// `fieldLength` bytes, with the marks that came with it (or none). False
// when the line records nothing.
bool readTraffic(std::string_view line, size_t fieldLength, const LineMarks& marks, LineTraffic* traffic);

// The length of the leading field of `line` under `stamping` (which may be
// null).
inline size_t leadingFieldLength(const Stamping* stamping, std::string_view line) {
  if (stamping == nullptr || stamping->fieldLength == nullptr) return kLeadingFieldLength;
  return std::min(stamping->fieldLength(stamping->context, line), kMaxLeadingFieldLength);
}

// The stamp of the last recorded line and the first bytes of its leading
// field: lines of one day follow each other, so most lines take the stamp
// of the line before without a call. The field's 20 bytes are compared as
// three words under masks that keep the stamp's first bytes alone, with no
// call and no loop. One per thread.
struct LastLineStamp {
  explicit LastLineStamp(const Stamping* given) : stamping(given) {
    if (given == nullptr) return;
    newest = given->newest;
    char mask[kLeadingFieldLength] = {};
    std::memset(mask, 0xFF, std::min(given->prefixLength, kLeadingFieldLength));
    loadField(mask, masks);
    // A stamp that reads past the field's 20 bytes (a long --date-format
    // and its time) is asked of every line.
    uncached = given->prefixLength > kLeadingFieldLength;
  }
  static void loadField(const char* field, uint64_t (&words)[3]) {
    uint32_t last;
    std::memcpy(&words[0], field, 8);
    std::memcpy(&words[1], field + 8, 8);
    std::memcpy(&last, field + 16, 4);
    words[2] = last;
  }
  const Stamping* stamping;
  NewestTimes* newest = nullptr;  // where noteTime's runs go: the stamping's, or a worker's own
  uint32_t timeStamp = 0;         // the run of lines that noteTime keeps the latest time of
  uint64_t latestTime = 0;        // its HH:MM:SS as a big-endian word, 0 for none
  bool uncached = false;
  bool held = false;
  uint32_t stamp = 0;
  uint64_t prefix[3] = {};  // the last field's words, masked
  uint64_t masks[3] = {};
};
static_assert(kLeadingFieldLength == 20,
              "the last line's stamp is kept by its leading field read as 8 + 8 + 4 bytes");

// Puts the latest time of the run of lines that noteTime holds to
// `cache.newest`, and begins a run of `stamp`.
void settleTimes(LastLineStamp& cache, uint32_t stamp = 0);

// Keeps the time of a recorded line of `stamp` whose leading field is
// `fieldLength` bytes (line.size() > fieldLength), when it reads and
// is the latest of its run. The eight bytes are compared as one word: only
// a later one is read.
inline void noteTime(LastLineStamp& cache, uint32_t stamp, std::string_view line, size_t fieldLength) {
  if (stamp != cache.timeStamp) settleTimes(cache, stamp);
  if (fieldLength < 10) return;  // no room for a blank and the time
  uint64_t word;
  std::memcpy(&word, line.data() + fieldLength - 9, 8);
  word = __builtin_bswap64(word);
  if (word <= cache.latestTime || stamp == 0) return;  // 0: undated
  //   2026-12-28 10:00:00 RU.FIDO: ...   the eight bytes after a blank
  const char* p = line.data() + fieldLength - 9;
  auto digit = [](char c, char most) { return c >= '0' && c <= most; };
  const bool reads = p[-1] == ' ' && p[2] == ':' && p[5] == ':' && digit(p[0], '2') &&
                     digit(p[1], p[0] == '2' ? '3' : '9') && digit(p[3], '5') && digit(p[4], '9') &&
                     digit(p[6], '5') && digit(p[7], '9');
  if (reads) cache.latestTime = word;
}

// The stamp of a recorded line.
inline uint32_t stampOf(LastLineStamp& cache, std::string_view line) {
  if (line.size() < kLeadingFieldLength || cache.uncached) {
    // Only a leading field shorter than the usual one lets a line this short
    // record: rare enough to go without the cache.
    return cache.stamping->stamp(cache.stamping->context, line.substr(0, kMaxLeadingFieldLength));
  }
  uint64_t words[3];
  LastLineStamp::loadField(line.data(), words);
  for (int i = 0; i < 3; ++i) words[i] &= cache.masks[i];
  if (cache.held &&
      ((words[0] ^ cache.prefix[0]) | (words[1] ^ cache.prefix[1]) | (words[2] ^ cache.prefix[2])) == 0) {
    return cache.stamp;
  }
  cache.stamp = cache.stamping->stamp(cache.stamping->context, line.substr(0, kLeadingFieldLength));
  std::memcpy(cache.prefix, words, sizeof words);
  cache.held = true;
  return cache.stamp;
}

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_LINE_H_
