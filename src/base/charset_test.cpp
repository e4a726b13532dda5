#include "base/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "base/quote.h"

namespace mirstat {
namespace {

std::string shown(std::string_view name, const NameShowing& showing, size_t most = kLongestShownName) {
  std::string text;
  const size_t width = appendNameShown(text, name, showing, most);
  EXPECT_EQ(width, textWidth(text)) << text;
  return text;
}

TEST(Charset, UnknownNamesAreRefused) {
  NameCharset charset;
  EXPECT_FALSE(charset.open("NO-SUCH-CHARSET"));
  EXPECT_FALSE(charset.open(""));
  EXPECT_FALSE(charset.open("CP866//TRANSLIT"));
  EXPECT_FALSE(charset.converts());
  EXPECT_TRUE(charset.open("CP866"));
  EXPECT_TRUE(charset.converts());
}

TEST(Charset, NamesShown) {
  NameCharset cp866;
  ASSERT_TRUE(cp866.open("CP866"));
  const NameShowing bytes{};
  const NameShowing utf8{true, nullptr};
  const NameShowing decoded{true, &cp866};
  const struct {
    std::string_view name;
    const NameShowing& showing;
    const char* text;
  } cases[] = {
      {"RU.COOKING", bytes, "RU.COOKING"},
      {"A\\B", decoded, "A\\\\B"},
      // CP866 bytes: escaped without the charset, letters with it.
      {"\x90\x93.\x8A\x93\x95\x8D\x9F", bytes, "\\x90\\x93.\\x8A\\x93\\x95\\x8D\\x9F"},
      {"\x90\x93.\x8A\x93\x95\x8D\x9F", decoded, "\xD0\xA0\xD0\xA3.\xD0\x9A\xD0\xA3\xD0\xA5\xD0\x9D\xD0\xAF"},
      // Valid UTF-8 is taken as it is, before the charset is tried.
      {"\xD0\xA0\xD0\xA3.FIDO", decoded, "\xD0\xA0\xD0\xA3.FIDO"},
      {"\xD0\xA0\xD0\xA3.FIDO", utf8, "\xD0\xA0\xD0\xA3.FIDO"},
      {"\xD0\xA0\xD0\xA3.FIDO", bytes, "\\xD0\\xA0\\xD0\\xA3.FIDO"},
      // Not UTF-8 and no charset: every byte an escape, also with decodeUtf8.
      {"caf\xE9", utf8, "caf\\xE9"},
      // Controls stay escapes, decoded or not: ESC, C1 (U+0085 in UTF-8),
      // a right-to-left override (U+202E), a left-to-right mark (U+200E).
      {"A\x1B[31mB", decoded, "A\\x1B[31mB"},
      {"A\xC2\x85"
       "B",
       utf8, "A\\xC2\\x85B"},
      {"A\xE2\x80\xAE"
       "B",
       utf8, "A\\xE2\\x80\\xAEB"},
      {"\xE2\x80\x8E", decoded, "\\xE2\\x80\\x8E"},
      // Overlong and surrogate forms are not UTF-8: decoded as CP866.
      {"\xC0\xAF", decoded, "\xE2\x94\x94\xD0\xBF"},
      {"\xED\xA0\x80", utf8, "\\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.name, c.showing), c.text) << c.text;
}

TEST(Charset, CutCountsCharactersAndNeverSplitsOne) {
  NameCharset cp866;
  ASSERT_TRUE(cp866.open("CP866"));
  const NameShowing decoded{true, &cp866};
  // 300 Cyrillic letters: 200 characters at most, 197 of them kept, then
  // "...": 394 bytes of UTF-8 before the cut.
  const std::string letters(300, '\x80');
  const std::string text = shown(letters, decoded);
  EXPECT_EQ(textWidth(text), kLongestShownName);
  EXPECT_EQ(text.size(), 197 * 2 + 3);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  // An escape is four characters, never cut inside: of twelve, nine fit
  // with "..." in 40, and ten fill 40 exactly.
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\\x01";
  EXPECT_EQ(shown(std::string(12, '\x01'), decoded, 40), nine + "...");
  EXPECT_EQ(textWidth(shown(std::string(10, '\x01'), decoded, 40)), 40);
  // A name that fits exactly is not cut.
  EXPECT_EQ(shown(std::string(200, 'A'), NameShowing{}), std::string(200, 'A'));
  EXPECT_EQ(shown(std::string(201, 'A'), NameShowing{}), std::string(197, 'A') + "...");
}

TEST(Charset, ShownNamesWithoutCharsetAreAsBefore) {
  // appendShownName is the default showing: bytes as escapes, 200 bytes.
  const std::string name = "AREA\x80\\" + std::string(250, 'B');
  std::string before, now;
  appendShownName(before, name);
  appendNameShown(now, name, NameShowing{}, kLongestShownName);
  EXPECT_EQ(before, now);
  EXPECT_EQ(before.substr(0, 12), "AREA\\x80\\\\BB");
  EXPECT_EQ(before.size(), 200u);
}

// The bytes asked to be escaped stay escapes in a decoded name too, where
// the charset would take them for themselves.
TEST(Charset, EscapedBytesStayEscapes) {
  NameCharset cp866;
  ASSERT_TRUE(cp866.open("CP866"));
  for (const NameShowing& showing : {NameShowing{}, NameShowing{true, nullptr}, NameShowing{true, &cp866}}) {
    std::string valid, decoded;
    appendNameShown(valid, "A|B", showing, kLongestShownName, "|");
    EXPECT_EQ(valid, "A\\x7CB");
    appendNameShown(decoded, "\x90|", showing, kLongestShownName, "|");
    EXPECT_EQ(decoded, showing.charset != nullptr ? "\xD0\xA0\\x7C" : "\\x90\\x7C");
  }
}

TEST(Charset, WidthCountsCodePoints) {
  EXPECT_EQ(textWidth(""), 0u);
  EXPECT_EQ(textWidth("abc"), 3u);
  EXPECT_EQ(textWidth("\xD0\xA0\xD0\xA3"), 2u);
  EXPECT_EQ(textWidth("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(textWidth("\xFF\xFE"), 2u);  // malformed bytes one each
}

}  // namespace
}  // namespace mirstat
