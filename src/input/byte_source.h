// The byte sources under the resumed scans and the probes: whole reads at
// an offset, a compressed log inflated from its first byte without moving
// its descriptor, the decoded bytes before a point, and readers of a part
// of a file or of memory for LogReader.
#ifndef MIRSTAT_INPUT_BYTE_SOURCE_H_
#define MIRSTAT_INPUT_BYTE_SOURCE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/gzip.h"
#include "input/input.h"

namespace mirstat {

inline constexpr size_t kBlockSize = size_t{64} << 10;
static_assert(kBlockSize <= kDigestWindow, "RecentBytes holds a window before any end within one block");

inline constexpr char kShrank[] = "the log shrank while it was read";

// pread(2) until `count` bytes or the end of the file: the count read, or
// -1 with errno set.
ssize_t preadFully(int fd, char* buffer, size_t count, uint64_t offset);

// The stored bytes [from, to) of the file, whole.
Failure readStored(int fd, uint64_t from, uint64_t to, std::string* bytes);

// A compressed log read from its first byte with pread, so that it can be
// inflated again from the start without moving the descriptor.
struct FileCursor {
  int fd = -1;
  uint64_t offset = 0;
};

struct Inflated {
  FileCursor cursor;
  GzipSource gzip;
  uint64_t offset = 0;  // decoded bytes handed out
};

void startInflated(Inflated& in, int fd);

// Up to `count` decoded bytes, 0 at the end; -1 with `*failure` set.
ssize_t readInflated(Inflated& in, char* buffer, size_t count, Failure* failure);

// The decoded bytes just before a stream's position, enough for the window
// before any point within the last block appended.
struct RecentBytes {
  std::string bytes;
  uint64_t start = 0;  // the offset of bytes[0]

  void append(const char* p, size_t n) {
    if (bytes.size() > kDigestWindow) {
      const size_t drop = bytes.size() - kDigestWindow;
      bytes.erase(0, drop);
      start += drop;
    }
    bytes.append(p, n);
  }

  Digest before(uint64_t end) const {
    const uint64_t from = end > kDigestWindow ? end - kDigestWindow : 0;
    return digestOf(
        std::string_view(bytes).substr(static_cast<size_t>(from - start), static_cast<size_t>(end - from)));
  }
};

// A plain log's bytes up to `limit`, read through its descriptor's offset,
// which the scan on several cores moves.
struct LimitedFile {
  int fd = -1;
  uint64_t limit = 0;
};
ssize_t readLimited(void* context, void* buffer, size_t count);

// The bytes [offset, limit) of a file, with pread.
struct FileRange {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t limit = 0;
};
ssize_t readRange(void* context, void* buffer, size_t count);

// Decoded bytes handed, as they are read, to a cutter of pieces that
// begins at `from`; the pieces that each block finishes go to `take`.
struct PieceFeed {
  PieceCutter cutter;
  uint64_t from = 0;
  const PieceTaker* take = nullptr;
  std::vector<Piece> pieces;
  Failure failure;  // of take: nothing more is cut
};
void startFeed(PieceFeed& feed, uint64_t from, const PieceTaker* take);
// The decoded bytes [offset, offset + n); those before `from` are passed over.
void feedPieces(PieceFeed& feed, uint64_t offset, const char* p, size_t n);
// Where the pieces end once the cutter has taken every byte.
void endPieces(const PieceCutter& cutter, PieceEnd* end);

struct MemorySource {
  std::string_view bytes;
};
ssize_t readMemory(void* context, void* buffer, size_t count);

}  // namespace mirstat

#endif  // MIRSTAT_INPUT_BYTE_SOURCE_H_
