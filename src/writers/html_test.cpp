#include "writers/html.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mirstat {
namespace {

struct EscapeCase {
  std::string_view bytes;
  std::string_view text;   // in element text
  std::string_view plain;  // in a <title> or an SVG <text>
};

TEST(HtmlEscape, BytesOfEveryKind) {
  using namespace std::string_view_literals;
  const EscapeCase cases[] = {
      {"RU.FIDO", "RU.FIDO", "RU.FIDO"},
      {"", "", ""},
      {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;", "&lt;script&gt;&amp;&quot;&#39;"},
      {"A\0B"sv, "A<span class=\"x\">\\x00</span>B", "A\\x00B"},
      {"\xFF\xFE", "<span class=\"x\">\\xFF\\xFE</span>", "\\xFF\\xFE"},
      {"\x1F \x7F~\xC4\x80",
       "<span class=\"x\">\\x1F</span> <span class=\"x\">\\x7F</span>~"
       "<span class=\"x\">\\xC4\\x80</span>",
       "\\x1F \\x7F~\\xC4\\x80"},
      {"\t\n\r", "<span class=\"x\">\\x09\\x0A\\x0D</span>", "\\x09\\x0A\\x0D"},
      // A backslash is an escape of its own: the text \x41 and the byte
      // 0x41's escape never look alike.
      {"\\x41", "<span class=\"x\">\\\\</span>x41", "\\\\x41"},
      {"A\\\x01", "A<span class=\"x\">\\\\\\x01</span>", "A\\\\\\x01"},
  };
  for (const EscapeCase& c : cases) {
    std::string text, plain;
    appendHtmlText(text, c.bytes);
    appendPlainText(plain, c.bytes);
    EXPECT_EQ(text, c.text) << c.plain;
    EXPECT_EQ(plain, c.plain);
  }
}

}  // namespace
}  // namespace mirstat
