#include "tables/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace mirstat {
namespace {

std::vector<std::string> echoNames(EchoTable& table) {
  std::vector<std::string> names;
  walk(table, [&](const EchoStat& r) { names.push_back(r.name); });
  return names;
}

std::vector<std::string> nodeTexts(NodeTable& table) {
  std::vector<std::string> texts;
  walk(table, [&](const NodeStat& r) { texts.push_back(r.addressText); });
  return texts;
}

// Following next from first and prev back from the last gives the same
// records, and the walk leaves the cursor on the last one.
template <typename Table>
void expectLinked(Table& table) {
  auto* previous = decltype(table.first){nullptr};
  size_t count = 0;
  for (auto* r = table.first; r != nullptr; r = r->next) {
    EXPECT_EQ(previous, r->prev);
    previous = r;
    ++count;
  }
  EXPECT_EQ(count, table.inOrder.size());
}

TEST(Number, LeadingNumber) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"", 0},
      {"12", 12},
      {" \t 12x", 12},
      {"+7", 7},
      {"-5 bytes", -5},
      {"- 5", 0},
      {"\n5", 0},
      {"\r5", 0},
      {"\v5", 0},
      {"bytes", 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"18446744073709551617", 1},  // keeps the low 64 bits
      {"4294967296", 4294967296},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, leadingNumber(c.text)) << '"' << c.text << '"';
}

TEST(Number, WrappingAdd) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), wrappingAdd(kMax, 1));
  EXPECT_EQ(kMax, wrappingAdd(std::numeric_limits<int64_t>::min(), -1));
  EXPECT_EQ(-3, wrappingAdd(2, -5));
}

TEST(EchoTable, SumsPerAreaAndKeepsCaseApart) {
  EchoTable table;
  addEchoTraffic(table, "ECHO.A", 2, 100);
  addEchoTraffic(table, "echo.a", 1, 1);
  addEchoTraffic(table, "ECHO.A", 3, 50);
  addEchoTraffic(table, "ZERO", 0, 0);
  ASSERT_EQ((std::vector<std::string>{"ECHO.A", "ZERO", "echo.a"}), echoNames(table));
  EchoStat* a = findEcho(table, "ECHO.A");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(5, a->msgs);
  EXPECT_EQ(150, a->size);
  EXPECT_EQ(nullptr, findEcho(table, "ECHO.B"));
  EXPECT_EQ(table.cursor, findEcho(table, "echo.a"));  // a walk ends on the last record
}

TEST(EchoTable, NameOrderComparesSignedBytes) {
  EchoTable table;
  for (const char* name : {"B", "AB", "A\x01", "C", "A", "", "A\xC0", "\xFF"}) {
    addEchoTraffic(table, name, 1, 1);
  }
  EXPECT_EQ((std::vector<std::string>{"\xFF", "", "A\xC0", "A", "A\x01", "AB", "B", "C"}), echoNames(table));
  expectLinked(table);
}

TEST(EchoTable, CompareNames) {
  using namespace std::string_literals;
  EXPECT_GT(0, compareNames("A", "AB"));
  EXPECT_LT(0, compareNames("A", "A\xC0"));
  EXPECT_GT(0, compareNames("Z", "a"));
  EXPECT_EQ(0, compareNames("A", "A\0"s));  // the end of a name counts as a byte 0
  EXPECT_GT(0, compareNames("A", "A\0B"s));
  EXPECT_LT(0, compareNames("A", "A\0\x80"s));
  EXPECT_LT(0, compareNames("A\0B"s, "A"));
}

TEST(EchoTable, EqualNameInsertedAfterItsTwin) {
  EchoTable table;
  EchoStat* first = insertEcho(table, "A");
  EchoStat* twin = insertEcho(table, "A");
  insertEcho(table, "B");
  EXPECT_EQ(first, table.first);
  EXPECT_EQ(twin, first->next);
}

TEST(EchoTable, CountersWrap) {
  EchoTable table;
  addEchoTraffic(table, "A", std::numeric_limits<int64_t>::max(), 10);
  addEchoTraffic(table, "A", 1, -15);
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), table.first->msgs);
  EXPECT_EQ(-5, table.first->size);
}

TEST(EchoTable, EmptyWalkVisitsNothing) {
  EchoTable echoes;
  NodeTable nodes;
  EXPECT_TRUE(echoNames(echoes).empty());
  EXPECT_TRUE(nodeTexts(nodes).empty());
  EXPECT_EQ(nullptr, echoes.cursor);
}

TEST(NodeTable, OrdersByAddressAndKeepsTextsApart) {
  NodeTable table;
  for (const char* text :
       {"2:5020/1234", "1:1/1", "2:5020/99", "2:50/500", "2:5020/1234.0", "", "2:-1/3", "2:0/0"}) {
    addNodeTraffic(table, text, 0, 0);
  }
  addNodeTraffic(table, "2:5020/1234", 7, 9);
  EXPECT_EQ((std::vector<std::string>{"", "1:1/1", "2:-1/3", "2:0/0", "2:50/500", "2:5020/99", "2:5020/1234",
                                      "2:5020/1234.0"}),
            nodeTexts(table));
  NodeStat* node = findNode(table, "2:5020/1234");
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(7, node->received);
  EXPECT_EQ(9, node->sent);
  EXPECT_EQ(0, node->next->received);  // the .0 twin is its own record
  // A later text with the same address goes after both.
  addNodeTraffic(table, "2:5020/1234.0x", 0, 0);
  EXPECT_EQ("2:5020/1234.0x", node->next->next->addressText);
  expectLinked(table);
}

TEST(NodeTable, ParseAddress) {
  struct Case {
    const char* text;
    FtnAddress address;
  } cases[] = {
      {"2:5020/1234.5", {2, 5020, 1234, 5}},
      {"2:5020/1234", {2, 5020, 1234, 0}},
      {"5020/1234.5", {5020, 0, 0, 0}},
      {"2:5020", {2, 5020, 0, 0}},
      {"", {0, 0, 0, 0}},
      {" 2: 5020/\t1234. 5", {2, 5020, 1234, 5}},
      {"2:5020/1234.5x", {2, 5020, 1234, 5}},
      {"2:345/6 7", {2, 345, 6, 0}},
      {"1.5:2/3", {1, 2, 3, 0}},
      {"2:5020/1234/7.8", {2, 5020, 1234, 8}},
      {"x:5/6.7", {0, 5, 6, 7}},
      {"2:-1/3", {2, -1, 3, 0}},
      {"4294967297:2147483648/3", {1, std::numeric_limits<int32_t>::min(), 3, 0}},
  };
  for (const Case& c : cases) {
    FtnAddress a = parseAddress(c.text);
    EXPECT_EQ(c.address.zone, a.zone) << c.text;
    EXPECT_EQ(c.address.net, a.net) << c.text;
    EXPECT_EQ(c.address.node, a.node) << c.text;
    EXPECT_EQ(c.address.point, a.point) << c.text;
  }
}

TEST(NodeTable, AddressGreater) {
  FtnAddress point5{2, 5020, 1234, 5};
  FtnAddress noPoint{2, 5020, 1234, 0};
  EXPECT_TRUE(addressGreater(point5, noPoint));
  EXPECT_FALSE(addressGreater(noPoint, point5));
  EXPECT_FALSE(addressGreater(noPoint, noPoint));
  EXPECT_TRUE(addressGreater(FtnAddress{2, 0, 0, 0}, FtnAddress{1, 9, 9, 9}));
  EXPECT_FALSE(addressGreater(FtnAddress{2, -1, 3, 0}, FtnAddress{2, 0, 0, 0}));
}

// The index beside the lists must give exactly what searching and
// inserting along the plain list would: checked against such a list.
TEST(Tables, IndexAgreesWithPlainListModel) {
  std::mt19937 random(20261222);
  std::list<std::pair<std::string, int64_t>> echoModel;
  std::list<std::pair<std::string, int64_t>> nodeModel;
  EchoTable echoes;
  NodeTable nodes;
  const char alphabet[] = {'A', 'B', 'a', '\x80', '\xC0', '\x01', '\0', ':', '/', '.', '1', '2', '0'};
  for (int step = 0; step < 4000; ++step) {
    std::string key;
    size_t length = random() % 5;
    for (size_t i = 0; i < length; ++i) key.push_back(alphabet[random() % sizeof alphabet]);
    int64_t amount = static_cast<int64_t>(random() % 100) - 20;

    auto echo = echoModel.begin();
    while (echo != echoModel.end() && echo->first != key) ++echo;
    if (echo == echoModel.end()) {
      echo = echoModel.begin();
      while (echo != echoModel.end() && compareNames(echo->first, key) <= 0) ++echo;
      echo = echoModel.insert(echo, {key, 0});
    }
    echo->second += amount;
    addEchoTraffic(echoes, key, amount, 0);

    auto node = nodeModel.begin();
    while (node != nodeModel.end() && node->first != key) ++node;
    if (node == nodeModel.end()) {
      node = nodeModel.begin();
      while (node != nodeModel.end() && !addressGreater(parseAddress(node->first), parseAddress(key))) ++node;
      node = nodeModel.insert(node, {key, 0});
    }
    node->second += amount;
    addNodeTraffic(nodes, key, amount, 0);
  }
  std::vector<std::pair<std::string, int64_t>> echoRows, nodeRows;
  walk(echoes, [&](const EchoStat& r) { echoRows.emplace_back(r.name, r.msgs); });
  walk(nodes, [&](const NodeStat& r) { nodeRows.emplace_back(r.addressText, r.received); });
  using Rows = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(Rows(echoModel.begin(), echoModel.end()), echoRows);
  EXPECT_EQ(Rows(nodeModel.begin(), nodeModel.end()), nodeRows);
  expectLinked(echoes);
  expectLinked(nodes);
}

}  // namespace
}  // namespace mirstat
