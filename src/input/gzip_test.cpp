#include "input/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace mirstat {
namespace {

using namespace std::string_literals;

// One gzip member holding `data`.
std::string gzipMember(std::string_view data) {
  z_stream stream{};
  EXPECT_EQ(Z_OK, deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Compressed bytes handed out `chunk` at a time, optionally failing with
// EIO once `failAt` bytes were given.
struct Chunks {
  std::string_view bytes;
  size_t chunk = 1;
  size_t at = 0;
  size_t failAt = std::string_view::npos;
};

ssize_t readChunks(void* context, void* buffer, size_t count) {
  Chunks& source = *static_cast<Chunks*>(context);
  if (source.at >= source.failAt) {
    errno = EIO;
    return -1;
  }
  size_t now = std::min({count, source.chunk, source.bytes.size() - source.at});
  std::memcpy(buffer, source.bytes.data() + source.at, now);
  source.at += now;
  return static_cast<ssize_t>(now);
}

struct Inflated {
  std::string lines;  // the lines as the log reader gives them, each ended by "|"
  GzipFailure failure = GzipFailure::kNone;
  int readError = 0;
};

Inflated inflateThroughReader(std::string_view compressed, size_t chunk, size_t blockSize,
                              size_t failAt = std::string_view::npos) {
  Chunks input{compressed, chunk, 0, failAt};
  GzipSource gzip;
  initGzipSource(gzip, &readChunks, &input);
  LogReader reader;
  initReaderFrom(reader, &readGzip, &gzip, blockSize);
  Inflated result;
  std::string_view line;
  while (nextLine(reader, &line)) result.lines.append(line).append("|");
  result.failure = gzip.failure;
  result.readError = reader.readError;
  return result;
}

// Every way of cutting the input and the output gives the same result. What
// comes out of a corrupt or cut member before the failure depends on the
// cuts; `lines` null leaves it unchecked.
void expectInflated(std::string_view compressed, const char* lines, GzipFailure failure) {
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{1} << 20}) {
    for (size_t blockSize : {size_t{1}, size_t{3}, kDefaultBlockSize}) {
      Inflated result = inflateThroughReader(compressed, chunk, blockSize);
      if (lines != nullptr) {
        EXPECT_EQ(lines, result.lines) << chunk << " " << blockSize;
      }
      EXPECT_EQ(failure, result.failure) << chunk << " " << blockSize;
      EXPECT_EQ(failure == GzipFailure::kNone ? 0 : EIO, result.readError);
    }
  }
}

TEST(Gzip, OneMember) {
  expectInflated(gzipMember("first line\r\nsecond line\n"), "first line|second line|", GzipFailure::kNone);
  expectInflated(gzipMember(""), "", GzipFailure::kNone);
}

// Members one after the other are one stream: a line may run across them,
// and a Ctrl-Z at a member's end is an ordinary byte; only the stream's last
// byte is dropped when it is a Ctrl-Z.
TEST(Gzip, MembersAreOneStream) {
  expectInflated(
      gzipMember("one\ntw") + gzipMember("") + gzipMember("o\nthree\x1A") + gzipMember("\nfour\x1A"),
      "one|two|three\x1A|four|", GzipFailure::kNone);
}

TEST(Gzip, Failures) {
  const std::string member = gzipMember("a line that is long enough to be worth compressing\n");
  std::string flipped = member;
  flipped[member.size() / 2] ^= 0x55;
  std::string badCheck = member;
  badCheck[member.size() - 6] ^= 1;  // the CRC-32 of the data
  expectInflated(flipped, nullptr, GzipFailure::kCorrupt);
  expectInflated(badCheck, nullptr, GzipFailure::kCorrupt);
  expectInflated(std::string("\x1F\x8B\x09\0", 4), "", GzipFailure::kCorrupt);  // not deflate
  for (size_t cut : {size_t{2}, size_t{10}, member.size() / 2, member.size() - 1}) {
    expectInflated(member.substr(0, cut), nullptr, GzipFailure::kTruncated);
  }
  const char* lines = "a line that is long enough to be worth compressing|";
  expectInflated(member + "\x1F\x8B", lines, GzipFailure::kTruncated);  // a member that has only begun
  const std::string zeros(100000, '\0');
  for (const std::string& trailing :
       {"\n"s, "\x1F"s, "\x1F\x8A"s, "PK"s, "\0\0\0x"s, zeros + "\x01", "\0"s + member, zeros + member}) {
    expectInflated(member + trailing, lines, GzipFailure::kTrailing);
  }
}

// Zero bytes to the end after the last member are padding, as gzip -t and
// zcat take them; zeros followed by anything else, another member too, are
// trailing data (gzip warns of "trailing garbage").
TEST(Gzip, ZerosAfterTheLastMember) {
  const std::string member = gzipMember("padded\n");
  for (size_t zeros : {size_t{1}, size_t{2}, size_t{512}, size_t{200000}}) {
    expectInflated(member + std::string(zeros, '\0'), "padded|", GzipFailure::kNone);
    expectInflated(member + gzipMember("two\n") + std::string(zeros, '\0'), "padded|two|",
                   GzipFailure::kNone);
  }
}

TEST(Gzip, FailuresKeepWhatCameBefore) {
  Inflated result = inflateThroughReader(gzipMember(std::string(100000, 'x') + "\nlast\n") + "?", 4096, 4096);
  EXPECT_EQ(std::string(100000, 'x') + "|last|", result.lines);
  EXPECT_EQ(GzipFailure::kTrailing, result.failure);
}

// A read error of the compressed input is the system's, not the data's.
TEST(Gzip, ReadErrorOfTheInput) {
  std::string member = gzipMember("line\n");
  Inflated result = inflateThroughReader(member, 1, kDefaultBlockSize, 5);
  EXPECT_EQ(GzipFailure::kNone, result.failure);
  EXPECT_EQ(EIO, result.readError);
}

TEST(Gzip, FailureTexts) {
  EXPECT_STREQ("", gzipFailureText(GzipFailure::kNone));
  EXPECT_STREQ("corrupt compressed data", gzipFailureText(GzipFailure::kCorrupt));
  EXPECT_STREQ("unexpected end of compressed data", gzipFailureText(GzipFailure::kTruncated));
  EXPECT_STREQ("trailing data after compressed data", gzipFailureText(GzipFailure::kTrailing));
}

}  // namespace
}  // namespace mirstat
