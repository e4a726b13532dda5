#include "base/quote.h"

#include <gtest/gtest.h>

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

TEST(Quote, EscapedBytes) {
  EXPECT_EQ(escapeBytes("RU.FIDO 2:5020/1"), "RU.FIDO 2:5020/1");
  EXPECT_EQ(escapeBytes(""), "");
  EXPECT_EQ(escapeBytes("a\\b"), "a\\\\b");
  EXPECT_EQ(escapeBytes("\x1B[2J\a~\x7F"), "\\x1B[2J\\x07~\\x7F");
  EXPECT_EQ(escapeBytes(std::string_view("\0\n\xC4\xFF", 4)), "\\x00\\x0A\\xC4\\xFF");
}

}  // namespace
}  // namespace mirstat
