#include "writers/writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace mirstat {
namespace {

std::string jsonString(const std::string& bytes) {
  std::string text;
  appendJsonString(text, bytes);
  return text;
}

TEST(JsonString, EscapesBytesAsTheirCodePoints) {
  EXPECT_EQ(R"("")", jsonString(""));
  EXPECT_EQ(R"("RU.FIDO ~!")", jsonString("RU.FIDO ~!"));
  EXPECT_EQ(R"("a\"b\\c/")", jsonString("a\"b\\c/"));
  EXPECT_EQ(R"("\b\t\n\f\r")", jsonString("\b\t\n\f\r"));
  EXPECT_EQ(R"("\u0000\u0001\u000b\u001a\u001f x")", jsonString(std::string("\0\x01\x0B\x1A\x1F x", 7)));
  EXPECT_EQ(R"("\u007f\u0080\u00c4\u00ff")", jsonString("\x7F\x80\xC4\xFF"));
  EXPECT_EQ(R"("A\u00c0B")", jsonString("A\xC0"
                                        "B"));
}

// Every byte value is either itself or one escape, and no two bytes give
// the same text: what a decoder reads back is the name.
TEST(JsonString, EveryByteHasItsOwnText) {
  std::set<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) {
    std::string text = jsonString(std::string(1, static_cast<char>(byte)));
    EXPECT_TRUE(seen.insert(text).second) << byte;
    const bool plain = byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
    EXPECT_EQ(plain ? 3u : text.size(), text.size()) << byte;
    if (!plain) {
      EXPECT_EQ('\\', text[1]) << byte;
    }
  }
}

// A few records that need quoting or escaping, an area without messages
// (no row, not in the totals) and a negative count (a row).
struct Tables {
  Tables() {
    out.memory = &text;
    addEchoTraffic(echoes, "GAMMA,FILES", 1234, 9876543);
    addEchoTraffic(echoes, "BETA.NEWS", 0, 5000);
    addEchoTraffic(echoes, "=SUM(A1)", -2, 10);
    addEchoTraffic(echoes, "Q\"UOTE\r\nD", 1, 0);
    addNodeTraffic(nodes, "2:5020/1234", 0, 4096);
    addNodeTraffic(nodes, "", 77, 0);
    addNodeTraffic(nodes, "2:5020/1234.0", 1, 1);
  }
  EchoTable echoes;
  NodeTable nodes;
  std::string text;
  OutStream out;
};

TEST(Writers, EchoesAsCsv) {
  Tables t;
  writeEchoesCsv(t.echoes, t.out);
  flush(t.out);
  EXPECT_EQ(
      "area,size,msgs\n"
      "=SUM(A1),10,-2\n"
      "\"GAMMA,FILES\",9876543,1234\n"
      "\"Q\"\"UOTE\r\nD\",0,1\n",
      t.text);
}

TEST(Writers, NodesAsCsv) {
  Tables t;
  writeNodesCsv(t.nodes, t.out);
  flush(t.out);
  EXPECT_EQ(
      "address,sent,received\n"
      ",0,77\n"
      "2:5020/1234,4096,0\n"
      "2:5020/1234.0,1,1\n",
      t.text);
}

TEST(Writers, BothAsJson) {
  Tables t;
  ScanCounts counts;
  counts.lines = 12;
  counts.recorded = 7;
  writeJson(t.echoes, t.nodes, {"a.log", "-", "\xFF"}, counts, t.out);
  flush(t.out);
  EXPECT_EQ(
      R"j({"echoes":[{"area":"=SUM(A1)","size":10,"msgs":-2},{"area":"GAMMA,FILES","size":9876543,"msgs":1234},)j"
      R"j({"area":"Q\"UOTE\r\nD","size":0,"msgs":1}],)j"
      R"j("nodes":[{"address":"","sent":0,"received":77},{"address":"2:5020/1234","sent":4096,"received":0},)j"
      R"j({"address":"2:5020/1234.0","sent":1,"received":1}],)j"
      R"j("totals":{"echoes":{"size":9876553,"msgs":1233},"nodes":{"sent":4097,"received":78}},)j"
      R"j("logs":["a.log","-","\u00ff"],"lines":12,"recorded":7})j"
      "\n",
      t.text);
}

TEST(WritersOfEmptyTables, HeadersAndEmptyArrays) {
  EchoTable echoes;
  NodeTable nodes;
  std::string text;
  OutStream out;
  out.memory = &text;
  writeEchoesCsv(echoes, out);
  writeNodesCsv(nodes, out);
  writeJson(echoes, nodes, {}, ScanCounts(), out);
  flush(out);
  EXPECT_EQ(
      "area,size,msgs\naddress,sent,received\n"
      R"({"echoes":[],"nodes":[],"totals":{"echoes":{"size":0,"msgs":0},"nodes":{"sent":0,"received":0}},)"
      R"("logs":[],"lines":0,"recorded":0})"
      "\n",
      text);
}

// The extremes of 64 bits, and totals that wrap as the report's do.
TEST(WritersOfExtremes, NumbersAreSigned64Bits) {
  EchoTable echoes;
  NodeTable nodes;
  const int64_t max = std::numeric_limits<int64_t>::max();
  addEchoTraffic(echoes, "A", max, std::numeric_limits<int64_t>::min());
  addEchoTraffic(echoes, "B", 1, -1);
  std::string text;
  OutStream out;
  out.memory = &text;
  writeEchoesCsv(echoes, out);
  writeJson(echoes, nodes, {}, ScanCounts(), out);
  flush(out);
  EXPECT_EQ(
      "area,size,msgs\nA,-9223372036854775808,9223372036854775807\nB,-1,1\n"
      R"({"echoes":[{"area":"A","size":-9223372036854775808,"msgs":9223372036854775807},)"
      R"({"area":"B","size":-1,"msgs":1}],"nodes":[],)"
      R"("totals":{"echoes":{"size":9223372036854775807,"msgs":-9223372036854775808},)"
      R"("nodes":{"sent":0,"received":0}},"logs":[],"lines":0,"recorded":0})"
      "\n",
      text);
}

}  // namespace
}  // namespace mirstat
