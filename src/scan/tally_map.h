// The scan workers' tallies: keys met on the lines, with wrapping sums of
// their two amounts, in an open-addressing hash whose slots hold the tallies
// and, for the usual short keys, the key itself, so that a lookup touches
// one cache line.
#ifndef MIRSTAT_SCAN_TALLY_MAP_H_
#define MIRSTAT_SCAN_TALLY_MAP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "tables/index.h"

namespace mirstat {

// One key's tally: wrapping sums of both counters and the offset of the line
// where the key was first met.
struct Tally {
  uint64_t firstOffset = 0;
  uint64_t first = 0;
  uint64_t second = 0;
};

// Tallies keyed by (key, stamp), the stamp 0 when the scan keeps none. Keys
// longer than a slot holds are copied into chunks that live as long as the
// map (or until clear()). Every operation that allocates does so before it
// changes the map, so that running out of memory (std::bad_alloc) leaves it
// as it was.
class TallyMap {
 public:
  static constexpr size_t kInlineKey = 16;

  // A free slot's length; keys are far shorter.
  static constexpr uint32_t kFree = UINT32_MAX;

  struct alignas(64) Entry {
    uint64_t hash;
    Tally tally;
    uint32_t length;
    uint32_t stamp;
    char shortKey[kInlineKey];
    const char* longKey;
    bool used() const { return length != kFree; }
    std::string_view keyText() const {
      return std::string_view(length <= kInlineKey ? shortKey : longKey, length);
    }
  };
  static_assert(sizeof(Entry) == 64, "a tally slot fills one cache line");

  // Adds the sums to the tally of (key, stamp) and keeps the smaller first
  // offset; a key met for the first time is copied. `hash` is the caller's
  // hash of both: equal (key, stamp) pairs must give equal hashes.
  void add(std::string_view key, uint32_t stamp, uint64_t hash, const Tally& tally) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = hash & mask_;
    for (; slots_[i].used(); i = (i + 1) & mask_) {
      Entry& entry = slots_[i];
      if (entry.hash == hash && entry.stamp == stamp && sameKey(entry.keyText(), key)) {
        entry.tally.firstOffset = std::min(entry.tally.firstOffset, tally.firstOffset);
        entry.tally.first += tally.first;
        entry.tally.second += tally.second;
        return;
      }
    }
    const char* longKey = key.size() > kInlineKey ? copyKey(key) : nullptr;
    Entry& entry = slots_[i];
    entry.hash = hash;
    entry.tally = tally;
    entry.length = static_cast<uint32_t>(key.size());
    entry.stamp = stamp;
    entry.longKey = longKey;
    if (longKey == nullptr && !key.empty()) std::memcpy(entry.shortKey, key.data(), key.size());
    keyBytes_ += key.size();
    ++count_;
  }

  // The (key, stamp) pairs held, and the bytes of their keys.
  size_t size() const { return count_; }
  size_t keyBytes() const { return keyBytes_; }

  // Calls visit(const Entry&) for every pair held, in no particular order;
  // the entries stay where they are until the map changes.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Entry& entry : slots_) {
      if (entry.used()) visit(entry);
    }
  }

  // Empties the map and frees its keys' chunks; its slots stay for reuse.
  void clear();

 private:
  static constexpr size_t kChunkSize = size_t{64} << 10;

  void grow();

  // A key longer than a slot holds: key.size() > kInlineKey.
  const char* copyKey(std::string_view key);

  std::vector<Entry> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* chunkNext_ = nullptr;
  size_t chunkLeft_ = 0;
  size_t keyBytes_ = 0;
};

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_TALLY_MAP_H_
