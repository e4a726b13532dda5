#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace mirstat {
namespace {

#ifdef MIRSTAT_UTF8_RULE
std::string ruleOf(const std::string& stroke) {
  std::string rule;
  for (int i = 0; i < 65; ++i) rule += stroke;
  return rule + "\n";
}
const std::string kRule = ruleOf("\xE2\x94\x80");
#else
const std::string kRule = std::string(65, '\xC4') + "\n";
#endif
const std::string kEchoHeading = " Echo                                    Size                Msgs\n";
const std::string kNodeHeading = "\n Node                                    Sent                Recd\n";

std::string report(EchoTable& echoes, NodeTable& nodes) {
  std::string text;
  OutStream out;
  out.memory = &text;
  writeReport(echoes, nodes, out);
  EXPECT_TRUE(out.pending.empty());  // the last line was flushed
  return text;
}

TEST(WriteReport, TwoSections) {
  EchoTable echoes;
  NodeTable nodes;
  addEchoTraffic(echoes, "GAMMA.FILES", 1234, 9876543);
  addEchoTraffic(echoes, "BETA.NEWS", 0, 5000);
  addEchoTraffic(echoes, "ALPHA.TALK", 12, 34567);
  addNodeTraffic(nodes, "9:200/3.0", 0, 5000);
  addNodeTraffic(nodes, "9:100/20.0", 987654, 0);
  addNodeTraffic(nodes, "9:100/1.0", 2345, 1048576);
  EXPECT_EQ(kEchoHeading + kRule +
                "ALPHA.TALK                             34'567                  12\n"
                "GAMMA.FILES                         9'876'543               1'234\n" +
                kRule + " Total:                             9'911'110               1'246\n" + kNodeHeading +
                kRule +
                "9:100/1.0                           1'048'576               2'345\n"
                "9:100/20.0                                  0             987'654\n"
                "9:200/3.0                               5'000                   0\n" +
                kRule + " Total:                             1'053'576             989'999\n",
            report(echoes, nodes));
}

TEST(WriteReport, EmptyTables) {
  EchoTable echoes;
  NodeTable nodes;
  const std::string zeros = " Total:                                     0                   0\n";
  EXPECT_EQ(kEchoHeading + kRule + kRule + zeros + kNodeHeading + kRule + kRule + zeros,
            report(echoes, nodes));
}

// Rows whose key or numbers outgrow the columns, and totals that wrap.
TEST(WriteReport, WideAndNegativeValues) {
  EchoTable echoes;
  NodeTable nodes;
  addEchoTraffic(echoes, std::string(36, 'A'), 1, 1234567);
  addEchoTraffic(echoes, std::string(41, 'B'), 2, 123456);
  addEchoTraffic(echoes, "", -3, 5);
  addEchoTraffic(echoes, "MAX", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min());
  addNodeTraffic(nodes, "1:1/1", 0, 0);
  EXPECT_EQ(kEchoHeading + kRule + "                                            5                  -3\n" +
                std::string(36, 'A') + "1'234'567                   1\n" + std::string(41, 'B') +
                "123'456                   2\n"
                "MAX                -9'223'372'036'854'775'8089'223'372'036'854'775'807\n" +
                kRule + " Total:            -9'223'372'036'853'417'7809'223'372'036'854'775'807\n" +
                kNodeHeading + kRule + "1:1/1                                       0                   0\n" +
                kRule + " Total:                                     0                   0\n",
            report(echoes, nodes));
}

}  // namespace
}  // namespace mirstat
