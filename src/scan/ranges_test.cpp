// The parallel scan's cutting: ranges that follow each other from the start,
// each ending just after a line feed, over bytes read through a pread(2)
// of our own.
#include "scan/ranges.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mirstat {
namespace {

// The file's bytes; a read that reaches `failAt` fails.
struct Bytes {
  std::string text;
  uint64_t failAt = UINT64_MAX;
};

ssize_t preadBytes(void* context, int, void* buffer, size_t count, off_t offset) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  const uint64_t at = static_cast<uint64_t>(offset);
  if (at + count > bytes.failAt) return -1;
  if (at >= bytes.text.size()) return 0;
  const size_t n = std::min<size_t>(count, bytes.text.size() - at);
  std::memcpy(buffer, bytes.text.data() + at, n);
  return static_cast<ssize_t>(n);
}

struct Cut {
  bool done;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  uint64_t end;
};

Cut cut(Bytes& bytes, uint64_t start, uint64_t size, uint64_t rangeSize, size_t workers = 3) {
  WorkerThreads threads;
  Cut result{false, {}, UINT64_MAX};
  std::vector<ScanRange> ranges;
  result.done = cutRanges(threads, FileReads{-1, &preadBytes, &bytes}, start, size, rangeSize, workers,
                          &ranges, &result.end);
  for (const ScanRange& range : ranges) result.ranges.emplace_back(range.begin, range.end);
  return result;
}

TEST(Ranges, CutJustAfterTheFirstLineFeedPastEachBoundary) {
  struct Case {
    const char* what;
    std::string text;
    uint64_t start, size, rangeSize;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    uint64_t end;
  };
  const Case cases[] = {
      {"a line each window", "a\nb\nc\n", 0, 6, 2, {{0, 4}, {4, 6}}, 6},
      {"one window", "a\nb\nc\n", 0, 6, 100, {{0, 6}}, 6},
      {"unfinished last line left out", "ab\ncd", 0, 5, 2, {{0, 3}}, 3},
      {"from the start given", "xx\nab\ncd\n", 3, 9, 2, {{3, 6}, {6, 9}}, 9},
      {"size short of the file", "a\nb\nc\n", 0, 3, 1, {{0, 2}}, 2},
      {"a long line spans windows", "a\nxxxxxxxxxx\nb\n", 0, 15, 3, {{0, 13}, {13, 15}}, 15},
      {"no line feed", "abcdef", 0, 6, 2, {}, 0},
      {"only line feeds", "\n\n\n", 0, 3, 1, {{0, 2}, {2, 3}}, 3},
  };
  for (const Case& c : cases) {
    for (size_t workers : {size_t{1}, size_t{2}, size_t{8}}) {
      Bytes bytes{c.text};
      const Cut got = cut(bytes, c.start, c.size, c.rangeSize, workers);
      EXPECT_TRUE(got.done) << c.what;
      EXPECT_EQ(c.ranges, got.ranges) << c.what << ", " << workers << " workers";
      EXPECT_EQ(c.end, got.end) << c.what;
    }
  }
}

// Whatever the range size, the ranges follow each other from the start to
// just after the last line feed, and each ends with one.
TEST(Ranges, EveryRangeSizeCoversThePartWithoutGapOrOverlap) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(static_cast<size_t>(i * 7 % 23), 'x') + "\n";
  text += "tail";
  Bytes bytes{text};
  const uint64_t lastLineFeed = text.rfind('\n');
  for (uint64_t rangeSize = 1; rangeSize < 200; rangeSize += 13) {
    const Cut got = cut(bytes, 5, text.size(), rangeSize);
    ASSERT_TRUE(got.done);
    uint64_t at = 5;
    for (const auto& [begin, end] : got.ranges) {
      EXPECT_EQ(at, begin) << rangeSize;
      EXPECT_LT(begin, end);
      EXPECT_EQ('\n', text[end - 1]) << rangeSize;
      at = end;
    }
    EXPECT_EQ(lastLineFeed + 1, at) << rangeSize;
    EXPECT_EQ(lastLineFeed + 1, got.end);
  }
}

TEST(Ranges, AReadFailureOrAnEarlyEndFails) {
  Bytes failing{"a\nb\nc\nd\n", 5};
  EXPECT_FALSE(cut(failing, 0, 8, 2).done);
  Bytes shorter{"a\nb\n"};
  EXPECT_FALSE(cut(shorter, 0, 8, 2).done);  // the file shrank below the size
  Bytes bytes{"a\nb\n"};
  WorkerThreads none;
  none.startsLeft = 0;
  std::vector<ScanRange> ranges;
  uint64_t end = 0;
  EXPECT_FALSE(cutRanges(none, FileReads{-1, &preadBytes, &bytes}, 0, 4, 1, 2, &ranges, &end));
}

}  // namespace
}  // namespace mirstat
