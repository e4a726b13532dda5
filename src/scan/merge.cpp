#include "scan/merge.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "scan/plain_array.h"
#include "scan/sample_sort.h"
#include "tables/stamped.h"

namespace mirstat {

namespace {

// What the steps of the merge share.
struct MergeJob {
  WorkerThreads& threads;
  const TallyShard* shards;
  size_t grain;  // keys to a chunk that one thread takes at a time
};

// An area's place in name order: the words of its name's first bytes, as
// the table sorts them, and its tally.
struct EchoItem {
  uint64_t high;
  uint64_t low;
  const TallyMap::Entry* entry;
};

// A node's place in address order.
struct NodeItem {
  FtnAddress address;
  const TallyMap::Entry* entry;
};

EchoItem itemOf(const TallyMap::Entry* entry, const EchoTable&) {
  EchoItem item{0, 0, entry};
  nameOrderWords(entry->keyText(), &item.high, &item.low);
  return item;
}

NodeItem itemOf(const TallyMap::Entry* entry, const NodeTable&) {
  return NodeItem{parseAddress(entry->keyText()), entry};
}

// <0, 0 or >0 as a orders before, with or after b in its table.
int compareOrder(const EchoItem& a, const EchoItem& b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return compareNames(a.entry->keyText(), b.entry->keyText());
}

int compareOrder(const NodeItem& a, const NodeItem& b) {
  if (addressGreater(b.address, a.address)) return -1;
  return addressGreater(a.address, b.address) ? 1 : 0;
}

// Table order, then the key's bytes (keys of equal order side by side, each
// key's stamps together), then the line where the tally was first met.
template <typename Item>
bool itemLess(const Item& a, const Item& b) {
  int order = compareOrder(a, b);
  if (order != 0) return order < 0;
  int bytes = a.entry->keyText().compare(b.entry->keyText());
  if (bytes != 0) return bytes < 0;
  return a.entry->tally.firstOffset < b.entry->tally.firstOffset;
}

// A record made apart from its table; running out of memory leaves none.
EchoStat* newRecord(std::string_view key, const EchoItem&, uint64_t msgs, uint64_t size) {
  std::unique_ptr<EchoStat> record(new EchoStat);
  record->name.assign(key.data(), key.size());
  record->msgs = static_cast<int64_t>(msgs);
  record->size = static_cast<int64_t>(size);
  return record.release();
}

NodeStat* newRecord(std::string_view key, const NodeItem& item, uint64_t received, uint64_t sent) {
  std::unique_ptr<NodeStat> record(new NodeStat);
  record->address = item.address;
  record->addressText.assign(key.data(), key.size());
  record->received = static_cast<int64_t>(received);
  record->sent = static_cast<int64_t>(sent);
  return record.release();
}

void addAmounts(EchoStat& record, uint64_t msgs, uint64_t size) {
  record.msgs = wrappingAdd(record.msgs, static_cast<int64_t>(msgs));
  record.size = wrappingAdd(record.size, static_cast<int64_t>(size));
}

void addAmounts(NodeStat& record, uint64_t received, uint64_t sent) {
  record.received = wrappingAdd(record.received, static_cast<int64_t>(received));
  record.sent = wrappingAdd(record.sent, static_cast<int64_t>(sent));
}

// One line's (key, stamp) tally, for the stamped sums, by the key it is of.
struct StampedTally {
  uint64_t firstOffset;
  size_t key;
  uint32_t stamp;
  uint64_t first;
  uint64_t second;
};

// The merged tallies of one table, made ready on every core while the scan
// may still give up: its distinct keys in table order with their sums and
// records, made but not linked (or the table's own, for keys it holds). The
// records not handed to the table are freed with this.
template <typename Table, typename Record, typename Item>
struct Merged {
  struct Key {
    Item item;             // its first tally's; the entry is not kept past the shards
    uint64_t firstOffset;  // the first line of the key, whatever its stamp
    uint64_t first;
    uint64_t second;
    uint64_t hash;
    Record* record;
    bool held;  // the table held the key already: record is the table's
  };
  PlainArray<Key> keys;
  PlainArray<size_t> placed;         // the keys in the order the table links them
  PlainArray<StampedTally> stamped;  // with stamps: by first line
  // When the table held none of the keys: their records and hashes in the
  // order the table links them.
  bool allNew = false;
  PlainArray<Record*> newRecords;
  PlainArray<uint64_t> newHashes;
  bool handedOver = false;

  Merged() = default;
  Merged(const Merged&) = delete;
  Merged& operator=(const Merged&) = delete;
  ~Merged() {
    if (handedOver) return;
    for (Key& key : keys) {
      if (!key.held) delete key.record;
    }
  }
};

using MergedEchoes = Merged<EchoTable, EchoStat, EchoItem>;
using MergedNodes = Merged<NodeTable, NodeStat, NodeItem>;

template <typename Table, typename Record, typename Item>
bool placeAndMakeRecords(MergeJob& job, const Table& table, size_t threads,
                         Merged<Table, Record, Item>& merged);

// A stamped tally by its key's hash and its first line, with what the merge
// needs of it, so that the sort and the sums read no entry.
struct HashedTally {
  uint64_t keyHash;
  uint64_t firstOffset;
  uint64_t first;
  uint64_t second;
  uint32_t stamp;
  const TallyMap::Entry* entry;
};

// Total: no two tallies of a table share their first line.
bool hashedLess(const HashedTally& a, const HashedTally& b) {
  return a.keyHash != b.keyHash ? a.keyHash < b.keyHash : a.firstOffset < b.firstOffset;
}

bool sameKeyOf(const HashedTally& a, const HashedTally& b) {
  return a.keyHash == b.keyHash && sameKey(a.entry->keyText(), b.entry->keyText());
}

// A key of the stamped tallies in table order: its item and the run of its
// tallies among the hashed ones.
template <typename Item>
struct RankedKey {
  Item item;
  size_t run;
};

// With stamps: the tallies grouped by key on integers first, so that only
// the distinct keys are sorted into table order, and each key's tallies
// summed; then the tallies listed by their first line.
template <typename Table, typename Record, typename Item>
bool mergeStamped(MergeJob& job, const Table& table, TallyMap TallyShard::*part, size_t threads,
                  const std::vector<size_t>& shardStart, Merged<Table, Record, Item>& merged) {
  using Key = typename Merged<Table, Record, Item>::Key;
  const size_t chunk = job.grain;
  auto chunksOf = [chunk](size_t count) { return (count + chunk - 1) / chunk; };
  constexpr size_t kAhead = 16;
  PlainArray<HashedTally> tallies(shardStart[kTallyShards]);
  if (!forEachOnThreads(job.threads, threads, kTallyShards, [&](size_t s) {
        size_t i = shardStart[s];
        (job.shards[s].*part).forEach([&](const TallyMap::Entry& entry) {
          tallies[i++] = HashedTally{entry.hash ^ stampMix(entry.stamp),
                                     entry.tally.firstOffset,
                                     entry.tally.first,
                                     entry.tally.second,
                                     entry.stamp,
                                     &entry};
        });
      })) {
    return false;
  }
  if (!sortOnThreads(job.threads, threads, tallies, hashedLess)) return false;

  // Where each key's run of tallies starts. Keys of one hash that differ
  // (so rare that a plain sort of their tallies does) are put in order of
  // their bytes, each key's tallies staying by first line.
  std::vector<uint8_t> startsKey(tallies.size(), 0);
  std::atomic<bool> sharedHash{false};
  auto markStarts = [&](size_t begin, size_t end) {
    bool shared = false;
    for (size_t i = begin; i < end; ++i) {
      if (i + kAhead < end) __builtin_prefetch(tallies[i + kAhead].entry);
      startsKey[i] = i == 0 || !sameKeyOf(tallies[i - 1], tallies[i]);
      shared = shared || (startsKey[i] != 0 && i > 0 && tallies[i - 1].keyHash == tallies[i].keyHash);
    }
    if (shared) sharedHash = true;
  };
  if (!forEachOnThreads(job.threads, threads, chunksOf(tallies.size()), [&](size_t c) {
        markStarts(c * chunk, std::min(tallies.size(), (c + 1) * chunk));
      })) {
    return false;
  }
  if (sharedHash) {
    for (size_t begin = 0; begin < tallies.size();) {
      size_t end = begin + 1;
      while (end < tallies.size() && tallies[end].keyHash == tallies[begin].keyHash) ++end;
      std::stable_sort(
          tallies.begin() + static_cast<ptrdiff_t>(begin), tallies.begin() + static_cast<ptrdiff_t>(end),
          [](const HashedTally& a, const HashedTally& b) { return a.entry->keyText() < b.entry->keyText(); });
      begin = end;
    }
    markStarts(0, tallies.size());
  }
  std::vector<size_t> runStart;
  for (size_t i = 0; i < tallies.size(); ++i) {
    if (startsKey[i] != 0) runStart.push_back(i);
  }
  runStart.push_back(tallies.size());
  startsKey = std::vector<uint8_t>();
  const size_t runs = runStart.size() - 1;

  // The distinct keys in table order.
  PlainArray<RankedKey<Item>> ranked(runs);
  if (!forEachOnThreads(job.threads, threads, chunksOf(runs), [&](size_t c) {
        for (size_t r = c * chunk; r < std::min(runs, (c + 1) * chunk); ++r) {
          ranked[r] = RankedKey<Item>{itemOf(tallies[runStart[r]].entry, table), r};
        }
      })) {
    return false;
  }
  if (!sortOnThreads(job.threads, threads, ranked, [](const RankedKey<Item>& a, const RankedKey<Item>& b) {
        return itemLess(a.item, b.item);
      })) {
    return false;
  }

  // Each key's sums, and its tallies by the key they are of.
  merged.keys.resize(runs);
  merged.stamped.resize(tallies.size());
  if (!forEachOnThreads(job.threads, threads, chunksOf(runs), [&](size_t c) {
        for (size_t k = c * chunk; k < std::min(runs, (c + 1) * chunk); ++k) {
          Key key{ranked[k].item, UINT64_MAX, 0, 0, 0, nullptr, false};
          for (size_t i = runStart[ranked[k].run]; i < runStart[ranked[k].run + 1]; ++i) {
            const HashedTally& tally = tallies[i];
            key.firstOffset = std::min(key.firstOffset, tally.firstOffset);
            key.first += tally.first;
            key.second += tally.second;
            merged.stamped[i] = StampedTally{tally.firstOffset, k, tally.stamp, tally.first, tally.second};
          }
          merged.keys[k] = key;
        }
      })) {
    merged.keys.clear();
    return false;
  }
  tallies = PlainArray<HashedTally>();
  ranked = PlainArray<RankedKey<Item>>();
  if (!sortOnThreads(job.threads, threads, merged.stamped, [](const StampedTally& a, const StampedTally& b) {
        return a.firstOffset < b.firstOffset;
      })) {
    return false;
  }
  return placeAndMakeRecords(job, table, threads, merged);
}

// Orders the tallies of one table in the shards on `threads` threads, sums
// the tallies of each key (one per stamp), makes the records of the keys
// new to the table and, with stamps, lists the tallies by their first line.
template <typename Table, typename Record, typename Item>
bool mergeTallies(MergeJob& job, const Table& table, TallyMap TallyShard::*part, size_t threads,
                  bool stamping, Merged<Table, Record, Item>& merged) {
  using Key = typename Merged<Table, Record, Item>::Key;
  // The keys go to the threads in chunks of the fill grain (the tests'
  // grain of one key puts every step on several threads).
  const size_t chunk = job.grain;
  auto chunksOf = [chunk](size_t count) { return (count + chunk - 1) / chunk; };
  std::vector<size_t> shardStart(kTallyShards + 1, 0);
  for (size_t s = 0; s < kTallyShards; ++s) shardStart[s + 1] = shardStart[s] + (job.shards[s].*part).size();
  if (stamping) return mergeStamped(job, table, part, threads, shardStart, merged);

  // The shards' tallies as items, each shard's on one thread.
  PlainArray<Item> items(shardStart[kTallyShards]);
  if (!forEachOnThreads(job.threads, threads, kTallyShards, [&](size_t s) {
        size_t i = shardStart[s];
        (job.shards[s].*part).forEach([&](const TallyMap::Entry& entry) {
          items[i++] = itemOf(&entry, table);
        });
      })) {
    return false;
  }
  auto less = [](const Item& a, const Item& b) { return itemLess(a, b); };
  if (!sortOnThreads(job.threads, threads, items, less)) return false;

  // Without stamps every tally is a key of its own. The entries lie in the
  // shards in hash order: they are fetched ahead.
  constexpr size_t kAhead = 16;
  merged.keys.resize(items.size());
  if (!forEachOnThreads(job.threads, threads, chunksOf(items.size()), [&](size_t c) {
        const size_t end = std::min(items.size(), (c + 1) * chunk);
        for (size_t i = c * chunk; i < end; ++i) {
          if (i + kAhead < end) __builtin_prefetch(items[i + kAhead].entry);
          const Tally& tally = items[i].entry->tally;
          merged.keys[i] = Key{items[i], tally.firstOffset, tally.first, tally.second, 0, nullptr, false};
        }
      })) {
    merged.keys.clear();  // keys not written hold no record for the destructor to free
    return false;
  }
  items = PlainArray<Item>();
  return placeAndMakeRecords(job, table, threads, merged);
}

template <typename Table, typename Record, typename Item>
bool placeAndMakeRecords(MergeJob& job, const Table& table, size_t threads,
                         Merged<Table, Record, Item>& merged) {
  using Key = typename Merged<Table, Record, Item>::Key;
  const size_t chunk = job.grain;
  auto chunksOf = [chunk](size_t count) { return (count + chunk - 1) / chunk; };
  constexpr size_t kAhead = 16;
  // Keys of equal order stand in the order they were first met.
  auto& keys = merged.keys;
  merged.placed.resize(keys.size());
  std::vector<uint8_t> ordersAsTheOneBefore(keys.size(), 0);
  if (!forEachOnThreads(job.threads, threads, chunksOf(keys.size()), [&](size_t c) {
        for (size_t k = c * chunk; k < std::min(keys.size(), (c + 1) * chunk); ++k) {
          merged.placed[k] = k;
          if (k > 0 && compareOrder(keys[k - 1].item, keys[k].item) == 0) ordersAsTheOneBefore[k] = 1;
        }
      })) {
    return false;
  }
  for (size_t k = 1; k < keys.size(); ++k) {
    if (ordersAsTheOneBefore[k] == 0) continue;
    const size_t begin = k - 1;
    while (k < keys.size() && ordersAsTheOneBefore[k] != 0) ++k;
    std::sort(merged.placed.begin() + static_cast<ptrdiff_t>(begin),
              merged.placed.begin() + static_cast<ptrdiff_t>(k),
              [&keys](size_t a, size_t b) { return keys[a].firstOffset < keys[b].firstOffset; });
  }

  // The records: the table's own for keys it holds, new ones for the rest.
  const bool tableEmpty = holdsNoRecords(table);
  if (!forEachOnThreads(job.threads, threads, chunksOf(keys.size()), [&](size_t c) {
        const size_t end = std::min(keys.size(), (c + 1) * chunk);
        for (size_t k = c * chunk; k < end; ++k) {
          if (k + kAhead < end) __builtin_prefetch(keys[k + kAhead].item.entry);
          Key& key = keys[k];
          const std::string_view text = key.item.entry->keyText();
          key.hash = hashKey(text, table.seed);
          Record* held = tableEmpty ? nullptr : table.byKey.find(text, key.hash);
          key.held = held != nullptr;
          key.record = held != nullptr ? held : newRecord(text, key.item, key.first, key.second);
        }
      })) {
    return false;
  }
  if (!tableEmpty) return true;
  merged.allNew = true;
  merged.newRecords.resize(keys.size());
  merged.newHashes.resize(keys.size());
  return forEachOnThreads(job.threads, threads, chunksOf(keys.size()), [&](size_t c) {
    for (size_t i = c * chunk; i < std::min(keys.size(), (c + 1) * chunk); ++i) {
      const Key& key = keys[merged.placed[i]];
      merged.newRecords[i] = key.record;
      merged.newHashes[i] = key.hash;
    }
  });
}

// Hands the merged keys to a table that held some of them already: their
// amounts go to its records, the others' records are linked in.
template <typename Table, typename Record, typename Item>
void fillHeldTable(Table& table, Merged<Table, Record, Item>& merged) {
  std::vector<Record*> records;
  std::vector<uint64_t> hashes;
  records.reserve(merged.keys.size());
  hashes.reserve(merged.keys.size());
  for (size_t k : merged.placed) {
    auto& key = merged.keys[k];
    if (key.held) {
      addAmounts(*key.record, key.first, key.second);
    } else {
      records.push_back(key.record);
      hashes.push_back(key.hash);
    }
  }
  merged.handedOver = true;
  insertInOrder(table, records.data(), hashes.data(), records.size());
}

// Hands the merged keys to the table, and their stamped tallies to the sums.
template <typename Table, typename Record, typename Item>
void fillTable(Table& table, Merged<Table, Record, Item>& merged, StampedSums<Record>* sums) {
  if (merged.allNew) {
    merged.handedOver = true;
    insertInOrder(table, merged.newRecords.data(), merged.newHashes.data(), merged.newRecords.size());
  } else {
    fillHeldTable(table, merged);
  }
  if (sums == nullptr) return;
  if (sums->entries.empty()) {
    // The merged tallies are distinct pairs of key and stamp.
    for (const StampedTally& tally : merged.stamped) {
      appendNewStamped(*sums, tally.stamp, static_cast<const Record*>(merged.keys[tally.key].record),
                       static_cast<int64_t>(tally.first), static_cast<int64_t>(tally.second));
    }
    return;
  }
  for (const StampedTally& tally : merged.stamped) {
    addStamped(*sums, tally.stamp, static_cast<const Record*>(merged.keys[tally.key].record),
               static_cast<int64_t>(tally.first), static_cast<int64_t>(tally.second));
  }
}

}  // namespace

struct MergedTallies::Parts {
  MergedEchoes echoes;
  MergedNodes nodes;
};

MergedTallies::MergedTallies() = default;
MergedTallies::~MergedTallies() = default;

bool mergeShards(WorkerThreads& threads, const TallyShard* shards, const EchoTable& echoes,
                 const NodeTable& nodes, size_t workers, size_t grain, bool stamping, MergedTallies* merged) {
  MergeJob job{threads, shards, grain};
  auto threadsFor = [&](TallyMap TallyShard::*part) {
    size_t count = 0;
    for (size_t s = 0; s < kTallyShards; ++s) count += (shards[s].*part).size();
    return std::max<size_t>(1, std::min(workers, count / grain));
  };
  merged->parts = std::make_unique<MergedTallies::Parts>();
  MergedTallies::Parts& parts = *merged->parts;
  if (!mergeTallies(job, echoes, &TallyShard::echoes, threadsFor(&TallyShard::echoes), stamping,
                    parts.echoes) ||
      !mergeTallies(job, nodes, &TallyShard::nodes, threadsFor(&TallyShard::nodes), stamping, parts.nodes)) {
    merged->parts.reset();
    return false;
  }
  return true;
}

void handOver(MergedTallies& merged, EchoTable& echoes, NodeTable& nodes, const Stamping* stamping) {
  if (merged.parts == nullptr) return;
  fillTable(echoes, merged.parts->echoes, stamping != nullptr ? stamping->echoes : nullptr);
  fillTable(nodes, merged.parts->nodes, stamping != nullptr ? stamping->nodes : nullptr);
}

}  // namespace mirstat
