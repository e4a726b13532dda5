// The sort on several threads against std::sort: random keys, many equal
// ones, sizes around a bucket's least share, one thread and many.
#include "scan/sample_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace mirstat {
namespace {

// Ordered by key, then by tag: two items that differ are ordered.
struct Item {
  uint64_t key;
  uint32_t tag;
  bool operator==(const Item& o) const { return key == o.key && tag == o.tag; }
};

bool itemLess(const Item& a, const Item& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; }

// `count` items whose keys are drawn from [0, keys) (0: any 64 bits); the
// tags only tell equal keys apart where `tagged`.
template <typename Items>
Items makeItems(size_t count, uint64_t keys, bool tagged, std::mt19937_64& random) {
  Items items(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t word = random();
    items[i] = Item{keys == 0 ? word : word % keys, tagged ? static_cast<uint32_t>(random() % 4) : 0};
  }
  return items;
}

template <typename Items>
void checkAgainstStdSort(size_t most, size_t count, uint64_t keys, bool tagged, std::mt19937_64& random) {
  Items items = makeItems<Items>(count, keys, tagged, random);
  std::vector<Item> expected(items.begin(), items.end());
  std::sort(expected.begin(), expected.end(), itemLess);
  WorkerThreads threads;
  ASSERT_TRUE(sortOnThreads(threads, most, items, itemLess));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), items.begin(), items.end()))
      << most << " threads, " << count << " items, keys below " << keys;
  // Two buckets or more, 64 items each at least, run on threads of their own.
  EXPECT_EQ(std::min(most, count / 64) > 1, threads.started > 0) << most << " threads, " << count << " items";
}

TEST(SampleSort, SortsAsStdSortDoes) {
  std::mt19937_64 random(21);
  for (size_t most : {size_t{1}, size_t{2}, size_t{3}, size_t{8}, size_t{64}}) {
    // Around the least share of a bucket (64 items) and of `most` buckets.
    std::vector<size_t> counts = {0, 1, 2, 63, 64, 127, 128, 129, 1000, 20000};
    for (size_t around : {64 * most - 1, 64 * most, 64 * most + 1}) counts.push_back(around);
    for (size_t count : counts) {
      for (uint64_t keys : {uint64_t{0}, uint64_t{1000}, uint64_t{3}, uint64_t{1}}) {
        checkAgainstStdSort<std::vector<Item>>(most, count, keys, false, random);
        checkAgainstStdSort<PlainArray<Item>>(most, count, keys, true, random);
      }
    }
  }
}

// Threads that cannot be started at some step: the sort says so, or it
// went on with fewer and its result is still std::sort's.
TEST(SampleSort, ThreadsThatCannotStartFailTheSortOrLeaveItRight) {
  std::mt19937_64 random(5);
  bool failed = false;
  bool sorted = false;
  for (size_t startsLeft = 0; startsLeft < 30; ++startsLeft) {
    std::vector<Item> items = makeItems<std::vector<Item>>(5000, 100, true, random);
    std::vector<Item> expected = items;
    std::sort(expected.begin(), expected.end(), itemLess);
    WorkerThreads threads;
    threads.startsLeft = startsLeft;
    if (sortOnThreads(threads, 8, items, itemLess)) {
      EXPECT_EQ(expected, items) << startsLeft;
      sorted = true;
    } else {
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(sorted);
}

}  // namespace
}  // namespace mirstat
