// The parallel scan's merge: the shards that the workers fold their tallies
// into, and, once the workers are joined, those tallies merged into table
// order on several threads and handed to the tables.
#ifndef MIRSTAT_SCAN_MERGE_H_
#define MIRSTAT_SCAN_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "scan/options.h"
#include "scan/tally_map.h"
#include "scan/threads.h"
#include "tables/tables.h"

namespace mirstat {

// The tallies that the workers fold theirs into, split by the keys' hashes
// so that workers folding at the same time seldom wait for each other (and,
// a cache line each, do not slow each other down by their locks).
inline constexpr size_t kTallyShards = 64;
inline constexpr int kShardShift = 58;  // the hash's top six bits pick the shard

struct alignas(64) TallyShard {
  std::mutex lock;
  TallyMap echoes;
  TallyMap nodes;
};

inline size_t shardOf(uint64_t tallyHash) { return static_cast<size_t>(tallyHash >> kShardShift); }

// The workers' tallies hash their keys as the table they end up in does,
// mixed with the line's stamp; without stamps (0) the hash is the table's.
// The stamp's part leaves the top bits, which pick the shard, to the key
// alone: every stamp of a key lands in one shard, and its tallies' key hash
// comes back from the hash and the stamp.
inline uint64_t stampMix(uint32_t stamp) { return (uint64_t{stamp} * 0x9E3779B97F4A7C15ull) >> 8; }

template <typename Table>
uint64_t tallyHash(const Table& table, std::string_view key, uint32_t stamp) {
  return hashKey(key, table.seed) ^ stampMix(stamp);
}

// Both tables' merged tallies, made ready on every core while the scan may
// still give up: the distinct keys in table order with their sums and
// records, made but not linked. Records never handed over are freed with it.
struct MergedTallies {
  struct Parts;
  MergedTallies();
  ~MergedTallies();
  MergedTallies(const MergedTallies&) = delete;
  MergedTallies& operator=(const MergedTallies&) = delete;
  std::unique_ptr<Parts> parts;
};

// Orders the tallies in `shards` (kTallyShards of them, tallies hashed by
// tallyHash) for `echoes` and `nodes`, sums each key's (one per stamp when
// `stamping`), and makes the records of the keys new to the tables, on up to
// `workers` threads of `threads`, one for every `grain` keys. Reads the
// tables, changes neither. False when `threads.failed` is set or was set
// on the way, or no thread could be started: `merged` then holds nothing
// to hand over. The shards may be freed once it has returned.
bool mergeShards(WorkerThreads& threads, const TallyShard* shards, const EchoTable& echoes,
                 const NodeTable& nodes, size_t workers, size_t grain, bool stamping, MergedTallies* merged);

// Hands what mergeShards made to the tables: amounts added to the records
// they held, the new records linked in table order (keys of equal order in
// the order of their first lines), and with `stamping` the stamped tallies
// added to its sums. On the calling thread: running out of memory here
// ends the run as it does in one pass.
void handOver(MergedTallies& merged, EchoTable& echoes, NodeTable& nodes, const Stamping* stamping);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_MERGE_H_
