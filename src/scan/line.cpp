#include "scan/line.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "scan/address.h"
#include "tables/number.h"

namespace mirstat {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The first `byte` of `text` at or after `from`, or kNone. `marks` are the
// marks of `text` (in `Kind` for that byte), or null words to search.
template <uint64_t MarkWord::*Kind>
inline size_t findByte(std::string_view text, const LineMarks& marks, char byte, size_t from) {
  if (marks.words == nullptr) return text.find(byte, from);
  size_t end = marks.first + text.size();
  size_t at = nextMark<Kind>(marks.words, marks.first + from, end);
  return at == end ? kNone : at - marks.first;
}

// The text after `at`; empty when `at` is kNone.
std::string_view after(std::string_view text, size_t at) {
  return at == kNone ? std::string_view() : text.substr(at + 1);
}

// The first `byte` of `text` at or after `from`, or kNone: eight bytes at a
// time, for the short distances between the fields of a line, where a call
// to memchr costs more than the search.
inline size_t findNear(std::string_view text, char byte, size_t from) {
  constexpr uint64_t kOnes = ~uint64_t{0} / 255;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
  for (; from + 8 <= text.size(); from += 8) {
    const uint64_t x = loadLittleEndian64(text.data() + from) ^ pattern;
    // The lowest byte flagged here is the first that equals `byte`.
    const uint64_t zeros = (x - kOnes) & ~x & (kOnes * 0x80);
    if (zeros != 0) return from + static_cast<size_t>(__builtin_ctzll(zeros)) / 8;
  }
  for (; from < text.size(); ++from) {
    if (text[from] == byte) return from;
  }
  return kNone;
}

// Drops a "[nn] " tag: four bytes whose fourth is the first "]", and the
// byte after them.
static_assert(kTagEndIndex == 3, "the tag test looks at three bytes before its end");
std::string_view dropTag(std::string_view rest) {
  if (rest.size() <= kTagEndIndex || rest[kTagEndIndex] != kTagEnd) return rest;
  if (rest[0] == kTagEnd || rest[1] == kTagEnd || rest[2] == kTagEnd) return rest;
  return rest.substr(rest.size() < kTagLength ? rest.size() : kTagLength);
}

// Both echo markers start with ": ", so one pass over the body's colons
// followed by a blank finds the first toss marker and tells whether a sent
// marker stands anywhere; `*echoSent` set means the toss position is of no
// use. `at` is such a colon; false when the pass is over.
static_assert(kEchoSent.substr(0, 2) == ": " && kToss.substr(0, 2) == ": ", "echo markers start with \": \"");
inline bool passColon(std::string_view body, size_t at, size_t* toss, bool* echoSent) {
  std::string_view rest = body.substr(at);
  if (startsWith(rest, kEchoSent)) {
    *echoSent = true;
    *toss = kNone;
    return false;
  }
  if (*toss == kNone && startsWith(rest, kToss)) *toss = at;
  return true;
}

// The colon-blank marks of body[0, 64) in one word, bit i for body[i]: the
// two mark words that the body's first 64 bytes fall in, joined without a
// branch, since where a line starts within its word is a toss-up.
inline uint64_t firstColonMarks(std::string_view body, const LineMarks& marks) {
  const size_t start = marks.first;
  const size_t word = start / 64;
  const size_t shift = start % 64;
  // Words past the line's last one may lie past the marked block: the
  // last one is read again instead, and its bits dropped.
  const size_t more = static_cast<size_t>(word < (start + body.size() - 1) / 64);
  const uint64_t low = marks.words[word].colonBlank >> shift;
  const uint64_t high = marks.words[word + more].colonBlank & (0 - uint64_t{more});
  const uint64_t window = low | ((high << 1) << (63 - shift));
  return body.size() >= 64 ? window : window & ((uint64_t{1} << body.size()) - 1);
}

size_t findToss(std::string_view body, const LineMarks& marks, bool* echoSent) {
  size_t toss = kNone;
  *echoSent = false;
  size_t from = 0;
  if (marks.words != nullptr && !body.empty()) {
    for (uint64_t bits = firstColonMarks(body, marks); bits != 0; bits &= bits - 1) {
      if (!passColon(body, static_cast<size_t>(__builtin_ctzll(bits)), &toss, echoSent)) return kNone;
    }
    from = 64;
  }
  while (from < body.size()) {
    size_t at = findByte<&MarkWord::colonBlank>(body, marks, ':', from);
    if (at == kNone) break;
    if (!passColon(body, at, &toss, echoSent)) return kNone;
    from = at + 1;
  }
  return toss;
}

// Whether any byte of `word` is a lower-case letter, 0x61 to 0x7A: the
// "has a byte between m and n" word trick, exact for m = 0x60, n = 0x7B.
bool hasLowerCase(uint64_t word) {
  constexpr uint64_t kOnes = ~uint64_t{0} / 255;
  constexpr uint64_t kLow7 = kOnes * 127;
  const uint64_t low = word & kLow7;
  return ((kOnes * (127 + 0x7B) - low) & ~word & (low + kOnes * (127 - 0x60)) & (kOnes * 128)) != 0;
}

// An area counts unless its name holds a lower-case letter or is NETMAIL.
// Names of eight bytes or more are read as words, the last one overlapping
// the one before it, so that no byte loop ends the test.
bool passesAreaTest(std::string_view name) {
  if (name == kNetmail) return false;
  const size_t n = name.size();
  if (n < 8) {
    for (char c : name) {
      if (c >= 'a' && c <= 'z') return false;
    }
    return true;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&word, name.data() + i, 8);
    if (hasLowerCase(word)) return false;
  }
  std::memcpy(&word, name.data() + n - 8, 8);
  return !hasLowerCase(word);
}

// "AREA: toss - MSGS ... (SIZE ...)"
bool readToss(std::string_view body, size_t toss, LineTraffic* traffic) {
  std::string_view name = body.substr(0, toss);
  if (!passesAreaTest(name)) return false;
  size_t rest = toss + kToss.size();
  size_t countEnd;
  int64_t msgs = leadingNumber(body.substr(rest), &countEnd);
  // Blanks, a sign and digits hold no "(", so the search may start where
  // the count ends.
  size_t paren = findNear(body, kOpenParen, rest + countEnd);
  *traffic = LineTraffic{true, name, msgs, leadingNumber(after(body, paren))};
  return true;
}

// "Sent to ADDRESS ... - COUNT bytes ...": the count is what follows the
// first "-", and counts only when a "bytes" follows it. Cutting the count
// text before that "bytes" never changes its leading number.
void readSent(std::string_view body, LineTraffic* traffic) {
  int64_t count = 0;
  size_t dash = findNear(body, kCountDash, kSentTo.size());
  if (dash != kNone) {
    std::string_view countText = body.substr(dash + 1);
    size_t countEnd;
    int64_t number = leadingNumber(countText, &countEnd);
    // Mostly the "bytes" stands one blank after the count.
    if (startsWith(countText.substr(std::min(countText.size(), countEnd + 1)), kBytes) ||
        countText.find(kBytes) != kNone) {
      count = number;
    }
  }
  *traffic = LineTraffic{false, findAddress(body), 0, count};
}

// "[Inbound] (COUNT ... ADDRESS ...)": both come from behind the first "(".
void readReceived(std::string_view body, LineTraffic* traffic) {
  std::string_view rest = after(body, findNear(body, kOpenParen, kInbound.size()));
  *traffic = LineTraffic{false, findAddress(rest), leadingNumber(rest), 0};
}

}  // namespace

bool readTraffic(std::string_view line, size_t fieldLength, const LineMarks& marks, LineTraffic* traffic) {
  if (line.size() <= fieldLength) return false;
  std::string_view body = dropTag(line.substr(fieldLength));
  LineMarks bodyMarks{marks.words, marks.first + (line.size() - body.size())};
  if (startsWith(body, kSentTo)) {
    readSent(body, traffic);
    return true;
  }
  bool echoSent;
  size_t toss = findToss(body, bodyMarks, &echoSent);
  if (echoSent) return false;
  if (toss != kNone) return readToss(body, toss, traffic);
  if (!startsWith(body, kInbound)) return false;
  readReceived(body, traffic);
  return true;
}

void addHourAmounts(HourAmounts& into, const HourAmounts& from) {
  into.msgs = wrappingAdd(into.msgs, from.msgs);
  into.size = wrappingAdd(into.size, from.size);
  into.received = wrappingAdd(into.received, from.received);
  into.sent = wrappingAdd(into.sent, from.sent);
}

void addDayHours(DayHours& into, const DayHours& from) {
  for (size_t h = 0; h < into.size(); ++h) addHourAmounts(into[h], from[h]);
}

void settleTimes(LastLineStamp& cache, uint32_t stamp) {
  if (cache.latestTime != 0) {
    // HH:MM:SS, big-endian: the digits at bytes 7-6, 4-3 and 1-0 from the low end.
    auto two = [&](int high) {
      return static_cast<uint32_t>(((cache.latestTime >> (8 * high)) & 0xFF) - '0') * 10 +
             static_cast<uint32_t>(((cache.latestTime >> (8 * (high - 1))) & 0xFF) - '0');
    };
    const uint32_t second = (two(7) * 60 + two(4)) * 60 + two(1);
    if (cache.newest != nullptr) {
      auto [held, added] = cache.newest->emplace(cache.timeStamp, second);
      if (!added && held->second < second) held->second = second;
    }
  }
  if (cache.runHasHours) {
    addDayHours((*cache.hours)[cache.timeStamp], cache.runHours);
    cache.runHours = DayHours();
    cache.runHasHours = false;
  }
  cache.timeStamp = stamp;
  cache.latestTime = 0;
}

void mergeHourTotals(HourTotals& into, const HourTotals& from) {
  for (const auto& [stamp, hours] : from) addDayHours(into[stamp], hours);
}

void mergeNewestTimes(NewestTimes& into, const NewestTimes& from) {
  for (const auto& [stamp, second] : from) {
    auto [held, added] = into.emplace(stamp, second);
    if (!added && held->second < second) held->second = second;
  }
}

}  // namespace mirstat
