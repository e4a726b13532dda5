#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mirstat {
namespace {

TEST(WholeNumber, DigitsAloneFromTheLeastUpAndAtMostTheMost) {
  const struct {
    const char* value;
    int64_t least, most;
    bool parsed;
    int64_t number;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"7", 1, 10, true, 7},
      {"10", 1, 10, true, 10},
      {"11", 1, 10, true, 10},
      {"0", 1, 10, false, 0},
      {"", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"+1", 0, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"1.5", 0, 10, false, 0},
      {"0x10", 0, 99, false, 0},
      {"86401", 0, 86400, true, 86400},
      {"9223372036854775807", 1, INT64_MAX, true, INT64_MAX},
      {"99999999999999999999999", 1, INT64_MAX, true, INT64_MAX},
      {"000000000000000000000000042", 1, INT64_MAX, true, 42},
  };
  for (const auto& known : cases) {
    int64_t number = -1;
    EXPECT_EQ(known.parsed, parseWholeNumber(known.value, known.least, known.most, &number)) << known.value;
    if (known.parsed) {
      EXPECT_EQ(known.number, number) << known.value;
    }
  }
}

}  // namespace
}  // namespace mirstat
