#include "scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/address.h"

namespace mirstat {
namespace {

using namespace std::string_literals;

const std::string kStamp = "22.12.2026 16:19:27 ";  // the 20-byte leading field

using Records = std::vector<std::string>;

// The tables, one text per record in table order: "echo NAME MSGS SIZE" or
// "node TEXT RECEIVED SENT".
Records recordsOf(EchoTable& echoes, NodeTable& nodes) {
  Records records;
  walk(echoes, [&](const EchoStat& r) {
    records.push_back("echo " + r.name + " " + std::to_string(r.msgs) + " " + std::to_string(r.size));
  });
  walk(nodes, [&](const NodeStat& r) {
    records.push_back("node " + r.addressText + " " + std::to_string(r.received) + " " +
                      std::to_string(r.sent));
  });
  return records;
}

// The tables after scanning `lines`.
Records scanned(const std::vector<std::string>& lines) {
  EchoTable echoes;
  NodeTable nodes;
  for (const std::string& line : lines) scanLine(echoes, nodes, line);
  return recordsOf(echoes, nodes);
}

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

// Only the 26 lower-case letters fail the area test, at any place of a
// name of any length (the test reads names eight bytes at a time, the last
// word overlapping the one before it).
TEST(ScanLine, AreaTestEveryByteEverywhere) {
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t length : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 25u}) {
      for (size_t at = 0; at < length; ++at) {
        std::string name(length, 'A');
        name[at] = static_cast<char>(byte);
        EchoTable echoes;
        NodeTable nodes;
        scanLine(echoes, nodes, kStamp + name + ": toss - 1 (2)");
        bool lower = byte >= 'a' && byte <= 'z';
        ASSERT_EQ(lower, holdsNoRecords(echoes)) << "byte " << byte << " at " << at << " of " << length;
      }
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

// The line tests written the plain way, a search and a byte loop at a time,
// to hold the scanner's word-at-a-time searches and number reading to.
int64_t plainNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + unsigned(text[i] - '0');
  return static_cast<int64_t>(negative ? 0 - value : value);
}

void plainScanLine(EchoTable& echoes, NodeTable& nodes, std::string_view line) {
  constexpr size_t npos = std::string_view::npos;
  if (line.size() <= 20) return;
  std::string_view body = line.substr(20);
  if (body.size() > 3 && body[3] == ']' && body.substr(0, 3).find(']') == npos) {
    body = body.substr(std::min<size_t>(5, body.size()));
  }
  auto after = [](std::string_view text, size_t at) { return at == npos ? "" : text.substr(at + 1); };
  if (body.substr(0, 7) == "Sent to") {
    int64_t count = 0;
    std::string_view countText = after(body, body.find('-'));
    if (countText.find("bytes") != npos) count = plainNumber(countText);
    addNodeTraffic(nodes, findAddress(body), 0, count);
    return;
  }
  if (body.find(": sent -") != npos) return;
  size_t toss = body.find(": toss -");
  if (toss != npos) {
    std::string_view name = body.substr(0, toss);
    if (name == "NETMAIL") return;
    for (char c : name) {
      if (c >= 'a' && c <= 'z') return;
    }
    size_t rest = toss + 8;
    addEchoTraffic(echoes, name, plainNumber(body.substr(rest)),
                   plainNumber(after(body, body.find('(', rest))));
    return;
  }
  if (body.substr(0, 9) != "[Inbound]") return;
  std::string_view rest = after(body, body.find('('));
  addNodeTraffic(nodes, findAddress(rest), plainNumber(rest), 0);
}

// A reader's source over the text that `context` views.
ssize_t readText(void* context, void* buffer, size_t count) {
  std::string_view& rest = *static_cast<std::string_view*>(context);
  size_t n = std::min(count, rest.size());
  std::memcpy(buffer, rest.data(), n);
  rest.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

// Lines of every kind, with numbers of 0 to 22 digits, names and addresses of
// many lengths, cut short or with bytes overwritten here and there; scanned
// one by one and through the reader (whose marks the scanner then uses),
// with blocks of many sizes.
TEST(ScanLine, AgreesWithPlainLineTests) {
  std::mt19937 random(8);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto number = [&] {
    std::string text = std::string(pick(3), pick(4) == 0 ? '\t' : ' ');
    if (pick(8) == 0) text += pick(2) ? "-" : "+";
    for (size_t n = pick(4) == 0 ? pick(23) : 1 + pick(7); n > 0; --n) text += char('0' + pick(10));
    return text;
  };
  auto address = [&] {
    std::string text =
        std::to_string(pick(8)) + ":" + std::to_string(pick(20000)) + "/" + std::to_string(pick(9000));
    if (pick(2)) text += "." + std::to_string(pick(100));
    return text;
  };
  auto area = [&] {
    std::string text;
    for (size_t n = 1 + pick(24); n > 0; --n) text += "ABCXYZ.09_-"[pick(11)];
    if (pick(10) == 0) text[pick(text.size())] = char('a' + pick(26));
    if (pick(20) == 0) text = "NETMAIL";
    // Names long enough that the marker stands past the body's first 64 bytes.
    if (pick(12) == 0) text += std::string(40 + pick(50), 'Q');
    return text;
  };
  const char noise[] = {'0', '7', ' ', '\t', '-', '+', '(',  ':',    '/',
                        '.', 'a', 'A', ']',  'b', 's', '\0', '\xFA', '\xFF'};
  for (int round = 0; round < 400; ++round) {
    std::string log;
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) {
      static const char* const kTags[] = {"", "", "[01] ", "[1] ", "a]]] ", "[123]"};
      std::string body;
      switch (pick(7)) {
        case 0:
          body = "Sent to " + address() + (pick(3) ? " -" : " x-") + number() +
                 (pick(4) ? " bytes, 12 cps" : " b");
          break;
        case 1:
          body = area() + ": toss -" + number() + (pick(3) ? " msgs (" : " (") + number() + " bytes)";
          break;
        case 2:
          body = area() + ": sent -" + number() + " msgs to " + address();
          break;
        case 3:
          body = "[Inbound] (" + number() + " bytes from " + address() + ") x.pkt";
          break;
        case 4:
          // A toss marker, then a sent marker that hides it, near or far.
          body = area() + ": toss -" + number() + " (" + number() + " bytes)" + std::string(pick(70), 'x') +
                 (pick(2) ? ": sent - 1" : ": x");
          break;
        case 5:
          body = "Unpacked bundle x.su9 from " + address() + ", " + number() + " pkts";
          break;
        default:
          body = "Dupe in " + area() + " from " + address() + ", msgid " + address() + " 0833ee70";
          break;
      }
      std::string line = kStamp + kTags[pick(6)] + body;
      for (size_t flips = pick(3) == 0 ? 1 + pick(3) : 0; flips > 0; --flips) {
        line[pick(line.size())] = noise[pick(sizeof noise)];
      }
      if (pick(8) == 0) line.resize(pick(line.size()));
      while (!line.empty() && (line[0] == ' ' || (line[0] >= '\t' && line[0] <= '\r'))) line.erase(0, 1);
      for (char& c : line) {
        if (c == '\n' || c == '\r') c = 'x';
      }
      if (line.empty()) continue;
      lines.push_back(line);
      log += line + "\n";
    }
    EchoTable plainEchoes, lineEchoes, logEchoes;
    NodeTable plainNodes, lineNodes, logNodes;
    for (const std::string& line : lines) {
      plainScanLine(plainEchoes, plainNodes, line);
      scanLine(lineEchoes, lineNodes, line);
    }
    std::string_view rest = log;
    LogReader reader;
    initReaderFrom(reader, &readText, &rest, 1 + pick(300));
    scanLog(logEchoes, logNodes, reader);
    Records expected = recordsOf(plainEchoes, plainNodes);
    ASSERT_EQ(expected, recordsOf(lineEchoes, lineNodes)) << "round " << round;
    ASSERT_EQ(expected, recordsOf(logEchoes, logNodes)) << "round " << round;
  }
}

TEST(ScanLog, UnopenedLogChangesNothing) {
  EchoTable echoes;
  NodeTable nodes;
  LogReader log;
  initReader(log, -1);
  EXPECT_FALSE(scanLog(echoes, nodes, log));
  EXPECT_TRUE(holdsNoRecords(echoes));
  EXPECT_TRUE(holdsNoRecords(nodes));
}

}  // namespace
}  // namespace mirstat
