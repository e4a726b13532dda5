// Pieces: where the cutter ends them, that the same lines give the same
// pieces wherever they stand, and their digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "input/input.h"

namespace mirstat {
namespace {

// Numbered lines of varied length, so that no piece repeats.
std::string numberedLines(int first, int count) {
  std::string log;
  for (int i = first; i < first + count; ++i) {
    log += "2026-12-" + std::to_string(10 + i % 19) + " 10:" + std::to_string(10 + i % 50) + ":00 RU.AREA" +
           std::to_string(i % 23) + ": toss - 1 msgs (" + std::to_string(i * 37 % 9973) + " bytes) line " +
           std::to_string(i) + std::string(static_cast<size_t>(i % 41), '.') + "\n";
  }
  return log;
}

std::vector<Piece> piecesOf(std::string_view bytes, size_t block = size_t{1} << 20, uint64_t offset = 0) {
  PieceCutter cutter;
  startPieces(cutter, offset);
  std::vector<Piece> pieces;
  for (size_t at = 0; at < bytes.size(); at += block) cutPieces(cutter, bytes.substr(at, block), &pieces);
  return pieces;
}

std::set<std::pair<uint64_t, uint64_t>> digestsOf(const std::vector<Piece>& pieces) {
  std::set<std::pair<uint64_t, uint64_t>> digests;
  for (const Piece& piece : pieces) digests.emplace(piece.digest.high, piece.digest.low);
  return digests;
}

// The pieces of `pieces` whose digests `known` lacks.
size_t unknownIn(const std::vector<Piece>& pieces, const std::vector<Piece>& known) {
  const auto digests = digestsOf(known);
  return static_cast<size_t>(std::count_if(pieces.begin(), pieces.end(), [&](const Piece& piece) {
    return digests.count({piece.digest.high, piece.digest.low}) == 0;
  }));
}

TEST(PieceDigest, KnownAnswers) {
  // SMHasher's check of MurmurHash3_x64_128: the keys 0, 0 1, 0 1 2, ... of
  // 0 to 255 bytes under seeds 256 down to 1, whose hashes hashed under
  // seed 0 begin with 0x6384BA69. The seed is the starting h1 and h2.
  unsigned char key[256];
  std::string hashes;
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<unsigned char>(i);
    PieceHash hash;
    hash.h1 = hash.h2 = static_cast<uint64_t>(256 - i);
    addToPieceHash(hash, std::string_view(reinterpret_cast<const char*>(key), static_cast<size_t>(i)));
    const Digest digest = finishPieceHash(hash);
    for (uint64_t word : {digest.high, digest.low}) {
      for (int b = 0; b < 8; ++b) hashes += static_cast<char>(word >> (8 * b) & 0xff);
    }
  }
  const Digest all = pieceDigestOf(hashes);
  EXPECT_EQ(static_cast<uint32_t>(all.high), 0x6384BA69u);

  EXPECT_EQ(pieceDigestOf("").high, 0u);
  EXPECT_EQ(pieceDigestOf("").low, 0u);
  const Digest line = pieceDigestOf("2026-12-25 10:00:00 RU.FIDO: toss - 1 msgs (100 bytes)\n");
  EXPECT_EQ(line.high, 0x4f3bc4195957c6c0ull) << std::hex << line.high;
  EXPECT_EQ(line.low, 0x5bea7271c216637eull) << std::hex << line.low;

  // Given in parts of any size, the same digest.
  const std::string text = numberedLines(0, 40);
  for (size_t part : {size_t{1}, size_t{3}, size_t{15}, size_t{16}, size_t{17}, size_t{4096}}) {
    PieceHash hash;
    for (size_t at = 0; at < text.size(); at += part) {
      addToPieceHash(hash, std::string_view(text).substr(at, part));
      addToPieceHash(hash, std::string_view());  // no bytes behind it, as an emptied line's
    }
    EXPECT_EQ(finishPieceHash(hash), pieceDigestOf(text)) << part;
  }
}

TEST(Pieces, WhereTheyEnd) {
  const std::string log = numberedLines(0, 20000);
  const std::vector<Piece> pieces = piecesOf(log);
  ASSERT_GT(pieces.size(), 100u);
  uint64_t at = 0;
  for (const Piece& piece : pieces) {
    EXPECT_EQ(piece.offset, at);
    EXPECT_GE(piece.length, kMinPiece);
    EXPECT_LE(piece.length, kMaxPiece);
    EXPECT_EQ(log[piece.offset + piece.length - 1], '\n');
    EXPECT_EQ(piece.digest, pieceDigestOf(std::string_view(log).substr(piece.offset, piece.length)));
    at += piece.length;
  }
  // What follows the last piece is no piece yet: its end is not chosen.
  EXPECT_LT(log.size() - at, kMaxPiece);
  const double average = static_cast<double>(at) / static_cast<double>(pieces.size());
  EXPECT_GT(average, 0.75 * kAveragePiece);
  EXPECT_LT(average, 1.5 * kAveragePiece);
  // Fixed for good: histories keep the pieces' digests.
  EXPECT_EQ(pieces.size(), 424u);
  EXPECT_EQ(pieces[0].length, 2356u);
  EXPECT_EQ(pieces[1].length, 2869u);

  // Blocks of any size, and any offset, cut the same pieces.
  for (size_t block : {size_t{1}, size_t{100}, size_t{4096}, size_t{65536}, size_t{65537}}) {
    const std::vector<Piece> again = piecesOf(log, block, 1000);
    ASSERT_EQ(again.size(), pieces.size()) << block;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(again[i].offset, pieces[i].offset + 1000);
      EXPECT_EQ(again[i].length, pieces[i].length);
      EXPECT_EQ(again[i].digest, pieces[i].digest);
    }
  }
}

TEST(Pieces, TheSameLinesGiveTheSamePiecesWhereverTheyStand) {
  const std::string log = numberedLines(0, 20000);
  const std::vector<Piece> pieces = piecesOf(log);
  const size_t middle = log.find('\n', log.size() / 2) + 1;
  const std::string before = numberedLines(50000, 333);
  struct Case {
    const char* what;
    std::string changed;
    size_t newPieces;  // at most, of new lines
  } cases[] = {
      {"a line inserted", log.substr(0, middle) + "inserted line\n" + log.substr(middle), 0},
      {"a line deleted", log.substr(0, middle) + log.substr(log.find('\n', middle) + 1), 0},
      {"the first half cut", log.substr(middle), 0},
      {"a line cut from the start", log.substr(log.find('\n') + 1), 0},
      {"other lines before", before + log, before.size() / kMinPiece},
  };
  for (const Case& c : cases) {
    // Past a piece or two after the change, every piece is one of the
    // original's.
    const std::vector<Piece> changed = piecesOf(c.changed);
    EXPECT_LE(unknownIn(changed, pieces), c.newPieces + 2) << c.what;
  }
}

TEST(Pieces, OfAConcatenation) {
  const std::string first = numberedLines(0, 5000), second = numberedLines(5000, 5000);
  const std::vector<Piece> whole = piecesOf(first + second);
  const std::vector<Piece> ofFirst = piecesOf(first), ofSecond = piecesOf(second);
  // The first log's pieces begin the concatenation; the second's come
  // back within a piece or two after the join.
  ASSERT_LE(ofFirst.size(), whole.size());
  for (size_t i = 0; i < ofFirst.size(); ++i) EXPECT_EQ(whole[i].digest, ofFirst[i].digest);
  EXPECT_LE(unknownIn(ofSecond, whole), 2u);
}

TEST(Pieces, LongLinesAndNoLineFeeds) {
  // A line longer than kMaxPiece is one piece; short lines about it are cut
  // as ever; bytes that no line feed ends are never a piece.
  const std::string lines = numberedLines(0, 300);
  const std::string longLine = std::string(3 * kMaxPiece, 'x') + "\n";
  const std::vector<Piece> pieces = piecesOf(lines + longLine + lines, 1000);
  bool sawLong = false;
  for (const Piece& piece : pieces) {
    if (piece.length > kMaxPiece) {
      EXPECT_EQ(piece.length, longLine.size());
      EXPECT_EQ(piece.digest, pieceDigestOf(longLine));
      sawLong = true;
    }
  }
  EXPECT_TRUE(sawLong);
  EXPECT_TRUE(piecesOf(std::string(5 * kMaxPiece, 'y'), 4096).empty());
  // Lines of line feeds alone: pieces of at most kMaxPiece.
  for (const Piece& piece : piecesOf(std::string(3 * kMaxPiece, '\n'))) EXPECT_LE(piece.length, kMaxPiece);
}

}  // namespace
}  // namespace mirstat
