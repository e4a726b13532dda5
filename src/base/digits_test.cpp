/*
 * Pins the text of integers whose digits are grouped in threes, in two forms that treat the minus
 * sign differently, and with a separator that can be changed.
 */
#include "base/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace mirstat {
namespace {

// The sign takes a place in the count of three: -999 is four characters, so a separator follows
// the sign, while -42 is too short for one.
TEST(GroupDigits, Values) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1'000"},
      {12345, "12'345"},
      {123456, "123'456"},
      {1000000, "1'000'000"},
      {1234567, "1'234'567"},
      {2147483647, "2'147'483'647"},
      {2147483648, "2'147'483'648"},
      {-42, "-42"},
      {-999, "-'999"},
      {-1000, "-1'000"},
      {-1234, "-1'234"},
      {-123456, "-'123'456"},
      {-1234567, "-1'234'567"},
      {-2147483648, "-2'147'483'648"},
      {std::numeric_limits<int64_t>::max(), "9'223'372'036'854'775'807"},
      {std::numeric_limits<int64_t>::min(), "-9'223'372'036'854'775'808"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, groupDigits(c.value)) << c.value;
}

TEST(GroupDigits, SignBeforeTheGroups) {
  EXPECT_EQ("0", groupSignedDigits(0));
  EXPECT_EQ("1'246", groupSignedDigits(1246));
  EXPECT_EQ("-999", groupSignedDigits(-999));
  EXPECT_EQ("-123'456", groupSignedDigits(-123456));
  EXPECT_EQ("-9'223'372'036'854'775'807", groupSignedDigits(-std::numeric_limits<int64_t>::max()));
  // The minimum has no positive counterpart in int64_t, so plain negation cannot yield its digits.
  EXPECT_EQ("-9'223'372'036'854'775'808", groupSignedDigits(std::numeric_limits<int64_t>::min()));
}

TEST(GroupDigits, UsesTheSeparatorInForce) {
  groupSeparator = ' ';
  EXPECT_EQ("1 234 567", groupDigits(1234567));
  // The separator is shared state: left as a blank, it would change later results.
  groupSeparator = '\'';
  EXPECT_EQ("1'234'567", groupDigits(1234567));
}

}  // namespace
}  // namespace mirstat
