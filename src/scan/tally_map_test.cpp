// The workers' tally map against std::unordered_map under random adds and
// clears: keys short and long, stamps apart, hashes that collide often.
#include "scan/tally_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

namespace mirstat {
namespace {

struct Sums {
  uint64_t firstOffset;
  uint64_t first;
  uint64_t second;
  bool operator==(const Sums& o) const {
    return firstOffset == o.firstOffset && first == o.first && second == o.second;
  }
};

using Key = std::pair<std::string, uint32_t>;

struct KeyHash {
  size_t operator()(const Key& key) const { return std::hash<std::string>()(key.first) ^ key.second; }
};

using Reference = std::unordered_map<Key, Sums, KeyHash>;

// Everything the map holds, as (key, stamp) -> sums, with its hash checked.
std::map<Key, Sums> contents(const TallyMap& map, uint64_t (*hashOf)(const Key&)) {
  std::map<Key, Sums> held;
  map.forEach([&](const TallyMap::Entry& entry) {
    Key key{std::string(entry.keyText()), entry.stamp};
    EXPECT_EQ(hashOf(key), entry.hash);
    EXPECT_TRUE(
        held.emplace(key, Sums{entry.tally.firstOffset, entry.tally.first, entry.tally.second}).second)
        << "twice: " << key.first;
  });
  return held;
}

void expectSame(const Reference& reference, const TallyMap& map, uint64_t (*hashOf)(const Key&)) {
  size_t keyBytes = 0;
  for (const auto& [key, sums] : reference) keyBytes += key.first.size();
  ASSERT_EQ(reference.size(), map.size());
  ASSERT_EQ(keyBytes, map.keyBytes());
  const std::map<Key, Sums> expected(reference.begin(), reference.end());
  ASSERT_EQ(expected, contents(map, hashOf));
}

uint64_t fullHash(const Key& key) { return KeyHash()(key) * 0x9E3779B97F4A7C15ull; }
uint64_t fewBitsHash(const Key& key) { return fullHash(key) & 7; }  // eight values: long probe runs
uint64_t lengthHash(const Key& key) { return key.first.size(); }    // keys of one length collide

TEST(TallyMap, HoldsWhatAnUnorderedMapHolds) {
  for (uint64_t (*hashOf)(const Key&) : {&fullHash, &fewBitsHash, &lengthHash}) {
    std::mt19937_64 random(42);
    TallyMap map;
    Reference reference;
    for (int step = 0; step < 20000; ++step) {
      if (random() % 5000 == 0) {
        map.clear();
        reference.clear();
        expectSame(reference, map, hashOf);
        continue;
      }
      // Few distinct keys, so that they meet again: lengths 0 to 40, about
      // the slot's 16 bytes most often, and three stamps.
      const size_t lengths[] = {0, 1, 7, 8, 15, 16, 16, 17, 24, 40};
      std::string text(lengths[random() % 10], 'A');
      for (char& c : text) c = static_cast<char>('A' + random() % 3);
      const Key key{text, static_cast<uint32_t>(random() % 3)};
      const Tally tally{random() % 1000000, random(), random()};
      map.add(key.first, key.second, hashOf(key), tally);
      auto [at, added] = reference.emplace(key, Sums{tally.firstOffset, tally.first, tally.second});
      if (!added) {
        at->second.firstOffset = std::min(at->second.firstOffset, tally.firstOffset);
        at->second.first += tally.first;  // wrapping, as the map's
        at->second.second += tally.second;
      }
      if (step % 997 == 0) expectSame(reference, map, hashOf);
    }
    expectSame(reference, map, hashOf);
  }
}

// Many distinct keys, long and short, through several growths and a clear:
// none lost, none doubled, the long keys' copies intact.
TEST(TallyMap, KeepsEveryKeyThroughGrowthAndClear) {
  for (int round = 0; round < 2; ++round) {
    TallyMap map;
    Reference reference;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint64_t i = 0; i < 30000; ++i) {
        const Key key{(i % 2 == 0 ? "AREA." : "A.VERY.LONG.AREA.NAME.") + std::to_string(i), 0};
        map.add(key.first, key.second, fullHash(key), Tally{i, 1, i});
        reference[key] = Sums{i, 1, i};
      }
      expectSame(reference, map, &fullHash);
      map.clear();
      reference.clear();
      expectSame(reference, map, &fullHash);
    }
  }
}

}  // namespace
}  // namespace mirstat
