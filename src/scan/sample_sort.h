// A sort on several threads in one distribution (a sample sort): an even
// sample of the items gives a splitter between each two threads' buckets,
// every thread sends the items of its own stretch to their buckets, and
// each bucket is then sorted by one thread.
#ifndef MIRSTAT_SCAN_SAMPLE_SORT_H_
#define MIRSTAT_SCAN_SAMPLE_SORT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/plain_array.h"
#include "scan/threads.h"

namespace mirstat {

// Sorts `items` (a std::vector or a PlainArray) by `less` on up to `most`
// threads of `threads`, or with std::sort on this one when there are too
// few items for two buckets. The sort is not stable: `less` must order
// every two items that are not the same (as the merged tallies' orders do),
// and then the result is std::sort's, whatever the split. Returns false
// when a step could not start a thread or `threads.failed` was set; the
// items are then lost (`items` is left empty or as it was).
template <typename Items, typename Less>
bool sortOnThreads(WorkerThreads& threads, size_t most, Items& items, Less less) {
  using Item = typename Items::value_type;
  constexpr size_t kSamplesPerBucket = 64;
  constexpr size_t kMaxBuckets = size_t{UINT16_MAX} + 1;  // a bucket's number fits 16 bits
  const size_t count = items.size();
  const size_t buckets = std::min({most, count / kSamplesPerBucket, kMaxBuckets});
  if (buckets <= 1) {
    std::sort(items.begin(), items.end(), less);
    return true;
  }
  std::vector<Item> sample(buckets * kSamplesPerBucket);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = items[i * (count / sample.size())];
  std::sort(sample.begin(), sample.end(), less);
  std::vector<Item> splitters(buckets - 1);
  for (size_t b = 0; b + 1 < buckets; ++b) splitters[b] = sample[(b + 1) * kSamplesPerBucket];
  sample = std::vector<Item>();

  // Stretch t of the items is [stretch(t), stretch(t + 1)); at[t * buckets + b]
  // counts its items of bucket b, then tells where the next of them goes.
  auto stretch = [&](size_t t) { return count / buckets * t + std::min(t, count % buckets); };
  PlainArray<uint16_t> bucketOf(count);
  std::vector<size_t> at(buckets * buckets, 0);
  if (!forEachOnThreads(threads, most, buckets, [&](size_t t) {
        for (size_t i = stretch(t); i < stretch(t + 1); ++i) {
          const size_t b = static_cast<size_t>(
              std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin());
          bucketOf[i] = static_cast<uint16_t>(b);
          ++at[t * buckets + b];
        }
      })) {
    return false;
  }
  std::vector<size_t> bucketStart(buckets + 1, 0);
  size_t placed = 0;
  for (size_t b = 0; b < buckets; ++b) {
    bucketStart[b] = placed;
    for (size_t t = 0; t < buckets; ++t) {
      const size_t n = at[t * buckets + b];
      at[t * buckets + b] = placed;
      placed += n;
    }
  }
  bucketStart[buckets] = placed;
  Items sorted(count);
  if (!forEachOnThreads(threads, most, buckets, [&](size_t t) {
        for (size_t i = stretch(t); i < stretch(t + 1); ++i)
          sorted[at[t * buckets + bucketOf[i]]++] = items[i];
      })) {
    return false;
  }
  bucketOf = PlainArray<uint16_t>();
  items = Items();
  if (!forEachOnThreads(threads, most, buckets, [&](size_t b) {
        std::sort(sorted.begin() + static_cast<ptrdiff_t>(bucketStart[b]),
                  sorted.begin() + static_cast<ptrdiff_t>(bucketStart[b + 1]), less);
      })) {
    return false;
  }
  items.swap(sorted);
  return true;
}

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_SAMPLE_SORT_H_
