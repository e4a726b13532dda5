#include "tables/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <list>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tables/siphash.h"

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

// Once placed, following next from first gives `count` records, each
// linked back to the one before it.
template <typename Table>
void expectLinked(Table& table, size_t count) {
  placeNewRecords(table);
  auto* previous = decltype(table.first){nullptr};
  size_t linked = 0;
  for (auto* r = table.first; r != nullptr; r = r->next) {
    EXPECT_EQ(previous, r->prev);
    previous = r;
    ++linked;
  }
  EXPECT_EQ(count, linked);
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

// Numbers are read eight bytes at a time: against a byte loop, on texts of
// digits and the bytes next to them in value ("/", ":", 0xFA and up, whose
// add carries) at every length and place, and where the digits end.
TEST(Number, WordReadingAgreesWithByteLoop) {
  std::mt19937 random(3);
  const char alphabet[] = {'0', '1', '5', '9', '/', ':', ' ', '\t', '-', '+', '\xFA', '\xFF', '\0', 'x'};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (size_t n = random() % 30; n > 0; --n) {
      text.push_back(random() % 3 == 0 ? alphabet[random() % sizeof alphabet]
                                       : static_cast<char>('0' + random() % 10));
    }
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
      value = value * 10 + unsigned(text[at] - '0');
    if (negative) value = 0 - value;
    size_t end = ~size_t{0};
    ASSERT_EQ(static_cast<int64_t>(value), leadingNumber(text, &end)) << '"' << text << '"';
    ASSERT_EQ(at, end) << '"' << text << '"';
  }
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
  expectLinked(table, 8);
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
  placeNewRecords(table);
  EXPECT_EQ(first, table.first);
  EXPECT_EQ(twin, first->next);
}

TEST(EchoTable, CountersWrap) {
  EchoTable table;
  addEchoTraffic(table, "A", std::numeric_limits<int64_t>::max(), 10);
  addEchoTraffic(table, "A", 1, -15);
  placeNewRecords(table);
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
  placeNewRecords(table);
  EXPECT_EQ("2:5020/1234.0x", node->next->next->addressText);
  expectLinked(table, 9);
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

// The words of a key tell every byte and the length: a key and the same
// key with any one byte changed, or one byte shorter, never give the same.
TEST(RecentKeys, KeyWordsTellKeysApart) {
  std::mt19937 random(24);
  for (size_t n = 0; n <= kMaxWordKey; ++n) {
    std::string key(n, '\0');
    for (char& c : key) c = static_cast<char>(random());
    KeyWords base, other;
    ASSERT_TRUE(keyWords(key, &base));
    auto same = [](const KeyWords& a, const KeyWords& b) {
      return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
    };
    for (size_t i = 0; i < n; ++i) {
      for (int flip : {1, 0x80, 0xFF}) {
        std::string changed = key;
        changed[i] = static_cast<char>(changed[i] ^ flip);
        ASSERT_TRUE(keyWords(changed, &other));
        EXPECT_FALSE(same(base, other)) << "length " << n << ", byte " << i;
      }
    }
    if (n > 0) {
      ASSERT_TRUE(keyWords(std::string_view(key).substr(0, n - 1), &other));
      EXPECT_FALSE(same(base, other)) << "length " << n;
    }
  }
  KeyWords words;
  EXPECT_FALSE(keyWords(std::string(kMaxWordKey + 1, 'A'), &words));
}

using Model = std::list<std::pair<std::string, int64_t>>;

void expectSameRows(const Model& echoModel, const Model& nodeModel, EchoTable& echoes, NodeTable& nodes) {
  std::vector<std::pair<std::string, int64_t>> echoRows, nodeRows;
  walk(echoes, [&](const EchoStat& r) { echoRows.emplace_back(r.name, r.msgs); });
  walk(nodes, [&](const NodeStat& r) { nodeRows.emplace_back(r.addressText, r.received); });
  using Rows = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(Rows(echoModel.begin(), echoModel.end()), echoRows);
  EXPECT_EQ(Rows(nodeModel.begin(), nodeModel.end()), nodeRows);
  expectLinked(echoes, echoModel.size());
  expectLinked(nodes, nodeModel.size());
}

// The index beside the lists must give exactly what searching and
// inserting along the plain list would: checked against such a list, under
// the run's seed and under two fixed ones.
void expectIndexAgreesWithPlainListModel(HashSeed seed) {
  std::mt19937 random(20261222);
  Model echoModel;
  Model nodeModel;
  EchoTable echoes(seed);
  NodeTable nodes(seed);
  const char alphabet[] = {'A', 'B', 'a', '\x80', '\xC0', '\x01', '\0', ':', '/', '.', '1', '2', '0'};
  for (int step = 0; step < 4000; ++step) {
    std::string key;
    // Short keys repeat; longer ones, up to past the recent keys' limit, are
    // mostly new, enough of them that many share a slot there.
    size_t length = step % 2 == 0 ? random() % 5 : 5 + random() % 26;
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
    // Walks now and then place the new records among those placed before.
    if (random() % 400 == 0 || step == 3999) expectSameRows(echoModel, nodeModel, echoes, nodes);
  }
}

TEST(Tables, IndexAgreesWithPlainListModel) {
  expectIndexAgreesWithPlainListModel(runSeed());
  expectIndexAgreesWithPlainListModel(HashSeed{1, 2});
  expectIndexAgreesWithPlainListModel(HashSeed{0xFEDCBA9876543210ull, 0});
}

// The first n bytes of 00 01 02 ... hashed under the key 00 01 ... 0F: the
// SipHash-2-4 vectors of the reference implementation, which check the
// rounds, the tail and the length byte that SipHash-1-3 shares with it.
TEST(Hash, SipHashReferenceVectors) {
  const HashSeed key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
  char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<char>(i);
  struct Case {
    size_t length;
    uint64_t hash;
  } cases[] = {
      {0, 0x726FDB47DD0E0E31ull},  {1, 0x74F839C593DC67FDull}, {2, 0x0D6C8009D9A94F5Aull},
      {3, 0x85676696D7FB7E2Dull},  {4, 0xCF2794E0277187B7ull}, {8, 0x93F5F5799A932462ull},
      {15, 0xA129CA6149BE45E5ull},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.hash, (sipHash<2, 4>(std::string_view(bytes, c.length), key))) << c.length;
}

// The last (size mod 8) bytes, read by overlapping loads, as a byte loop
// would read them.
TEST(Hash, TailWord) {
  char bytes[24];
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<char>(0xA1 + i * 7);
  for (size_t size = 0; size < sizeof bytes; ++size) {
    uint64_t expected = 0;
    for (size_t i = size - size % 8; i < size; ++i) {
      expected |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i % 8));
    }
    EXPECT_EQ(expected, siphash::tailWord(bytes + size, size)) << size;
  }
}

// Area names chosen so that under one seed their hashes share the low 12
// bits, the home slot in an index of 4096 slots.
std::vector<std::string> namesSharingLowBits(HashSeed seed, size_t count) {
  std::vector<std::string> names;
  for (int i = 0; names.size() < count; ++i) {
    std::string name = "AREA." + std::to_string(i);
    if ((hashKey(name, seed) & 0xFFF) == 0) names.push_back(name);
  }
  return names;
}

TEST(Hash, KeysMadeToCollideUnderOneSeedSpreadUnderAnother) {
#ifdef MIRSTAT_UNKEYED_HASH
  GTEST_SKIP() << "this build's hash takes no seed";
#endif
  const HashSeed aimedAt{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
  const std::vector<std::string> names = namesSharingLowBits(aimedAt, 64);
  for (HashSeed other : {runSeed(), HashSeed{1, 2}}) {
    std::set<uint64_t> slots;
    for (const std::string& name : names) slots.insert(hashKey(name, other) & 0xFFF);
    // 64 keys thrown at random into 4096 slots share a slot about once;
    // nine shared slots come a few times in a billion.
    EXPECT_GE(slots.size(), 56u);
  }
}

// Whatever the seed, and also when every key lands on one home slot, the
// tables come out the same.
TEST(Hash, TablesDoNotDependOnTheSeed) {
  const HashSeed aimedAt{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
  std::vector<std::string> names = namesSharingLowBits(aimedAt, 200);
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  std::vector<std::vector<std::string>> walks;
  for (HashSeed seed : {aimedAt, HashSeed{1, 2}, runSeed()}) {
    EchoTable echoes(seed);
    NodeTable nodes(seed);
    for (size_t i = 0; i < names.size(); ++i) {
      addEchoTraffic(echoes, names[i], 1, static_cast<int64_t>(i));
      addNodeTraffic(nodes, names[i], static_cast<int64_t>(i), 1);
    }
    for (size_t i = 0; i < names.size(); i += 3) addEchoTraffic(echoes, names[i], 1, 0);
    std::vector<std::string> rows;
    walk(echoes, [&](const EchoStat& r) {
      rows.push_back(r.name + " " + std::to_string(r.msgs) + " " + std::to_string(r.size));
    });
    walk(nodes, [&](const NodeStat& r) { rows.push_back(r.addressText + " " + std::to_string(r.received)); });
    for (const std::string& name : names) {
      EXPECT_NE(nullptr, findEcho(echoes, name));
      EXPECT_NE(nullptr, findNode(nodes, name));
    }
    EXPECT_EQ(nullptr, findEcho(echoes, "AREA.NONE"));
    walks.push_back(rows);
  }
  EXPECT_EQ(walks[0], walks[1]);
  EXPECT_EQ(walks[0], walks[2]);
}

// Drawn once per process: every thread, every call, the same seed.
TEST(Hash, RunSeedIsOnePerProcess) {
  HashSeed seeds[4];
  std::vector<std::thread> threads;
  for (HashSeed& seed : seeds) threads.emplace_back([&seed] { seed = runSeed(); });
  for (std::thread& thread : threads) thread.join();
  for (const HashSeed& seed : seeds) {
    EXPECT_EQ(runSeed().k0, seed.k0);
    EXPECT_EQ(runSeed().k1, seed.k1);
  }
  EchoTable table;
  EXPECT_EQ(runSeed().k0, table.seed.k0);
  EXPECT_EQ(runSeed().k1, table.seed.k1);
}

}  // namespace
}  // namespace mirstat
