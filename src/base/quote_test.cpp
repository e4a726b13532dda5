#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace mirstat {
namespace {

TEST(Quote, NamesWithControlBytes) {
  const struct {
    std::string_view name;
    const char* shown;
  } cases[] = {
      {"tosser.log", "tosser.log"},
      {"my log's copy", "my log's copy"},
      {"caf\xC3\xA9 \x9B", "caf\xC3\xA9 \x9B"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\x1B[31mred", "''$'\\033''[31mred'"},
      {"it's\tx", "'it'\\''s'$'\\t''x'"},
      {"\x7F", "''$'\\177'"},
      {"end\r\n", "'end'$'\\r\\n'"},
      {std::string_view("\0\x01\x07\x0D\x1F", 5), "''$'\\000\\001\\a\\r\\037'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteName(c.name), c.shown) << c.shown;
}

TEST(Quote, ValuesAndShellWords) {
  EXPECT_EQ(quoteValue("xml"), "'xml'");
  EXPECT_EQ(quoteValue(""), "''");
  EXPECT_EQ(quoteValue("x\ny"), "'x'$'\\n''y'");
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"tosser.log.2", "tosser.log.2"},
      {"/var/log/a,b@c:d%e+f-g_h", "/var/log/a,b@c:d%e+f-g_h"},
      {"a#b~", "a#b~"},
      {"#a", "'#a'"},
      {"~home", "'~home'"},
      {"my log", "'my log'"},
      {"a=b", "'a=b'"},
      {"it's", "\"it's\""},
      {"it's $x", "'it'\\''s $x'"},
      {"x\"y", "'x\"y'"},
      {"", "''"},
      {"a\tb", "'a'$'\\t''b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteForShell(c.word), c.quoted) << c.word;
}

std::string nameOf(std::string_view bytes) {
  std::string text = "|";
  appendShownName(text, bytes);
  return text;
}

TEST(ShownName, Escapes) {
  EXPECT_EQ("|RU.FIDO ~!", nameOf("RU.FIDO ~!"));
  EXPECT_EQ("|A\\\\B", nameOf("A\\B"));
  EXPECT_EQ("|\\x1B[31m\\x07\\x00\\x7F\\xFF\\x0A", nameOf(std::string_view("\x1b[31m\x07\0\x7f\xff\n", 10)));
  EXPECT_EQ("|", nameOf(""));
}

TEST(ShownName, LongNamesAreCutBetweenEscapes) {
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

TEST(ShownName, EscapesEveryByteThatIsNotPrintableAscii) {
  EXPECT_EQ("|RU.FIDO 2:5020/1", nameOf("RU.FIDO 2:5020/1"));
  EXPECT_EQ("|\\x1B[2J\\x07~\\x7F", nameOf("\x1B[2J\a~\x7F"));
  EXPECT_EQ("|\\x00\\x0A\\xC4\\xFF", nameOf(std::string_view("\0\n\xC4\xFF", 4)));
}

}  // namespace
}  // namespace mirstat
