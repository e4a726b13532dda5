#include "scan/marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mirstat {
namespace {

// Every method gives, for every byte of any block, exactly the bit that a
// byte-by-byte look gives; and nextMark finds what a plain search finds.
TEST(Marks, EveryMethodMarksExactlyTheBytes) {
  std::mt19937 random(5);
  const char alphabet[] = {'\n', ':',    '(',        '-',    '\r',   ' ',   'a',
                           '\0', '\x0B', '\x3A' + 1, '\x8A', '\xBA', '\xFF'};
  for (size_t size : {0u, 1u, 7u, 63u, 64u, 65u, 127u, 128u, 200u, 4096u + 13u}) {
    for (int round = 0; round < 20; ++round) {
      std::string block(size, 'x');
      for (char& c : block)
        c = random() % 3 == 0 ? static_cast<char>(random()) : alphabet[random() % sizeof alphabet];
      // A colon ending one word of marks and its blank starting the next.
      for (size_t i = 63; i + 1 < size; i += 64) {
        if (random() % 2 == 0) block.replace(i, 2, ": ");
      }
      std::vector<MarkWord> expected(markWords(size) + 1, MarkWord{0, 0});
      for (size_t i = 0; i < size; ++i) {
        if (block[i] == '\n') expected[i / 64].lineFeed |= uint64_t{1} << (i % 64);
        if (block[i] == ':' && i + 1 < size && block[i + 1] == ' ') {
          expected[i / 64].colonBlank |= uint64_t{1} << (i % 64);
        }
      }
      for (MarkMethod method : {MarkMethod::kPortable, MarkMethod::kSse2, MarkMethod::kAvx2}) {
        if (!markMethodAvailable(method)) continue;
        std::vector<MarkWord> marks(markWords(size) + 1, MarkWord{~uint64_t{0}, ~uint64_t{0}});
        markBytesWith(method, block.data(), size, marks.data());
        for (size_t w = 0; w < markWords(size); ++w) {
          ASSERT_EQ(expected[w].lineFeed, marks[w].lineFeed)
              << "method " << static_cast<int>(method) << ", word " << w;
          ASSERT_EQ(expected[w].colonBlank, marks[w].colonBlank)
              << "method " << static_cast<int>(method) << ", word " << w;
        }
      }
      std::vector<MarkWord> marks(markWords(size) + 1);
      markBytes(block.data(), size, marks.data());
      for (size_t from = 0; from <= size; from += 1 + random() % 9) {
        size_t to = from + random() % (size - from + 1);
        size_t found = block.find('\n', from);
        ASSERT_EQ(found < to ? found : to, nextMark<&MarkWord::lineFeed>(marks.data(), from, to)) << from;
        found = block.find(": ", from);
        ASSERT_EQ(found < to ? found : to, nextMark<&MarkWord::colonBlank>(marks.data(), from, to)) << from;
      }
    }
  }
}

TEST(Marks, PortableAndSse2AreAlwaysThere) {
  EXPECT_TRUE(markMethodAvailable(MarkMethod::kPortable));
#if defined(__x86_64__)
  EXPECT_TRUE(markMethodAvailable(MarkMethod::kSse2));
#endif
}

}  // namespace
}  // namespace mirstat
