/*
 * Runs threshold texts through the parsers and checks what comes out: whether a value alerts, how
 * a range is written and worded, and which texts are refused. The cases sit in tables and lists,
 * and a failed check prints the text it was about. The threshold test compares ranges by their
 * written form, so it leans on rangeText too.
 */
#include "check/range.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mirstat {
namespace {

// Values on an end and one step past it show that both ends belong to the range. The last two rows
// put an end at either limit of int64_t, where gathering the digits must not overflow.
TEST(CheckRange, EachFormAtItsEnds) {
  const struct {
    const char* text;
    int64_t value;
    bool alerts;
  } cases[] = {
      {"10", -1, true},
      {"10", 0, false},
      {"10", 10, false},
      {"10", 11, true},
      {"10:", 9, true},
      {"10:", 10, false},
      {"10:", INT64_MAX, false},
      {"~:10", INT64_MIN, false},
      {"~:10", 10, false},
      {"~:10", 11, true},
      {"10:20", 9, true},
      {"10:20", 10, false},
      {"10:20", 20, false},
      {"10:20", 21, true},
      {"@10:20", 9, false},
      {"@10:20", 10, true},
      {"@10:20", 20, true},
      {"@10:20", 21, false},
      {"@10", 0, true},
      {"@10", 11, false},
      {"@~:10", 10, true},
      {"@10:", 9, false},
      {"-5:-1", -5, false},
      {"-5:-1", 0, true},
      {":7", 0, false},
      {"5:5", 5, false},
      {"9223372036854775807", INT64_MAX, false},
      {"-9223372036854775808:", INT64_MIN, false},
  };
  for (const auto& c : cases) {
    Range range;
    // Stops at a refused text, since range would still hold its defaults and be judged as 0..0.
    ASSERT_TRUE(parseRange(c.text, &range)) << c.text;
    EXPECT_EQ(c.alerts, rangeAlerts(range, c.value)) << c.text << " at " << c.value;
  }
}

TEST(CheckRange, TextsOfEachForm) {
  const struct {
    const char* text;
    const char* canonical;
    const char* alert;
  } cases[] = {
      {"10", "10", "outside 0..10"},
      {"0:10", "10", "outside 0..10"},
      {"10:", "10:", "below 10"},
      {"~:10", "~:10", "above 10"},
      {"10:20", "10:20", "outside 10..20"},
      {"@10:20", "@10:20", "inside 10..20"},
      {"@10:", "@10:", "10 or more"},
      {"@~:10", "@~:10", "10 or less"},
      {"+3:-0", "3:0", ""},
  };
  for (const auto& c : cases) {
    Range range;
    // An empty alert text marks a row that must be refused, so its canonical text is never
    // compared.
    if (*c.alert == '\0') {
      EXPECT_FALSE(parseRange(c.text, &range)) << c.text;  // low above high
      continue;
    }
    ASSERT_TRUE(parseRange(c.text, &range)) << c.text;
    EXPECT_EQ(c.canonical, rangeText(range)) << c.text;
    EXPECT_EQ(c.alert, alertText(range)) << c.text;
  }
}

// "@@1" loses one mark and fails on the other, "10:20:30" is cut at the first colon and leaves
// "20:30" as the high end, and "~:~" fails because the tilde is read as a missing low end only.
TEST(CheckRange, MalformedTexts) {
  for (const char* text : {"", "@", "~", "abc", "1.5", "10:5", "1e3", "10:20:30", "~:~", "@@1", " 1", "1 ",
                           "9223372036854775808", "-9223372036854775809:", "10B", "0x10"}) {
    Range range;
    EXPECT_FALSE(parseRange(text, &range)) << text;
  }
}

// One bad side refuses the whole text: "10:5,1" fails on its warning range, "1,x" on its critical
// one.
TEST(CheckRange, ThresholdsOfOneOrTwoRanges) {
  const struct {
    const char* text;
    bool parses, hasWarning, hasCritical;
    const char* warning;
    const char* critical;
  } cases[] = {
      {"10:,5:", true, true, true, "10:", "5:"}, {",~:100", true, false, true, "", "~:100"},
      {"7", true, true, false, "7", ""},         {"7,", true, true, false, "7", ""},
      {"", false, false, false, "", ""},         {",", false, false, false, "", ""},
      {"1,2,3", false, false, false, "", ""},    {"x,1", false, false, false, "", ""},
      {"1,x", false, false, false, "", ""},      {"10:5,1", false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    Threshold threshold;
    ASSERT_EQ(c.parses, parseThreshold(c.text, &threshold)) << c.text;
    if (!c.parses) continue;
    EXPECT_EQ(c.hasWarning, threshold.hasWarning) << c.text;
    EXPECT_EQ(c.hasCritical, threshold.hasCritical) << c.text;
    // An unset range would be written as "0", not as the row's empty text, so it is compared only
    // under its flag.
    if (c.hasWarning) {
      EXPECT_EQ(c.warning, rangeText(threshold.warning)) << c.text;
    }
    if (c.hasCritical) {
      EXPECT_EQ(c.critical, rangeText(threshold.critical)) << c.text;
    }
  }
}

}  // namespace
}  // namespace mirstat
