#include "check/unusual.h"

#include <algorithm>

namespace mirstat {

namespace {

// 1.4826 as a fraction; with the median absolute deviation in quarters,
// every term below is a whole number of 1/40000.
constexpr UsualWide kSpreadNumerator = 14826;
constexpr UsualWide kScale = 40000;  // 10000 x 4

UsualWide middleSum(std::vector<UsualWide>& values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? 2 * values[n / 2] : values[n / 2 - 1] + values[n / 2];
}

}  // namespace

bool parseUsualFactor(std::string_view text, UsualFactor* factor) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.size() > 6 || fraction.size() > 3 || (whole.empty() && fraction.empty())) return false;
  if (point != std::string_view::npos && fraction.empty()) return false;
  UsualFactor parsed{0, 1};
  for (std::string_view digits : {whole, fraction}) {
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      parsed.numerator = parsed.numerator * 10 + (c - '0');
    }
  }
  for (size_t i = 0; i < fraction.size(); ++i) parsed.denominator *= 10;
  if (parsed.numerator == 0) return false;
  *factor = parsed;
  return true;
}

Usual usualOf(std::vector<int64_t> days) {
  Usual usual;
  if (days.size() < 2) return usual;
  std::vector<UsualWide> values(days.begin(), days.end());
  usual.known = true;
  usual.twice = middleSum(values);
  // |x - median| in halves, and their median in quarters.
  for (UsualWide& value : values) {
    const UsualWide deviation = 2 * value - usual.twice;
    value = deviation < 0 ? -deviation : deviation;
  }
  usual.madFours = middleSum(values);
  return usual;
}

Unusualness judgeUsual(int64_t value, const Usual& usual, const UsualFactor& factor, int64_t least) {
  if (!usual.known) return Unusualness::kUsual;
  // Each side times 40000: v, b = twice / 2, s = 14826 x madFours / 40000,
  // b/2 = twice / 4, and the factor's denominator moved to the left.
  const UsualWide v = kScale * value;
  const UsualWide b = kScale / 2 * usual.twice;
  const UsualWide spread = kSpreadNumerator * usual.madFours;
  const UsualWide halfBase = kScale / 4 * usual.twice;
  const UsualWide floor = kScale * std::max<int64_t>(least, 0);
  const UsualWide k = factor.numerator, d = factor.denominator;
  if ((v - b) * d > k * std::max({spread, halfBase, floor})) return Unusualness::kSpike;
  if ((b - v) * d > std::max(k * spread, floor * d) && 4 * UsualWide{value} < usual.twice)
    return Unusualness::kDrop;
  return Unusualness::kUsual;
}

}  // namespace mirstat
