// The rule for traffic that is unusual rather than gone (--unusual): a day's
// value against the same weekday of the weeks before it, by the median and
// the median absolute deviation, computed exactly (no floating point).
//
// With v the day's value, b the median of the days compared, s = 1.4826 x
// the median absolute deviation, K the factor and `least` the least amount
// that counts, v is a spike when v - b > K x max(s, b/2, least), and a drop
// when b - v > max(K x s, least) and v < b/2.
#ifndef MIRSTAT_CHECK_UNUSUAL_H_
#define MIRSTAT_CHECK_UNUSUAL_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace mirstat {

__extension__ typedef __int128 UsualWide;

// The days compared: the same weekday of this many weeks before.
inline constexpr int kUsualWeeks = 8;
// How far back before yesterday the rule reads: the weeks compared with
// the day before yesterday.
inline constexpr int64_t kUsualDaysBack = 1 + 7 * kUsualWeeks;
// No day is judged before the data spans this many days before it.
inline constexpr int64_t kUsualLeastSpan = 14;

// K as written, a decimal number above 0: numerator / denominator (a power
// of ten).
struct UsualFactor {
  int64_t numerator = 4;
  int64_t denominator = 1;
};

// Reads K: digits with at most one point, above 0, at most 6 digits before
// the point and 3 after it (so that every product stays within 128 bits).
// False for any other text.
bool parseUsualFactor(std::string_view text, UsualFactor* factor);

// The median of the days compared and their median absolute deviation, as
// halves and quarters so that both stay whole numbers.
struct Usual {
  bool known = false;      // at least two days were compared
  UsualWide twice = 0;     // 2 x the median
  UsualWide madFours = 0;  // 4 x the median absolute deviation
};

// Of an even count the median is the mean of the middle two.
Usual usualOf(std::vector<int64_t> days);

enum class Unusualness { kUsual, kSpike, kDrop };

Unusualness judgeUsual(int64_t value, const Usual& usual, const UsualFactor& factor, int64_t least);

}  // namespace mirstat

#endif  // MIRSTAT_CHECK_UNUSUAL_H_
