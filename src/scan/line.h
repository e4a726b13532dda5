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
    hours = given->hours;
    notesTimes = newest != nullptr || hours != nullptr;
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
  // Where noteTime's runs go: the stamping's, or a worker's own.
  NewestTimes* newest = nullptr;
  HourTotals* hours = nullptr;
  bool notesTimes = false;  // either is set
  uint32_t timeStamp = 0;   // the run of lines that noteTime holds
  uint64_t latestTime = 0;  // its latest HH:MM:SS as a big-endian word, 0 for none
  bool runHasHours = false;
  DayHours runHours = {};  // its traffic by hour
  // The last time read for its hour, and that hour (-1: the time does not
  // read): the lines of one second take it again.
  uint64_t hourWord = 0;
  int wordHour = -1;
  bool uncached = false;
  bool held = false;
  uint32_t stamp = 0;
  uint64_t prefix[3] = {};  // the last field's words, masked
  uint64_t masks[3] = {};
};
static_assert(kLeadingFieldLength == 20,
              "the last line's stamp is kept by its leading field read as 8 + 8 + 4 bytes");

// Puts what noteTime holds of its run of lines to `cache.newest` and
// `cache.hours`, and begins a run of `stamp`.
void settleTimes(LastLineStamp& cache, uint32_t stamp = 0);

// Whether the eight bytes at `time` are HH:MM:SS from 00:00:00 to
// 23:59:59; a time reads where a blank comes before them.
//   2026-12-28 10:00:00 RU.FIDO: ...
inline bool clockReads(const char* time) {
  auto digit = [](char c, char most) { return c >= '0' && c <= most; };
  return time[2] == ':' && time[5] == ':' && digit(time[0], '2') &&
         digit(time[1], time[0] == '2' ? '3' : '9') && digit(time[3], '5') && digit(time[4], '9') &&
         digit(time[6], '5') && digit(time[7], '9');
}

// Keeps the time of a recorded line of `stamp`, its traffic `traffic`,
// whose leading field is `fieldLength` bytes (line.size() > fieldLength),
// when it reads: the latest of its run, and its traffic in its hour. For
// the latest alone the eight bytes are compared as one word, and only a
// later one is read.
inline void noteTime(LastLineStamp& cache, uint32_t stamp, std::string_view line, size_t fieldLength,
                     const LineTraffic& traffic) {
  if (stamp != cache.timeStamp) settleTimes(cache, stamp);
  if (fieldLength < 10 || stamp == 0) return;  // no room for a blank and the time; undated
  const char* time = line.data() + fieldLength - 9;
  uint64_t word;
  std::memcpy(&word, time, 8);
  word = __builtin_bswap64(word);
  if (time[-1] != ' ') return;
  if (cache.hours != nullptr) {
    if (word != cache.hourWord) {
      cache.hourWord = word;
      cache.wordHour = clockReads(time) ? (time[0] - '0') * 10 + (time[1] - '0') : -1;
    }
    if (cache.wordHour < 0) return;
    HourAmounts& hour = cache.runHours[static_cast<size_t>(cache.wordHour)];
    if (traffic.isEcho) {
      hour.msgs = wrappingAdd(hour.msgs, traffic.first);
      hour.size = wrappingAdd(hour.size, traffic.second);
    } else {
      hour.received = wrappingAdd(hour.received, traffic.first);
      hour.sent = wrappingAdd(hour.sent, traffic.second);
    }
    cache.runHasHours = true;
    if (word > cache.latestTime) cache.latestTime = word;
    return;
  }
  if (word > cache.latestTime && clockReads(time)) cache.latestTime = word;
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
