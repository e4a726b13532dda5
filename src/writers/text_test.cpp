#include "writers/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace mirstat {
namespace {

TEST(TextBytes, Units) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1075, "1.0 KiB"},  // 1.0498
      {1076, "1.1 KiB"},  // 1.0508
      {1126, "1.1 KiB"},  // 1.0996
      {1536, "1.5 KiB"},
      {1024 * 1024 - 52, "1023.9 KiB"},  // 1023.949
      {1024 * 1024 - 51, "1.0 MiB"},     // 1023.950 rounds up to 1024.0
      {1024 * 1024, "1.0 MiB"},
      {int64_t{5} << 30, "5.0 GiB"},
      {int64_t{1} << 40, "1.0 TiB"},
      {int64_t{1} << 50, "1.0 PiB"},
      {int64_t{1} << 60, "1.0 EiB"},
      {-1, "-1 B"},
      {-1023, "-1023 B"},
      {-1536, "-1.5 KiB"},
      {std::numeric_limits<int64_t>::max(), "8.0 EiB"},
      {std::numeric_limits<int64_t>::min(), "-8.0 EiB"},
  };
  for (const auto& known : cases) EXPECT_EQ(known.text, byteUnits(known.bytes)) << known.bytes;
}

TEST(TextHeadline, Template) {
  Headline headline;
  EXPECT_EQ("no dates: 0 msgs (0 B) tossed, 0 B sent, 0 B received, 0 areas, 0 nodes",
            textHeadline(headline));
  headline.dated = true;
  headline.first = headline.last = dayOf(2026, 12, 28);
  headline.echoes = {1280, 1246};
  headline.nodes = {3 << 20, 512};
  headline.areaCount = 12;
  headline.nodeCount = 9;
  headline.quietCount = 3;
  EXPECT_EQ(
      "2026-12-28: 1'246 msgs (1.3 KiB) tossed, 3.0 MiB sent, 512 B received, 12 areas, 9 nodes, 3 quiet",
      textHeadline(headline));
  headline.first = dayOf(2026, 12, 22);
  headline.quietCount = 0;
  EXPECT_EQ(
      "2026-12-22..2026-12-28: 1'246 msgs (1.3 KiB) tossed, 3.0 MiB sent, 512 B received, 12 areas, 9 nodes",
      textHeadline(headline));
  headline.echoes = {200, 1};
  headline.areaCount = headline.nodeCount = headline.quietCount = 1;
  EXPECT_EQ(
      "2026-12-22..2026-12-28: 1 msg (200 B) tossed, 3.0 MiB sent, 512 B received, 1 area, 1 node, 1 quiet",
      textHeadline(headline));
}

}  // namespace
}  // namespace mirstat
