#include "scan/reader.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace mirstat {
namespace {

using namespace std::string_literals;

// A file in memory behind the reader's read function, which can be made to
// fail after a number of blocks.
struct FakeFile {
  std::string bytes;
  size_t offset = 0;
  int blocksBeforeError = -1;  // -1: never fails
};
FakeFile fake;

ssize_t readFake(void*, void* buffer, size_t count) {
  if (fake.blocksBeforeError == 0) {
    errno = EIO;
    return -1;
  }
  if (fake.blocksBeforeError > 0) --fake.blocksBeforeError;
  size_t n = std::min(count, fake.bytes.size() - fake.offset);
  std::memcpy(buffer, fake.bytes.data() + fake.offset, n);
  fake.offset += n;
  return static_cast<ssize_t>(n);
}

struct Read {
  std::vector<std::string> lines;
  int error = 0;
};

Read readAll(const std::string& bytes, size_t blockSize, int blocksBeforeError = -1,
             bool dropLeadingNuls = false) {
  fake = FakeFile{bytes, 0, blocksBeforeError};
  LogReader reader;
  initReaderFrom(reader, &readFake, nullptr, blockSize);
  reader.dropLeadingNuls = dropLeadingNuls;
  Read result;
  std::string_view line;
  while (nextLine(reader, &line)) result.lines.emplace_back(line);
  result.error = reader.readError;
  return result;
}

using Lines = std::vector<std::string>;

const size_t kBlockSizes[] = {1, 2, 3, 7, kDefaultBlockSize};

TEST(LogReader, DecodesLineEndsAndFinalCtrlZ) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {" \t\r\n\v\f\n  ", {}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"  \t one \n\n\r\n   two  \n", {"one ", "two  "}},
      {"a\rb\r\r\nc\r", {"a\rb\r", "c\r"}},  // only a CR right before LF goes
      {"one\n\x1A", {"one"}},                // the line after is only the final Ctrl-Z
      {"one\ntwo\x1A", {"one", "two"}},
      {"one\ntwo\x1A\x1A", {"one", "two\x1A"}},
      {"a\x1A\nb\r\x1A", {"a\x1A", "b\r"}},
      {"\x1A", {}},
      {"nul\0byte\n"s, {"nul\0byte"s}},
      {"\0\0x\n\x01y\n\x1Fz"s, {"\0\0x"s, "\x01y", "\x1Fz"}},  // bytes of the line unless dropped
  };
  for (const Case& c : cases) {
    for (size_t blockSize : kBlockSizes) {
      Read read = readAll(c.bytes, blockSize);
      EXPECT_EQ(c.lines, read.lines) << '"' << c.bytes << "\" in blocks of " << blockSize;
      EXPECT_EQ(0, read.error);
    }
  }
}

TEST(LogReader, DropsNulsBeforeALineWhenAsked) {
  // The hole of a log truncated under a writer that does not append: NULs,
  // then the writer's next line. Within a line, a NUL stays.
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"\0\0\0one\n"s, {"one"}},
      {"\0\0\0\n\0\r\n\0"s, {}},  // a line of NULs alone is no line
      {"one\n \0\t\0 two\0three\r\n"s, {"one", "two\0three"s}},
      {"\0\0\0\x1A"s, {}},
      {"\0\x1A"
       "a\n"s,
       {"\x1A"
        "a"}},
  };
  for (const Case& c : cases) {
    for (size_t blockSize : kBlockSizes) {
      Read read = readAll(c.bytes, blockSize, -1, true);
      EXPECT_EQ(c.lines, read.lines) << testing::PrintToString(c.bytes) << " in blocks of " << blockSize;
    }
  }
  // However many, they are gone before the line is cut to its limit.
  const std::string hole(3 * kMaxLineLength, '\0');
  const std::string limit(kMaxLineLength, 'x');
  for (size_t blockSize : {size_t{4096}, kDefaultBlockSize}) {
    Read read = readAll(hole + "after the hole\n" + hole + limit + "yz\n" + hole, blockSize, -1, true);
    ASSERT_EQ(2u, read.lines.size()) << blockSize;
    EXPECT_EQ("after the hole", read.lines[0]);
    EXPECT_TRUE(read.lines[1] == limit) << blockSize;
  }
}

TEST(LogReader, LongLinesAreCutAndTheirRestSkipped) {
  const std::string limit(kMaxLineLength, 'x');
  for (size_t blockSize : {size_t{4096}, size_t{65537}, kDefaultBlockSize, size_t{3} << 20}) {
    Read read = readAll(limit + "\r\n" + limit + "yz\r\nnext\n" + limit + "\x1A", blockSize);
    ASSERT_EQ(4u, read.lines.size()) << blockSize;
    EXPECT_TRUE(read.lines[0] == limit) << blockSize;
    EXPECT_TRUE(read.lines[1] == limit) << blockSize;
    EXPECT_EQ("next", read.lines[2]);
    EXPECT_TRUE(read.lines[3] == limit) << blockSize;
  }
}

TEST(LogReader, ReadErrorKeepsWhatWasRead) {
  Read read = readAll("first\nsecond line\nthird\n", 8, 2);
  EXPECT_EQ((Lines{"first", "second lin"}), read.lines);  // the cut line counts as a last line
  EXPECT_EQ(EIO, read.error);

  read = readAll("abc\x1A", 4, 1);  // the Ctrl-Z was not known to be the last byte
  EXPECT_EQ((Lines{"abc\x1A"}), read.lines);
  read = readAll("anything", 4, 0);
  EXPECT_EQ(Lines{}, read.lines);
  EXPECT_EQ(EIO, read.error);
}

TEST(LogReader, UnopenedLogIsUnusable) {
  LogReader reader;
  initReader(reader, -1);
  std::string_view line;
  EXPECT_FALSE(readerUsable(reader));
  EXPECT_FALSE(nextLine(reader, &line));
}

}  // namespace
}  // namespace mirstat
