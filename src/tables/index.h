// The lookup index kept beside each table's list: an open-addressing hash of
// the records' key texts. The list stays the table; the index only makes
// finding a record by its key cost the same however long the table grows.
#ifndef MIRSTAT_TABLES_INDEX_H_
#define MIRSTAT_TABLES_INDEX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace mirstat {

// a == b, with the usual lengths of area names and addresses (8 to 16
// bytes) compared by two overlapping word loads instead of a memcmp call.
inline bool sameKey(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return a0 == b0 && a1 == b1;
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// A key of up to 23 bytes as three words: its bytes, in words that overlap
// where the key is shorter than two of them, with the length in the top
// byte of the third, so that equal keys, and only they, give equal words.
struct KeyWords {
  uint64_t words[3];
};

inline constexpr size_t kMaxWordKey = 23;

// False, with `*out` unset, for a key longer than kMaxWordKey.
inline bool keyWords(std::string_view key, KeyWords* out) {
  const char* p = key.data();
  const size_t n = key.size();
  if (n > kMaxWordKey) return false;
  *out = KeyWords{{0, 0, uint64_t{n} << 56}};
  if (n >= 8) {
    out->words[0] = loadLittleEndian64(p);
    out->words[1] = loadLittleEndian64(p + (n <= 16 ? n - 8 : 8));
    // Bytes 16 to n - 1, at most seven, below the length (byte 0 in the low bits, as the shift wants).
    if (n > 16) out->words[2] |= loadLittleEndian64(p + n - 8) >> (8 * (24 - n));
  } else if (n >= 4) {
    out->words[0] = loadLittleEndian32(p) | loadLittleEndian32(p + n - 4) << 32;
  } else if (n > 0) {
    auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
    out->words[0] = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
  }
  return true;
}

// The records whose keys were met last, one per slot: a small direct-mapped
// cache in front of the index. A hit skips the keyed hash of the key and the
// index's two dependent loads (its slot, then the record). The slot is
// picked by a cheap unkeyed mix of the key's words, so keys can be made to
// share one; but a slot holds one key and a lookup looks at one slot, so
// such keys only miss and go on to the keyed index, at the same cost per
// key however many of them there are. The cache grows with the table, up to
// kMaxSlots, so that a log of a few keys does not pay for a large one.
template <typename Record>
class RecentKeys {
 public:
  struct Slot {
    KeyWords key;
    Record* record;  // null in a slot not used yet
  };

  // The slot of `key`; the cache is made on first use.
  Slot& slotOf(const KeyWords& key) {
    if (slots_.empty()) resize(kFirstSlotBits);
    uint64_t mix = key.words[0] * 0x9E3779B97F4A7C15ull + key.words[1] * 0xC2B2AE3D27D4EB4Full +
                   key.words[2] * 0x165667B19E3779F9ull;
    return slots_[mix >> shift_];
  }

  static bool holds(const Slot& slot, const KeyWords& key) {
    return slot.key.words[0] == key.words[0] && slot.key.words[1] == key.words[1] &&
           slot.key.words[2] == key.words[2] && slot.record != nullptr;
  }

  // The table holds one more key. Past half as many keys as slots the cache
  // grows fourfold (up to kMaxSlots) and starts empty: slots from slotOf are
  // then stale.
  void keyAdded() {
    ++keys_;
    if (keys_ * 2 > slots_.size() && !slots_.empty() && slots_.size() < kMaxSlots) {
      resize(std::min(64 - shift_ + 2, kMaxSlotBits));
    }
  }

 private:
  static constexpr int kFirstSlotBits = 6;
  static constexpr int kMaxSlotBits = 12;
  static constexpr size_t kMaxSlots = size_t{1} << kMaxSlotBits;

  void resize(int bits) {
    slots_.assign(size_t{1} << bits, Slot{KeyWords{{0, 0, 0}}, nullptr});
    shift_ = 64 - bits;
  }

  std::vector<Slot> slots_;
  int shift_ = 64 - kFirstSlotBits;
  size_t keys_ = 0;
};

// Maps key texts to records. `Record` must have a function
// `std::string_view keyOf(const Record&)` visible where the index is used.
// The index does not own the records.
template <typename Record>
class HashIndex {
 public:
  // The record whose key equals `key`, whose hash under the table's seed is
  // `hash`, or null.
  Record* find(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.record == nullptr) return nullptr;
      if (slot.hash == hash && sameKey(keyOf(*slot.record), key)) return slot.record;
    }
  }

  // Adds `record`, whose key is not in the index yet, under `hash`.
  void add(Record* record, uint64_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) resize(slots_.empty() ? 16 : slots_.size() * 2);
    place(Slot{hash, record});
    ++count_;
  }

  // Adds many records at once, each of a key not in the index yet: the
  // slots of the records a few places ahead are fetched while one is
  // placed, so that a million keys do not wait on memory one by one.
  void addAll(Record* const* records, const uint64_t* hashes, size_t count) {
    reserve(count);
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask_], 1);
      place(Slot{hashes[i], records[i]});
    }
    count_ += count;
  }

  // Makes room for `more` keys at once, so that adding them grows nothing.
  void reserve(size_t more) {
    size_t size = slots_.empty() ? 16 : slots_.size();
    while ((count_ + more) * 2 > size) size *= 2;
    if (size != slots_.size()) resize(size);
  }

 private:
  struct Slot {
    uint64_t hash;
    Record* record;
  };

  void place(Slot slot) {
    size_t i = slot.hash & mask_;
    while (slots_[i].record != nullptr) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  void resize(size_t size) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(size, Slot{0, nullptr});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.record != nullptr) place(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_INDEX_H_
