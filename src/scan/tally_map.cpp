#include "scan/tally_map.h"

namespace mirstat {

void TallyMap::clear() {
  for (Entry& entry : slots_) entry.length = kFree;
  chunks_.clear();
  chunkLeft_ = 0;
  keyBytes_ = 0;
  count_ = 0;
}

void TallyMap::grow() {
  std::vector<Entry> slots(slots_.empty() ? 64 : slots_.size() * 2);
  for (Entry& entry : slots) entry.length = kFree;
  size_t mask = slots.size() - 1;
  for (const Entry& entry : slots_) {
    if (!entry.used()) continue;
    size_t i = entry.hash & mask;
    while (slots[i].used()) i = (i + 1) & mask;
    slots[i] = entry;
  }
  slots_.swap(slots);
  mask_ = mask;
}

const char* TallyMap::copyKey(std::string_view key) {
  if (key.size() > chunkLeft_) {
    size_t size = std::max(kChunkSize, key.size());
    chunks_.reserve(chunks_.size() + 1);
    chunks_.emplace_back(new char[size]);
    chunkNext_ = chunks_.back().get();
    chunkLeft_ = size;
  }
  char* copy = chunkNext_;
  std::memcpy(copy, key.data(), key.size());
  chunkNext_ += key.size();
  chunkLeft_ -= key.size();
  return copy;
}

}  // namespace mirstat
