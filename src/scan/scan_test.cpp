#include "scan/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirstat {
namespace {

using namespace std::string_literals;

const std::string kStamp = "22.12.2026 16:19:27 ";  // the 20-byte leading field

// The tables after scanning `lines`, one text per record in table order:
// "echo NAME MSGS SIZE" or "node TEXT RECEIVED SENT".
std::vector<std::string> scanned(const std::vector<std::string>& lines) {
  EchoTable echoes;
  NodeTable nodes;
  for (const std::string& line : lines) scanLine(echoes, nodes, line);
  std::vector<std::string> records;
  walk(echoes, [&](const EchoStat& r) {
    records.push_back("echo " + r.name + " " + std::to_string(r.msgs) + " " + std::to_string(r.size));
  });
  walk(nodes, [&](const NodeStat& r) {
    records.push_back("node " + r.addressText + " " + std::to_string(r.received) + " " +
                      std::to_string(r.sent));
  });
  return records;
}

using Records = std::vector<std::string>;

TEST(ScanLine, Bodies) {
  struct Case {
    std::string body;
    Records records;
  } cases[] = {
      {"Sent to 2:345/6.0 via binkp - 4096 bytes, 1.2 s", {"node 2:345/6.0 0 4096"}},
      {"[01] Sent to 2:345/6.0 - 4096 bytes", {"node 2:345/6.0 0 4096"}},
      {"AREA.ONE: toss - 12 msgs (3456 bytes)", {"echo AREA.ONE 12 3456"}},
      {"[Inbound] from binkp (2048 bytes, 2:345/6.0)", {"node 2:345/6.0 2048 0"}},
      {"[07] [Inbound] (2048 bytes, 2:345/6.0)", {"node 2:345/6.0 2048 0"}},
      {"Area.One: toss - 12 (3456)", {}},
      {"NETMAIL: toss - 3 (900)", {}},
      {"NETMAIL : toss - 3 (900)", {"echo NETMAIL  3 900"}},
      {"AREA.ONE: sent - 12 (3456)", {}},
      // Which test holds first decides.
      {"Sent to 1:2/3.4 AREA: toss - 5 (6) - 7 bytes", {"node 1:2/3.4 0 5"}},
      {"AREA: toss - 5 (6) AREA: sent - 1", {}},
      {"AREA: sent - 1 AREA: toss - 5 (6)", {}},
      {"[Inbound] AREA: toss - 5 (6)", {}},  // a toss line, whose name fails the area test
      // Tags: the first "]" must be the fourth byte.
      {"[1] Sent to 1:2/3.4 - 5 bytes", {}},
      {"[123] Sent to 1:2/3.4 - 5 bytes", {}},
      {"a]]] Sent to 1:2/3.4 - 5 bytes", {}},
      {"abc]XSent to 1:2/3.4 - 5 bytes", {"node 1:2/3.4 0 5"}},
      {"abc]", {}},
      {" Sent to 1:2/3.4 - 5 bytes", {}},
      {"xSent to 1:2/3.4 - 5 bytes", {}},
      // Node-sent counts and addresses.
      {"Sent to 1:2/3.4 5 bytes", {"node 1:2/3.4 0 0"}},
      {"Sent to 1:2/3.4 - 5 octets", {"node 1:2/3.4 0 0"}},
      {"Sent to - 5 bytes to 1:2/3.4", {"node 1:2/3.4 0 5"}},
      {"Sent to 2:345/67 - 5 bytes", {"node 2:345/67 0 5"}},
      {"Sent to 2:5020/52 via 2:5020/1234.5 - 5 bytes", {"node 2:5020/52 0 5"}},  // the leftmost
      {"Sent to 2:5020 - 5 bytes", {"node  0 5"}},  // no address: the empty address text
      {"Sent to 1:2/3.4 - -5 bytes", {"node 1:2/3.4 0 -5"}},
      {"Sent to 1:2/3.4-\t+12bytes", {"node 1:2/3.4 0 12"}},
      // Node-received.
      {"[Inbound] 2048 bytes from 2:345/6.0", {"node  0 0"}},
      {"[Inbound] 2:345/6.0 (2048 bytes)", {"node  2048 0"}},
      {"[Inbound] ( x 2048 from 1:2/3.4)", {"node 1:2/3.4 0 0"}},
      {"[Inbound]( 2048 from 1:2/3.4)", {"node 1:2/3.4 2048 0"}},
      {"[Inbound] (2048 bytes from 1:1/1) 1c2d3e4f.pkt", {"node 1:1/1 2048 0"}},
      // Toss lines.
      {"AREA: toss - 5", {"echo AREA 5 0"}},
      {"AREA: toss - 0 (100)", {"echo AREA 0 100"}},
      {": toss - 1 (2)", {"echo  1 2"}},
      {"A B\xC4\x80: toss - 1 (2)", {"echo A B\xC4\x80 1 2"}},
      {"AREA: toss -12(34)", {"echo AREA 12 34"}},
      {"AREA: toss - x (34) (56)", {"echo AREA 0 34"}},
      {"AREA:toss - 5 (6)", {}},
      {"4294967296: toss - 4294967296 (9223372036854775807)",
       {"echo 4294967296 4294967296 9223372036854775807"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.records, scanned({kStamp + c.body})) << c.body;
}

// Only the 26 lower-case letters fail the area test, at any place of the
// name (the test reads the name eight bytes at a time).
TEST(ScanLine, AreaTestEveryByteEverywhere) {
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < 17; ++at) {
      std::string name(17, 'A');
      name[at] = static_cast<char>(byte);
      EchoTable echoes;
      NodeTable nodes;
      scanLine(echoes, nodes, kStamp + name + ": toss - 1 (2)");
      bool lower = byte >= 'a' && byte <= 'z';
      ASSERT_EQ(lower, echoes.first == nullptr) << "byte " << byte << " at " << at;
    }
  }
}

TEST(ScanLine, LeadingFieldIsTwentyBytesOfAnything) {
  EXPECT_EQ(Records{}, scanned({"Sent to 1:2/3.4 - 5", "12345678901234567890"}));
  EXPECT_EQ(Records{"echo A 1 2"}, scanned({"Sent to 1:2/3.4 - 5 A: toss - 1 (2)"}));
  EXPECT_EQ(Records{}, scanned({kStamp}));
  EXPECT_EQ(Records{"echo X 1 0"}, scanned({"12345678901234567890X: toss - 1"}));
}

TEST(ScanLine, UpdatesAddUp) {
  EXPECT_EQ((Records{"echo ECHO.A 5 150", "node 1:2/3.4 7 5"}),
            scanned({kStamp + "ECHO.A: toss - 2 (100)", kStamp + "ECHO.A: toss - 3 (50)",
                     kStamp + "Sent to 1:2/3.4 - 5 bytes", kStamp + "[Inbound] (7 from 1:2/3.4)"}));
}

// An address with and without its point part: one address value, two
// records, in the order they were met.
TEST(ScanLine, AddressesWithoutPointPart) {
  EXPECT_EQ((Records{"node 2:5020/52.0 0 1", "node 2:5020/52 2 0", "node 2:5020/1234 0 3"}),
            scanned({kStamp + "Sent to 2:5020/52.0 - 1 bytes", kStamp + "[Inbound] (2 bytes from 2:5020/52)",
                     kStamp + "Sent to 2:5020/1234 - 3 bytes"}));
}

TEST(ScanLog, UnopenedLogChangesNothing) {
  EchoTable echoes;
  NodeTable nodes;
  LogReader log;
  initReader(log, -1);
  EXPECT_FALSE(scanLog(echoes, nodes, log));
  EXPECT_EQ(nullptr, echoes.first);
  EXPECT_EQ(nullptr, nodes.first);
}

}  // namespace
}  // namespace mirstat
