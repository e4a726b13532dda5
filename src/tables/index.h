// The lookup index kept beside each table's list: an open-addressing hash of
// the records' key texts. The list stays the table; the index only makes
// finding a record by its key cost the same however long the table grows.
#ifndef MIRSTAT_TABLES_INDEX_H_
#define MIRSTAT_TABLES_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(Slot{hash, record});
    ++count_;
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

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, nullptr});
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
