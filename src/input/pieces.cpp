// Cutting a log's bytes into pieces at line ends that its lines choose, and
// the pieces' digest.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "input/byte_source.h"
#include "input/input.h"

namespace mirstat {

namespace {

// MurmurHash3_x64_128's constants and steps.
constexpr uint64_t kC1 = 0x87c37b91114253d5ull;
constexpr uint64_t kC2 = 0x4cf5ad432745937full;

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

inline void mixBlock(uint64_t& h1, uint64_t& h2, const unsigned char* p) {
  uint64_t k1 = loadLittleEndian64(p);
  uint64_t k2 = loadLittleEndian64(p + 8);
  k1 *= kC1;
  k1 = rotl(k1, 31);
  k1 *= kC2;
  h1 ^= k1;
  h1 = rotl(h1, 27);
  h1 += h2;
  h1 = h1 * 5 + 0x52dce729;
  k2 *= kC2;
  k2 = rotl(k2, 33);
  k2 *= kC1;
  h2 ^= k2;
  h2 = rotl(h2, 31);
  h2 += h1;
  h2 = h2 * 5 + 0x38495ab5;
}

// The gear hash's table: 256 words of splitmix64 from a fixed seed.
constexpr std::array<uint64_t, 256> makeGear() {
  std::array<uint64_t, 256> table{};
  uint64_t state = 0x6d69727374617421ull;
  for (uint64_t& word : table) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    word = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<uint64_t, 256> kGear = makeGear();

// The hash depends on its last 64 bytes alone: each byte's word is shifted
// one place further per byte after it.
constexpr size_t kGearWindow = 64;
// Under this, one position in (kAveragePiece - kMinPiece) arms the cutter.
constexpr uint64_t kArmBelow = ~uint64_t{0} / (kAveragePiece - kMinPiece);
static_assert(kMinPiece >= 2 * kGearWindow && kMinPiece < kAveragePiece && kAveragePiece < kMaxPiece);

uint64_t gearOf(std::string_view bytes) {
  uint64_t gear = 0;
  for (size_t i = bytes.size() > kGearWindow ? bytes.size() - kGearWindow : 0; i < bytes.size(); ++i)
    gear = (gear << 1) + kGear[static_cast<unsigned char>(bytes[i])];
  return gear;
}

// Takes the bytes [p, to) into the piece: its lines' hash takes them up to
// their last line feed, and what follows waits in `line`.
void takeBytes(PieceCutter& cutter, const char* p, const char* to) {
  const size_t n = static_cast<size_t>(to - p);
  cutter.length += n;
  const void* lf = ::memrchr(p, '\n', n);
  if (lf == nullptr) {
    cutter.line.append(p, n);
    return;
  }
  const char* const rest = static_cast<const char*>(lf) + 1;
  if (!cutter.line.empty()) {
    addToPieceHash(cutter.hash, cutter.line);
    cutter.line.clear();
  }
  addToPieceHash(cutter.hash, std::string_view(p, static_cast<size_t>(rest - p)));
  cutter.line.assign(rest, static_cast<size_t>(to - rest));
}

// The piece ends where its hash does, at its last line feed; the next one
// begins with the line after it.
void finishPiece(PieceCutter& cutter, std::vector<Piece>* pieces) {
  pieces->push_back(Piece{cutter.start, cutter.hash.length, finishPieceHash(cutter.hash)});
  std::string line = std::move(cutter.line);
  startPieces(cutter, cutter.start + cutter.hash.length);
  cutter.line = std::move(line);
  cutter.length = cutter.line.size();
  cutter.gear = gearOf(cutter.line);
}

// The piece holds kMaxPiece bytes and no boundary: it ends at its last line
// feed, or, holding none, is one line too long to keep.
void cutAtMost(PieceCutter& cutter, std::vector<Piece>* pieces) {
  if (cutter.hash.length > 0) {
    finishPiece(cutter, pieces);
    return;
  }
  cutter.overlong = true;
  addToPieceHash(cutter.hash, cutter.line);
  cutter.line.clear();
  cutter.line.shrink_to_fit();
}

}  // namespace

void addToPieceHash(PieceHash& hash, std::string_view bytes) {
  if (bytes.empty()) return;  // its data may be null, which memcpy may not take
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  hash.length += n;
  if (hash.pendingSize > 0) {
    const size_t fill = std::min(n, sizeof hash.pending - hash.pendingSize);
    std::memcpy(hash.pending + hash.pendingSize, p, fill);
    hash.pendingSize += fill;
    p += fill;
    n -= fill;
    if (hash.pendingSize < sizeof hash.pending) return;
    mixBlock(hash.h1, hash.h2, hash.pending);
    hash.pendingSize = 0;
  }
  uint64_t h1 = hash.h1, h2 = hash.h2;
  for (; n >= 16; p += 16, n -= 16) mixBlock(h1, h2, p);
  hash.h1 = h1;
  hash.h2 = h2;
  std::memcpy(hash.pending, p, n);
  hash.pendingSize = n;
}

Digest finishPieceHash(const PieceHash& hash) {
  uint64_t h1 = hash.h1, h2 = hash.h2;
  const unsigned char* tail = hash.pending;
  const size_t n = hash.pendingSize;
  uint64_t k1 = 0, k2 = 0;
  for (size_t i = n; i > 8; --i) k2 = k2 << 8 | tail[i - 1];
  for (size_t i = std::min<size_t>(n, 8); i > 0; --i) k1 = k1 << 8 | tail[i - 1];
  if (n > 8) {
    k2 *= kC2;
    k2 = rotl(k2, 33);
    k2 *= kC1;
    h2 ^= k2;
  }
  if (n > 0) {
    k1 *= kC1;
    k1 = rotl(k1, 31);
    k1 *= kC2;
    h1 ^= k1;
  }
  h1 ^= hash.length;
  h2 ^= hash.length;
  h1 += h2;
  h2 += h1;
  h1 = fmix(h1);
  h2 = fmix(h2);
  h1 += h2;
  h2 += h1;
  return Digest{h1, h2};
}

Digest pieceDigestOf(std::string_view bytes) {
  PieceHash hash;
  addToPieceHash(hash, bytes);
  return finishPieceHash(hash);
}

void startPieces(PieceCutter& cutter, uint64_t offset) {
  cutter.start = offset;
  cutter.length = 0;
  cutter.gear = 0;
  cutter.armed = false;
  cutter.overlong = false;
  cutter.hash = PieceHash();
  cutter.line.clear();
}

void cutPieces(PieceCutter& cutter, std::string_view in, std::vector<Piece>* pieces) {
  const char* p = in.data();
  const char* const end = p + in.size();
  while (p < end) {
    if (cutter.overlong) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* to = lf != nullptr ? lf + 1 : end;
      addToPieceHash(cutter.hash, std::string_view(p, static_cast<size_t>(to - p)));
      cutter.length += static_cast<uint64_t>(to - p);
      p = to;
      if (lf != nullptr) {
        pieces->push_back(Piece{cutter.start, cutter.length, finishPieceHash(cutter.hash)});
        startPieces(cutter, cutter.start + cutter.length);
      }
      continue;
    }
    if (cutter.length == kMaxPiece) {
      cutAtMost(cutter, pieces);
      continue;
    }
    const char* const stop =
        p + std::min<uint64_t>(kMaxPiece - cutter.length, static_cast<uint64_t>(end - p));
    const char* to = stop;
    bool finished = false;
    if (cutter.armed) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
      if (lf != nullptr) to = lf + 1;
      finished = lf != nullptr;
    } else if (cutter.length < kMinPiece - kGearWindow) {
      // Too far from any position that may arm it to weigh in the hash.
      to = p + std::min<uint64_t>(kMinPiece - kGearWindow - cutter.length, static_cast<uint64_t>(stop - p));
    } else {
      uint64_t gear = cutter.gear;
      const char* q = p;
      // Warming up to the minimum, then weighing every position.
      const char* const warm =
          cutter.length < kMinPiece
              ? p + std::min<uint64_t>(kMinPiece - 1 - cutter.length, static_cast<uint64_t>(stop - p))
              : p;
      while (q < warm) gear = (gear << 1) + kGear[static_cast<unsigned char>(*q++)];
      while (q < stop) {
        gear = (gear << 1) + kGear[static_cast<unsigned char>(*q++)];
        if (gear < kArmBelow) {
          cutter.armed = true;
          finished = q[-1] == '\n';
          break;
        }
      }
      cutter.gear = gear;
      to = q;
    }
    takeBytes(cutter, p, to);
    p = to;
    if (finished) finishPiece(cutter, pieces);
  }
}

void startFeed(PieceFeed& feed, uint64_t from, const PieceTaker* take) {
  startPieces(feed.cutter, from);
  feed.from = from;
  feed.take = take;
  feed.failure = Failure();
}

void feedPieces(PieceFeed& feed, uint64_t offset, const char* p, size_t n) {
  if (!feed.failure.ok() || offset + n <= feed.from) return;
  if (offset < feed.from) {
    const size_t drop = static_cast<size_t>(feed.from - offset);
    p += drop;
    n -= drop;
  }
  feed.pieces.clear();
  cutPieces(feed.cutter, std::string_view(p, n), &feed.pieces);
  if (!feed.pieces.empty()) feed.failure = (*feed.take)(feed.pieces);
}

void endPieces(const PieceCutter& cutter, PieceEnd* end) {
  end->unfinishedFrom = cutter.start;
  end->tailLength = cutter.overlong ? 0 : cutter.hash.length;
  end->tail = cutter.overlong ? pieceDigestOf(std::string_view()) : finishPieceHash(cutter.hash);
}

Failure cutLogPieces(LogSource& source, uint64_t from, const PieceTaker& take, PieceEnd* end) {
  PieceFeed feed;
  startFeed(feed, from, &take);
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  Inflated in;
  if (source.compressed) startInflated(in, source.fd);
  Failure failure;
  for (uint64_t at = from; feed.failure.ok();) {
    ssize_t n;
    if (!source.compressed) {
      if (at >= source.fileSize) break;
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kBlockSize, source.fileSize - at));
      n = preadFully(source.fd, block.get(), wanted, at);
      if (n < 0) return systemFailure(errno);
      if (static_cast<size_t>(n) != wanted) return failureOf(FailureKind::kData, kShrank);
    } else {
      // Inflated from the first byte; what comes before `from` is passed over.
      at = in.offset;
      n = readInflated(in, block.get(), kBlockSize, &failure);
      if (n < 0) return failure;
      if (n == 0) break;
    }
    feedPieces(feed, at, block.get(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  if (!feed.failure.ok()) return feed.failure;
  if (source.compressed && in.offset < from) return failureOf(FailureKind::kData, kShrank);
  endPieces(feed.cutter, end);
  return Failure();
}

}  // namespace mirstat
