// Traffic kept apart by a label that the caller gives each recorded line:
// mirstat-export labels a line by its day. One entry for each (stamp,
// record) pair met, holding the wrapping sums of both amounts; the records
// are the tables' own and must outlive the sums.
#ifndef MIRSTAT_TABLES_STAMPED_H_
#define MIRSTAT_TABLES_STAMPED_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "tables/number.h"
#include "tables/tables.h"

namespace mirstat {

template <typename Record>
struct StampedSums {
  struct Entry {
    const Record* record;
    uint32_t stamp;
    int64_t first;   // msgs (areas), received (nodes): the first amount added
    int64_t second;  // size (areas), sent (nodes)
  };

  // In the order first met. A deque, so that growing never copies the
  // entries, which may be many: days times keys.
  std::deque<Entry> entries;

  // Beside the entries: an open-addressing hash of (stamp, record) to the
  // entry's position plus one, 0 for a free slot.
  std::vector<uint32_t> slots;
};

using EchoStamps = StampedSums<EchoStat>;
using NodeStamps = StampedSums<NodeStat>;

namespace stamped_detail {

// A cheap mix of the pair; the records' addresses are the process's own, so
// nothing in a log picks where an entry lands.
inline size_t slotHash(const void* record, uint32_t stamp) {
  uint64_t x = reinterpret_cast<uintptr_t>(record) ^ (uint64_t{stamp} * 0x9E3779B97F4A7C15ull);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<size_t>(x);
}

template <typename Record>
void grow(StampedSums<Record>& sums) {
  // Twice the entries at least, also when a caller dropped the slots to
  // make room: they are rebuilt here.
  size_t size = sums.slots.empty() ? 64 : sums.slots.size() * 2;
  while (size < 2 * (sums.entries.size() + 1)) size *= 2;
  std::vector<uint32_t> slots(size, 0);
  const size_t mask = slots.size() - 1;
  for (size_t k = 0; k < sums.entries.size(); ++k) {
    const auto& entry = sums.entries[k];
    size_t i = slotHash(entry.record, entry.stamp) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(k + 1);
  }
  sums.slots.swap(slots);
}

}  // namespace stamped_detail

// Adds the amounts to the entry of (stamp, record), creating it when new.
// The entry that the record's cache names is tried before the index: the
// lines of one day meet the same few thousand keys again and again. That
// entry holds its stamp and record, so that a record last added to other
// sums, or to a copy of these, only falls back to the index.
template <typename Record>
void addStamped(StampedSums<Record>& sums, uint32_t stamp, const Record* record, int64_t first,
                int64_t second) {
  auto& cache = record->stamped;
  const size_t last = cache.entry;
  if (last != 0 && last <= sums.entries.size()) {
    auto& entry = sums.entries[last - 1];
    if (entry.record == record && entry.stamp == stamp) {
      entry.first = wrappingAdd(entry.first, first);
      entry.second = wrappingAdd(entry.second, second);
      return;
    }
  }
  if ((sums.entries.size() + 1) * 2 > sums.slots.size()) stamped_detail::grow(sums);
  const size_t mask = sums.slots.size() - 1;
  size_t i = stamped_detail::slotHash(record, stamp) & mask;
  for (; sums.slots[i] != 0; i = (i + 1) & mask) {
    auto& entry = sums.entries[sums.slots[i] - 1];
    if (entry.record == record && entry.stamp == stamp) {
      entry.first = wrappingAdd(entry.first, first);
      entry.second = wrappingAdd(entry.second, second);
      cache = {sums.slots[i], stamp, cache.first, cache.second};
      return;
    }
  }
  sums.entries.push_back({record, stamp, first, second});
  sums.slots[i] = static_cast<uint32_t>(sums.entries.size());
  cache = {sums.slots[i], stamp, cache.first, cache.second};
}

// The one pass's way in, for records whose caches it cleared first (see
// clearStampedCache): while a record's lines keep one stamp, their amounts
// are summed on the record and reach the sums when its stamp changes or at
// settleStamped. A line of a stamp new to the record goes to the sums at
// once, so that the entries stand in the order first met.
template <typename Record>
void settleStamped(StampedSums<Record>& sums, const Record* record) {
  auto& cache = record->stamped;
  if (cache.first == 0 && cache.second == 0) return;
  const int64_t first = cache.first;
  const int64_t second = cache.second;
  cache.first = 0;
  cache.second = 0;
  addStamped(sums, cache.stamp, record, first, second);
}

template <typename Record>
void addStampedPending(StampedSums<Record>& sums, uint32_t stamp, const Record* record, int64_t first,
                       int64_t second) {
  auto& cache = record->stamped;
  if (cache.entry != 0 && cache.stamp == stamp) {
    cache.first = wrappingAdd(cache.first, first);
    cache.second = wrappingAdd(cache.second, second);
    return;
  }
  settleStamped(sums, record);
  addStamped(sums, stamp, record, first, second);
}

// Forgets where a record's traffic went last, so that its next line finds
// its entry through the index; no amounts may be pending.
template <typename Record>
void clearStampedCache(const Record& record) {
  record.stamped = StampedCache();
}

// Adds an entry for (stamp, record), which the sums must not hold yet, in
// bulk: the index is dropped here and built again by the next addStamped.
template <typename Record>
void appendNewStamped(StampedSums<Record>& sums, uint32_t stamp, const Record* record, int64_t first,
                      int64_t second) {
  if (!sums.slots.empty()) std::vector<uint32_t>().swap(sums.slots);
  sums.entries.push_back({record, stamp, first, second});
}

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_STAMPED_H_
