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

std::string nameOf(std::string_view bytes) {
  std::string text = "|";
  appendTextName(text, bytes);
  return text;
}

TEST(TextNames, Escapes) {
  EXPECT_EQ("|RU.FIDO ~!", nameOf("RU.FIDO ~!"));
  EXPECT_EQ("|A\\\\B", nameOf("A\\B"));
  EXPECT_EQ("|\\x1B[31m\\x07\\x00\\x7F\\xFF\\x0A", nameOf(std::string_view("\x1b[31m\x07\0\x7f\xff\n", 10)));
  EXPECT_EQ("|", nameOf(""));
}

TEST(TextNames, LongNamesAreCutBetweenEscapes) {
  EXPECT_EQ("|" + std::string(200, 'A'), nameOf(std::string(200, 'A')));
  EXPECT_EQ("|" + std::string(197, 'A') + "...", nameOf(std::string(201, 'A')));
  // 196 bytes, then an escape that would end past 197: cut before it.
  EXPECT_EQ("|" + std::string(196, 'A') + "...", nameOf(std::string(196, 'A') + "\x01" + "BBBB"));
  EXPECT_EQ("|" + std::string(196, 'A') + "...", nameOf(std::string(196, 'A') + "\\" + "BBBBBB"));
  EXPECT_EQ("|" + std::string(195, 'A') + "\\\\...", nameOf(std::string(195, 'A') + "\\" + "BBBBBB"));
  // Escaped, 50 control bytes take 200: no cut; 51 are cut after 49.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "\\x01";
  EXPECT_EQ("|" + fifty, nameOf(std::string(50, '\x01')));
  EXPECT_EQ("|" + fifty.substr(0, 49 * 4) + "...", nameOf(std::string(51, '\x01')));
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
}

}  // namespace
}  // namespace mirstat
