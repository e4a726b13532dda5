// The rule as the build for the other kind of terminal draws it. Built from
// the report module compiled again with the other setting.
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"

namespace mirstat {
namespace {

TEST(Rule, OtherBuildsStroke) {
#ifdef MIRSTAT_UTF8_RULE
  std::string stroke = "\xE2\x94\x80";  // U+2500 in UTF-8
#else
  std::string stroke = "\xC4";  // code page 437
#endif
  std::string rule;
  for (int i = 0; i < 65; ++i) rule += stroke;
  rule += "\n";
  EchoTable echoes;
  NodeTable nodes;
  std::string text;
  OutStream out;
  out.memory = &text;
  writeReport(echoes, nodes, out);
  const std::string zeros = " Total:                                     0                   0\n";
  EXPECT_EQ(" Echo                                    Size                Msgs\n" + rule + rule + zeros +
                "\n Node                                    Sent                Recd\n" + rule + rule + zeros,
            text);
}

}  // namespace
}  // namespace mirstat
