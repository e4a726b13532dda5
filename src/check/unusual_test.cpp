/*
 * Checks the whole-number rule for unusual days in two ways: against worked tables and against
 * plainRule, a second computation in fractions. Days go through usualOf, whose result judgeUsual
 * weighs with a factor and a least amount, while plainRule takes the same days directly. The
 * random test relies on the two agreeing, so a change to the rule has to be made in both. The
 * reading of the factor is tested apart.
 */
#include "check/unusual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace mirstat {
namespace {

// The rule again, in plain fractions: each quantity a numerator over its
// own denominator, compared by cross-multiplying.
struct Fraction {
  UsualWide num, den;  // den > 0
};
// Results aren't reduced, so denominators grow with each step, but a product of positive
// denominators stays positive, as less needs.
Fraction sub(Fraction a, Fraction b) { return {a.num * b.den - b.num * a.den, a.den * b.den}; }
Fraction mul(Fraction a, Fraction b) { return {a.num * b.num, a.den * b.den}; }
// Multiplying across keeps the direction of the comparison only while both denominators are above
// 0.
bool less(Fraction a, Fraction b) { return a.num * b.den < b.num * a.den; }
Fraction larger(Fraction a, Fraction b) { return less(a, b) ? b : a; }

// Needs at least one value, since with none the even branch would index before the front. The mean
// of the middle two doubles the denominator: 1/1 and 2/1 give 3/2.
Fraction medianOf(std::vector<Fraction> values) {
  std::sort(values.begin(), values.end(), less);
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  const Fraction a = values[n / 2 - 1], b = values[n / 2];
  return {a.num * b.den + b.num * a.den, 2 * a.den * b.den};
}

// Has no counterpart to the unknown result of usualOf and doesn't raise a negative least to 0 as
// judgeUsual does, so comparing the two takes at least two days and a least of 0 or more.
Unusualness plainRule(int64_t v, const std::vector<int64_t>& days, Fraction k, int64_t least) {
  std::vector<Fraction> values;
  for (int64_t day : days) values.push_back({day, 1});
  const Fraction b = medianOf(values);
  std::vector<Fraction> deviations;
  for (const Fraction& x : values) {
    Fraction d = sub(x, b);
    // The denominator is positive, so the sign sits in the numerator and flipping it gives the
    // absolute value.
    if (d.num < 0) d.num = -d.num;
    deviations.push_back(d);
  }
  // For days 1 and 2 the deviations are 1/2 each, their median comes out as 4/8, and s is
  // 59304/80000, or 0.7413.
  const Fraction s = mul({14826, 10000}, medianOf(deviations));
  const Fraction value{v, 1}, floor{least, 1}, half = mul(b, {1, 2});
  // less is strict, so a value exactly on the limit is still usual.
  if (less(mul(k, larger(larger(s, half), floor)), sub(value, b))) return Unusualness::kSpike;
  if (less(larger(mul(k, s), floor), sub(b, value)) && less(value, half)) return Unusualness::kDrop;
  return Unusualness::kUsual;
}

TEST(Unusual, MedianAndDeviation) {
  const struct {
    std::vector<int64_t> days;
    bool known;
    int64_t twice, madFours;
  } cases[] = {
      {{}, false, 0, 0},
      {{5}, false, 0, 0},
      {{1, 2}, true, 3, 2},        // median 1.5, deviations 0.5 0.5
      {{0, 0, 10}, true, 0, 0},    // median 0, deviations 0 0 10
      {{4, 1, 3, 2}, true, 5, 4},  // median 2.5, deviations 0.5 0.5 1.5 1.5
      {{7, 7, 7, 7, 7, 7, 7, 100}, true, 14, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Usual usual = usualOf(cases[i].days);
    EXPECT_EQ(cases[i].known, usual.known) << i;
    // Fewer than two days leave the numbers at their defaults, which say nothing.
    if (!usual.known) continue;
    EXPECT_EQ(cases[i].twice, static_cast<int64_t>(usual.twice)) << i;
    EXPECT_EQ(cases[i].madFours, static_cast<int64_t>(usual.madFours)) << i;
  }
  // Twice the median is 2^64 - 2 here, too large for int64_t, so it is compared as UsualWide
  // instead of being cast as in the loop.
  const Usual huge = usualOf({INT64_MAX, INT64_MAX});
  EXPECT_TRUE(huge.twice == UsualWide{INT64_MAX} * 2 && huge.madFours == 0);
}

// Rows come mostly in pairs one step apart around a limit. In the row with both INT64_MIN and
// INT64_MAX as days, twice the median is -1, and the huge spread keeps even INT64_MAX usual.
TEST(Unusual, SpikesAndDropsAtTheirEdges) {
  const UsualFactor four;
  const struct {
    int64_t value;
    std::vector<int64_t> days;
    int64_t least;
    Unusualness kind;
  } cases[] = {
      // b = 100, s = 0: a spike needs v - 100 > 4 x max(0, 50, 10) = 200.
      {300, {100, 100}, 10, Unusualness::kUsual},
      {301, {100, 100}, 10, Unusualness::kSpike},
      // A drop needs 100 - v > max(0, 10) and v < 50.
      {50, {100, 100}, 10, Unusualness::kUsual},
      {49, {100, 100}, 10, Unusualness::kDrop},
      {95, {100, 100}, 60, Unusualness::kUsual},
      // b = 1000, MAD = 100, s = 148.26: a drop needs 1000 - v > 593.04.
      {406, {900, 1000, 1100}, 0, Unusualness::kDrop},
      {407, {900, 1000, 1100}, 0, Unusualness::kUsual},
      // Of an even count: median 1000, deviations 0 0 100 100, MAD 50; a
      // drop needs v < b/2 too.
      {703, {1100, 1000, 900, 1000}, 0, Unusualness::kUsual},
      {499, {1100, 1000, 900, 1000}, 0, Unusualness::kDrop},
      {500, {900, 1000, 1100, 1000, 1000}, 0, Unusualness::kUsual},  // MAD 0
      // A spike needs v - 1000 > 4 x max(148.26, 500, 0) = 2000.
      {3000, {900, 1000, 1100}, 0, Unusualness::kUsual},
      {3001, {900, 1000, 1100}, 0, Unusualness::kSpike},
      // K x s above b/2: 4 x 1.4826 x 100 = 593.04 with b = 1000 ... b = 200.
      {793, {100, 200, 300}, 0, Unusualness::kUsual},
      {794, {100, 200, 300}, 0, Unusualness::kSpike},
      // A usual 0: any value above K x least is a spike.
      {400, {0, 0, 0}, 100, Unusualness::kUsual},
      {401, {0, 0, 0}, 100, Unusualness::kSpike},
      {0, {0, 0}, 0, Unusualness::kUsual},
      {INT64_MAX, {INT64_MIN, INT64_MAX}, INT64_MAX, Unusualness::kUsual},
      {INT64_MAX, {0, 0}, 0, Unusualness::kSpike},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.kind, judgeUsual(c.value, usualOf(c.days), four, c.least)) << i;
    // The factor {4, 1} has to match the default of UsualFactor used for `four`.
    EXPECT_EQ(plainRule(c.value, c.days, {4, 1}, c.least),
              judgeUsual(c.value, usualOf(c.days), four, c.least))
        << i;
  }
}

TEST(Unusual, AgreesWithPlainFractions) {
  // A fixed seed gives the same rounds on every run, so a printed round number can be reproduced.
  std::mt19937_64 random(26);
  for (int round = 0; round < 20000; ++round) {
    std::vector<int64_t> days(2 + random() % 7);
    // Thirds and halves of the rounds overlap in every combination, so both scales meet both
    // denominators below. Values reach up to three times the scale of the days, which leaves room
    // for spikes.
    const int64_t scale = round % 3 == 0 ? 1000000000000 : 2000;
    for (int64_t& day : days) day = static_cast<int64_t>(random() % static_cast<uint64_t>(scale));
    const int64_t value = static_cast<int64_t>(random() % static_cast<uint64_t>(3 * scale));
    UsualFactor factor{static_cast<int64_t>(1 + random() % 99999), round % 2 == 0 ? 1 : 1000};
    const int64_t least = static_cast<int64_t>(random() % 500);
    ASSERT_EQ(plainRule(value, days, {factor.numerator, factor.denominator}, least),
              judgeUsual(value, usualOf(days), factor, least))
        << round;
  }
}

// Fractions stay unreduced, as 25/10 for "2.5". "1.2.3" is cut at its first point and fails on the
// second, which is no digit, while "1.0001" and "1000000" are one digit too long.
TEST(Unusual, FactorAsWritten) {
  const struct {
    const char* text;
    bool reads;
    int64_t numerator, denominator;
  } cases[] = {
      {"4", true, 4, 1},        {"2.5", true, 25, 10},
      {"0.001", true, 1, 1000}, {"999999.999", true, 999999999, 1000},
      {"0", false, 0, 0},       {"0.0", false, 0, 0},
      {"x", false, 0, 0},       {"", false, 0, 0},
      {"-1", false, 0, 0},      {"1.", false, 0, 0},
      {".5", true, 5, 10},      {"1e3", false, 0, 0},
      {"1.0001", false, 0, 0},  {"1000000", false, 0, 0},
      {"1.2.3", false, 0, 0},   {" 1", false, 0, 0},
  };
  for (const auto& c : cases) {
    UsualFactor factor;
    ASSERT_EQ(c.reads, parseUsualFactor(c.text, &factor)) << c.text;
    if (!c.reads) continue;
    EXPECT_EQ(c.numerator, factor.numerator) << c.text;
    EXPECT_EQ(c.denominator, factor.denominator) << c.text;
  }
}

}  // namespace
}  // namespace mirstat
