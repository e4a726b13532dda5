#include "writers/html.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "writers/page_parts.h"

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
    appendHtmlText(text, c.bytes, NameShowing());
    appendPlainText(plain, c.bytes, NameShowing());
    EXPECT_EQ(text, c.text) << c.plain;
    EXPECT_EQ(plain, c.plain);
  }
}

// As the page shows names: valid UTF-8 as text, with --charset the others
// decoded; controls and bytes that do not decode stay escapes.
TEST(HtmlEscape, NamesInTheirCharacters) {
  NameCharset cp866;
  ASSERT_TRUE(cp866.open("CP866"));
  NameShowing page;
  page.decodeUtf8 = true;
  NameShowing decoded = page;
  decoded.charset = &cp866;
  const struct {
    const NameShowing* showing;
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {&page, "RU.\xD0\x9F<\xD0\xA0>", "RU.\xD0\x9F&lt;\xD0\xA0&gt;"},
      {&page, "\x90\x93.FIDO", "<span class=\"x\">\\x90\\x93</span>.FIDO"},
      {&decoded, "\x90\x93.FIDO", "\xD0\xA0\xD0\xA3.FIDO"},
      // A valid UTF-8 name is never decoded from the charset.
      {&decoded, "\xD0\x9F", "\xD0\x9F"},
      {&page, "A\xE2\x80\xAE\x1B\\B", "A<span class=\"x\">\\xE2\\x80\\xAE\\x1B\\\\</span>B"},
  };
  for (const auto& c : cases) {
    std::string text;
    appendHtmlText(text, c.bytes, *c.showing);
    EXPECT_EQ(c.text, text);
  }
}

// A long name is cut at kLongestShown characters, an escape counting as
// its four, and never inside a character or an escape.
TEST(HtmlEscape, CutBetweenCharacters) {
  NameShowing page;
  page.decodeUtf8 = true;
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "\xD0\x96";
  const ShownName shown = shownName(cyrillic, page, kLongestShown);
  EXPECT_TRUE(shown.cut);
  std::string expected;
  for (size_t i = 0; i + 3 < kLongestShown; ++i) expected += "\xD0\x96";
  EXPECT_EQ(expected + "...", shown.text);
  std::string escapes(20, '\xFF');
  std::string fourteen;
  for (int i = 0; i < 14; ++i) fourteen += "\\xFF";
  EXPECT_EQ(fourteen + "...", shownName(escapes, page, kLongestShown).text);  // 56 + 3 characters
  EXPECT_FALSE(shownName(std::string(60, 'A'), page, kLongestShown).cut);
}

}  // namespace
}  // namespace mirstat
