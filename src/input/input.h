// Reading a log: plain or gzip-compressed, from its start or, for the
// history, again from where it was last counted, and the digests by which
// a history knows a log's bytes.
#ifndef MIRSTAT_INPUT_INPUT_H_
#define MIRSTAT_INPUT_INPUT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/file_descriptor.h"
#include "scan/scan.h"
#include "tables/tables.h"

namespace mirstat {

// What fails in opening or reading a log is a Failure: of the system, of
// the compressed data (gzip.h; kData), or, kCompressor, nothing was read
// since the program it names (xz, bzip2, zstd, lz4) compressed the log.

// Adds the traffic of the log open at `fd` to the tables, reading from the
// descriptor's current offset to its end. A log whose first two bytes are
// the gzip magic is decompressed on the way (one that another compressor
// wrote fails); a plain regular file goes to scanLog as it is, which may
// scan it on every core. A success when the log was read to its end.
Failure scanInput(EchoTable& echoes, NodeTable& nodes, int fd, ScanCounts* counts);
// The same with the scan's options: stamps, and the tests' settings.
Failure scanInput(EchoTable& echoes, NodeTable& nodes, int fd, const ScanOptions& options,
                  ScanCounts* counts);

// Reading a log again from where a history last counted it. A history
// knows a log by its decoded bytes (after gzip), not by its name: the digest
// of its first kDigestWindow bytes (all of them while it is shorter), and
// the digest of the kDigestWindow bytes before the point where it was last
// read, which a log that grew, was renamed or was compressed still holds.
inline constexpr uint64_t kDigestWindow = uint64_t{64} << 10;

// 128 bits, the same on every machine and in every release, since
// histories keep them: digestOf's are SipHash-2-4 of the bytes under two
// fixed keys, pieceDigestOf's MurmurHash3.
struct Digest {
  uint64_t high = 0;
  uint64_t low = 0;
};
inline bool operator==(Digest a, Digest b) { return a.high == b.high && a.low == b.low; }
inline bool operator!=(Digest a, Digest b) { return !(a == b); }
Digest digestOf(std::string_view bytes);
// digestOf the first `lengths[i]` bytes of `bytes`, for each i, in one pass
// over them: the lengths ascending, none past the end.
std::vector<Digest> digestsOfPrefixes(std::string_view bytes, const std::vector<size_t>& lengths);

// Pieces: a log's decoded bytes cut at line ends chosen by the bytes of
// the lines themselves, so that the same lines give the same pieces
// wherever they stand in a file. A gear hash rolls over the last 64 bytes;
// once a piece holds kMinPiece bytes, the first position where the hash
// falls under the threshold arms the cutter, and the piece ends at the next
// line feed (that position's byte included). A piece that would grow past
// kMaxPiece ends at its last line feed instead; one line longer than that
// is a piece of its own. Boundaries and digests are fixed for good, since
// histories keep them.
inline constexpr size_t kMinPiece = size_t{2} << 10;
inline constexpr size_t kAveragePiece = size_t{4} << 10;  // and half a line
inline constexpr size_t kMaxPiece = size_t{64} << 10;

// 128 bits of MurmurHash3 (x64, 128-bit variant, seed 0) of a piece's
// bytes: fast, and the same on every machine.
Digest pieceDigestOf(std::string_view bytes);

// The same, over bytes given in parts.
struct PieceHash {
  uint64_t h1 = 0, h2 = 0;
  uint64_t length = 0;
  unsigned char pending[16] = {};
  size_t pendingSize = 0;
};
void addToPieceHash(PieceHash& hash, std::string_view bytes);
Digest finishPieceHash(const PieceHash& hash);

struct Piece {
  uint64_t offset = 0;  // of its first byte in the log
  uint64_t length = 0;
  Digest digest;
};

// Cuts bytes given in blocks of any size into pieces, hashing their whole
// lines straight from the blocks. Memory stays bounded: of a piece only its
// unfinished last line is kept, and of a line longer than kMaxPiece nothing.
struct PieceCutter {
  uint64_t start = 0;   // where the unfinished piece begins
  uint64_t length = 0;  // its bytes taken so far
  uint64_t gear = 0;
  bool armed = false;
  bool overlong = false;  // one line past kMaxPiece: all of it hashed
  PieceHash hash;         // of its whole lines so far (overlong: of all its bytes)
  std::string line;       // its unfinished last line, not hashed yet (none when overlong)
};

// Begins cutting at `offset`, a line's start.
void startPieces(PieceCutter& cutter, uint64_t offset);
// Takes the next bytes and appends to `pieces` those that they finish.
void cutPieces(PieceCutter& cutter, std::string_view bytes, std::vector<Piece>* pieces);

// A log open for reading its decoded bytes from any offset: a regular file,
// plain or gzip-compressed (the gzip magic at its start).
struct LogSource {
  int fd = -1;
  bool compressed = false;
  uint64_t fileSize = 0;  // as stored; a plain log's decoded length
  Digest fileDigest;      // compressed: pieceDigestOf all its stored bytes
  std::string head;       // the first kDigestWindow decoded bytes, or all of them
  bool headRead = false;  // compressed: head holds them (readLogHead)
  // The decoded length, once known: a plain log's size; a compressed one's
  // after a pass that reached its end.
  bool lengthKnown = false;
  uint64_t length = 0;
};

// A copy of what the descriptor `fd` (a pipe, say) holds from where it
// stands to its end, in an unnamed temporary file in TMPDIR (or /tmp),
// which can be read again from any offset, into `*copy`.
Failure copyToTemporaryFile(int fd, FileDescriptor* copy);

// Opens the log at `fd` (which the caller keeps and closes): its size and,
// when plain, its first bytes; when compressed, the digest of its stored
// end, and nothing is inflated yet. Fails when it is not a regular file,
// is another compressor's, or a read fails.
Failure openLogSource(int fd, LogSource* source);

// Inflates a compressed log's first bytes into `head`, once; a plain log's
// are there already.
Failure readLogHead(LogSource& source);

// The digest of the kDigestWindow decoded bytes before `end` (all bytes
// before it when fewer); `reached` false when the log ends before `end`.
struct WindowProbe {
  uint64_t end = 0;
  bool reached = false;
  Digest digest;
};

// Fills in every probe: a plain log is read at the probes' places, a
// compressed one inflated up to the last of them (and a block beyond, to
// learn its length when it ends there). Fails when a read or the
// compressed data fails.
Failure probeWindows(LogSource& source, std::vector<WindowProbe>& probes);

// Whether the plain logs `a` and `b` begin with the same `length` bytes,
// which both hold, into `*same`.
Failure samePrefix(const LogSource& a, const LogSource& b, uint64_t length, bool* same);

// Where a scan of a log's decoded bytes into two sets of tables goes.
struct ScanTarget {
  EchoTable* echoes = nullptr;
  NodeTable* nodes = nullptr;
  ScanOptions options;
};

struct ResumedScan {
  uint64_t length = 0;  // the decoded bytes that the log held
  uint64_t unfinishedFrom =
      0;       // where its unfinished last line starts; `length` when it ends with a line feed
  Digest end;  // of the kDigestWindow bytes before `length`
};

// A span of a log's decoded bytes, [from, to).
struct ByteRange {
  uint64_t from = 0;
  uint64_t to = 0;
};

// Scans the decoded bytes from `from` (a line's start, as unfinishedFrom
// of an earlier scan is) to the end: every line that a line feed ends into
// `finished`, the unfinished last line, if any, into `unfinished`, so that
// a later scan from `unfinishedFrom` takes that line back whole. The lines
// of `skipped` (ascending spans of whole lines, from `from` on) are passed
// over. A plain log is read from its size at openLogSource, by lseek to
// `from` and, when large and nothing is skipped, on every core; a
// compressed one is inflated and skipped to `from`. Fails when a read or
// the compressed data fails.
Failure scanFrom(LogSource& source, uint64_t from, const std::vector<ByteRange>& skipped, ScanTarget finished,
                 ScanTarget unfinished, ScanCounts* counts, ResumedScan* result);

// Takes a batch of pieces; a failure stops the cutting, and is what the
// cutting returns.
using PieceTaker = std::function<Failure(const std::vector<Piece>&)>;

// Cuts the decoded bytes from `from` (a piece's start) to the end, as far
// as scanFrom reads them, into pieces, and hands each batch of them to
// `take`. `*unfinishedFrom` is where the bytes begin that no piece holds
// yet; `*tail` the pieceDigestOf their finished lines, `*tailLength` their
// length. Fails as a read, the compressed data or `take` fails.
struct PieceEnd {
  uint64_t unfinishedFrom = 0;
  uint64_t tailLength = 0;
  Digest tail;
};
Failure cutLogPieces(LogSource& source, uint64_t from, const PieceTaker& take, PieceEnd* end);

// scanFrom with nothing skipped and cutLogPieces from `piecesFrom` (not
// after `from`) over the same decoded bytes at once: a compressed log is
// inflated once for both, a plain one cut on a thread of its own while it
// is scanned on several cores (`take` is then called there), cut on its
// way to the scan on one. The scan's failure comes before `take`'s.
Failure scanAndCutFrom(LogSource& source, uint64_t from, uint64_t piecesFrom, ScanTarget finished,
                       ScanTarget unfinished, ScanCounts* counts, ResumedScan* result, const PieceTaker& take,
                       PieceEnd* end);

// The text of the message for a log at `path` that failed: the failure's
// text, or for a log of another compressor (kCompressor) the command that
// reads it:
// "compressed with xz; decompress it first (xz -dc PATH | mirstat-export -)",
// with --db=HISTORY before the "-" when the run keeps a history, and
// `reader` the program that reads the log.
std::string logFailureText(const Failure& failure, const std::string& path,
                           const std::string& history = std::string(),
                           std::string_view reader = "mirstat-export");

// The program of those that scanInput refuses that compressed the data
// starting with `first` (a log's first bytes), or nullptr.
const char* unreadCompression(std::string_view first);

}  // namespace mirstat

#endif  // MIRSTAT_INPUT_INPUT_H_
