// The parallel scan's merge on its own: tallies put in shards as the
// workers fold them, merged on several threads, and handed to tables empty
// or already holding some of the keys.
#include "scan/merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tables/stamped.h"

namespace mirstat {
namespace {

// One line's tally as a worker folds it.
struct Folded {
  bool echo;
  std::string key;
  uint32_t stamp;
  uint64_t firstOffset, first, second;
};

struct Shards {
  std::unique_ptr<TallyShard[]> shards{new TallyShard[kTallyShards]};

  void fold(const EchoTable& echoes, const NodeTable& nodes, const std::vector<Folded>& tallies) {
    for (const Folded& t : tallies) {
      const uint64_t hash = t.echo ? tallyHash(echoes, t.key, t.stamp) : tallyHash(nodes, t.key, t.stamp);
      TallyShard& shard = shards[shardOf(hash)];
      (t.echo ? shard.echoes : shard.nodes)
          .add(t.key, t.stamp, hash, Tally{t.firstOffset, t.first, t.second});
    }
  }
};

using Rows = std::vector<std::tuple<std::string, int64_t, int64_t>>;

Rows echoRows(EchoTable& table) {
  Rows rows;
  walk(table, [&rows](const EchoStat& r) { rows.emplace_back(r.name, r.msgs, r.size); });
  return rows;
}

Rows nodeRows(NodeTable& table) {
  Rows rows;
  walk(table, [&rows](const NodeStat& r) { rows.emplace_back(r.addressText, r.received, r.sent); });
  return rows;
}

const std::vector<Folded> kTallies = {
    {true, "b", 0, 40, 1, 10},         {true, "a", 0, 30, 2, 20},           {true, "A", 0, 50, 3, 30},
    {true, "c", 0, 10, 4, 40},         {false, "2:5020/1.0", 0, 60, 5, 50}, {false, "1:1/1", 0, 70, 6, 60},
    {false, "2:5020/1", 0, 20, 7, 70}, {false, "2:5020/1.0", 0, 80, 8, 80},
};

// Table order (signed bytes for names, then the address), keys of equal
// order by their first line; the same on one thread and on several.
TEST(Merge, KeysInTableOrderWithTheirSums) {
  for (size_t grain : {size_t{1}, size_t{1} << 14}) {
    EchoTable echoes;
    NodeTable nodes;
    Shards shards;
    shards.fold(echoes, nodes, kTallies);
    WorkerThreads threads;
    MergedTallies merged;
    ASSERT_TRUE(mergeShards(threads, shards.shards.get(), echoes, nodes, 4, grain, false, &merged));
    shards.shards.reset();  // the records hold their own keys
    handOver(merged, echoes, nodes, nullptr);
    EXPECT_EQ((Rows{{"A", 3, 30}, {"a", 2, 20}, {"b", 1, 10}, {"c", 4, 40}}), echoRows(echoes)) << grain;
    EXPECT_EQ((Rows{{"1:1/1", 6, 60}, {"2:5020/1", 7, 70}, {"2:5020/1.0", 13, 130}}), nodeRows(nodes))
        << grain;
  }
}

// Keys the table held get the amounts; the others are linked in among them,
// after a held key of equal order.
TEST(Merge, IntoTablesThatHoldSomeKeys) {
  EchoTable echoes;
  NodeTable nodes;
  addEchoTraffic(echoes, "b", 100, 1000);
  addEchoTraffic(echoes, "bb", 1, 1);
  addNodeTraffic(nodes, "2:5020/1.0", 100, 1000);
  Shards shards;
  shards.fold(echoes, nodes, kTallies);
  WorkerThreads threads;
  MergedTallies merged;
  ASSERT_TRUE(mergeShards(threads, shards.shards.get(), echoes, nodes, 4, 1, false, &merged));
  handOver(merged, echoes, nodes, nullptr);
  EXPECT_EQ((Rows{{"A", 3, 30}, {"a", 2, 20}, {"b", 101, 1010}, {"bb", 1, 1}, {"c", 4, 40}}),
            echoRows(echoes));
  EXPECT_EQ((Rows{{"1:1/1", 6, 60}, {"2:5020/1.0", 113, 1130}, {"2:5020/1", 7, 70}}), nodeRows(nodes));
}

// With stamps a key's tallies are summed into one record and kept apart by
// stamp in the sums, listed by the line where each was first met.
TEST(Merge, StampedTalliesSummedPerKeyAndListedByFirstLine) {
  for (size_t grain : {size_t{1}, size_t{1} << 14}) {
    EchoTable echoes;
    NodeTable nodes;
    Shards shards;
    shards.fold(echoes, nodes,
                {{true, "a", 2, 30, 1, 10},
                 {true, "b", 1, 20, 2, 20},
                 {true, "a", 1, 10, 4, 40},
                 {true, "a", 3, 50, 8, 80},
                 {false, "1:1/1", 3, 40, 1, 2}});
    EchoStamps echoStamps;
    NodeStamps nodeStamps;
    Stamping stamping;
    stamping.echoes = &echoStamps;
    stamping.nodes = &nodeStamps;
    WorkerThreads threads;
    MergedTallies merged;
    ASSERT_TRUE(mergeShards(threads, shards.shards.get(), echoes, nodes, 4, grain, true, &merged));
    handOver(merged, echoes, nodes, &stamping);
    EXPECT_EQ((Rows{{"a", 13, 130}, {"b", 2, 20}}), echoRows(echoes));
    std::vector<std::tuple<std::string, uint32_t, int64_t, int64_t>> sums;
    for (const auto& e : echoStamps.entries) sums.emplace_back(e.record->name, e.stamp, e.first, e.second);
    EXPECT_EQ((decltype(sums){{"a", 1, 4, 40}, {"b", 1, 2, 20}, {"a", 2, 1, 10}, {"a", 3, 8, 80}}), sums);
    ASSERT_EQ(1u, nodeStamps.entries.size());
    EXPECT_EQ(3u, nodeStamps.entries[0].stamp);
  }
}

// A merge that gives up leaves the tables as they were and frees the
// records it made (AddressSanitizer would find them leaked).
TEST(Merge, GivingUpChangesNothing) {
  for (bool stamped : {false, true}) {
    EchoTable echoes;
    NodeTable nodes;
    addEchoTraffic(echoes, "b", 100, 1000);
    Shards shards;
    shards.fold(echoes, nodes, kTallies);
    WorkerThreads threads;
    threads.failed = true;
    MergedTallies merged;
    EXPECT_FALSE(mergeShards(threads, shards.shards.get(), echoes, nodes, 4, 1, stamped, &merged));
    handOver(merged, echoes, nodes, nullptr);
    EXPECT_EQ((Rows{{"b", 100, 1000}}), echoRows(echoes));
    EXPECT_TRUE(nodeRows(nodes).empty());
  }
}

}  // namespace
}  // namespace mirstat
