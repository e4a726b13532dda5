// A scan from an offset of a log's decoded bytes that keeps the unfinished
// last line apart.
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "input/byte_source.h"
#include "input/input.h"

namespace mirstat {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Scans a reader's lines to the end into the target.
Failure scanInto(ScanTarget& target, LogReader& log, const ScanOptions& options, ScanCounts* counts) {
  scanLogWith(*target.echoes, *target.nodes, log, options, counts);
  if (log.readError != 0) return systemFailure(log.readError);
  return Failure();
}

// The bytes of a file's spans, one after another, with pread.
struct KeptSpans {
  int fd = -1;
  std::vector<ByteRange> spans;
  size_t span = 0;
  uint64_t offset = 0;  // in spans[span]
};

ssize_t readKept(void* context, void* buffer, size_t count) {
  KeptSpans& kept = *static_cast<KeptSpans*>(context);
  while (kept.span < kept.spans.size() && kept.offset >= kept.spans[kept.span].to) {
    if (++kept.span < kept.spans.size()) kept.offset = kept.spans[kept.span].from;
  }
  if (kept.span == kept.spans.size()) return 0;
  const size_t wanted =
      static_cast<size_t>(std::min<uint64_t>(count, kept.spans[kept.span].to - kept.offset));
  const ssize_t n = preadFully(kept.fd, static_cast<char*>(buffer), wanted, kept.offset);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) != wanted) {
    errno = EIO;
    return -1;
  }
  kept.offset += wanted;
  return n;
}

// [from, to) but the skipped spans.
std::vector<ByteRange> keptSpans(uint64_t from, uint64_t to, const std::vector<ByteRange>& skipped) {
  std::vector<ByteRange> kept;
  uint64_t at = from;
  for (const ByteRange& skip : skipped) {
    if (skip.from > at) kept.push_back(ByteRange{at, std::min(skip.from, to)});
    at = std::max(at, skip.to);
    if (at >= to) break;
  }
  if (at < to) kept.push_back(ByteRange{at, to});
  return kept;
}

// A file's bytes read through a FileRange, and cut into pieces as well.
struct FedRange {
  FileRange range;
  PieceFeed* feed = nullptr;
};

ssize_t readFed(void* context, void* buffer, size_t count) {
  FedRange& fed = *static_cast<FedRange*>(context);
  const uint64_t offset = fed.range.offset;
  const ssize_t n = readRange(&fed.range, buffer, count);
  if (n > 0) feedPieces(*fed.feed, offset, static_cast<const char*>(buffer), static_cast<size_t>(n));
  return n;
}

// Cuts the stored bytes [from, to) into pieces.
Failure feedStored(int fd, uint64_t from, uint64_t to, PieceFeed& feed) {
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (uint64_t at = from; at < to;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kBlockSize, to - at));
    const ssize_t n = preadFully(fd, block.get(), wanted, at);
    if (n < 0) return systemFailure(errno);
    if (static_cast<size_t>(n) != wanted) return failureOf(FailureKind::kData, kShrank);
    feedPieces(feed, at, block.get(), wanted);
    at += wanted;
  }
  return Failure();
}

// With `feed`, the bytes from where it begins are cut into pieces on the
// way, and the finished lines are read in one pass.
Failure scanPlainFrom(LogSource& source, uint64_t from, const std::vector<ByteRange>& skipped,
                      ScanTarget& finished, ScanTarget& unfinished, ScanCounts* counts, ResumedScan* result,
                      PieceFeed* feed = nullptr) {
  const int fd = source.fd;
  const uint64_t size = source.fileSize;
  // The unfinished line starts after the last line feed: looked for from
  // the end, where it mostly stands within the last block.
  uint64_t lineEnd = from;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (uint64_t at = size; at > from;) {
    const uint64_t start = at - std::min<uint64_t>(kBlockSize, at - from);
    const size_t wanted = static_cast<size_t>(at - start);
    ssize_t n = preadFully(fd, block.get(), wanted, start);
    if (n < 0) return systemFailure(errno);
    if (static_cast<size_t>(n) != wanted) return failureOf(FailureKind::kData, kShrank);
    const void* lf = ::memrchr(block.get(), '\n', wanted);
    if (lf != nullptr) {
      lineEnd = start + static_cast<uint64_t>(static_cast<const char*>(lf) - block.get()) + 1;
      break;
    }
    at = start;
  }

  // The finished lines through the descriptor, which lets the scan take a
  // large file on every core; neither the workers nor the reader go past
  // the line end, should the log grow meanwhile. With spans to pass over,
  // the lines between them on one core.
  Failure failure;
  if (feed != nullptr) {
    if (feed->from < from) failure = feedStored(fd, feed->from, from, *feed);
    if (!failure.ok()) return failure;
    FedRange fed{FileRange{fd, from, lineEnd}, feed};
    LogReader log;
    initReaderFrom(log, &readFed, &fed);
    failure = scanInto(finished, log, finished.options, counts);
  } else if (!skipped.empty()) {
    KeptSpans kept{fd, keptSpans(from, lineEnd, skipped)};
    if (!kept.spans.empty()) kept.offset = kept.spans.front().from;
    LogReader log;
    initReaderFrom(log, &readKept, &kept);
    failure = scanInto(finished, log, finished.options, counts);
  } else {
    if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return systemFailure(errno);
    LimitedFile limited{fd, lineEnd};
    LogReader log;
    initReaderFrom(log, &readLimited, &limited);
    log.fd = fd;
    ScanOptions options = finished.options;
    options.fileEnd = lineEnd;
    failure = scanInto(finished, log, options, counts);
  }
  if (!failure.ok()) return failure;

  FileRange range{fd, lineEnd, size};
  LogReader rest;
  initReaderFrom(rest, &readRange, &range);
  failure = scanInto(unfinished, rest, unfinished.options, counts);
  if (failure.ok() && feed != nullptr) failure = feedStored(fd, std::max(lineEnd, feed->from), size, *feed);
  std::string window;
  if (failure.ok()) failure = readStored(fd, size > kDigestWindow ? size - kDigestWindow : 0, size, &window);
  if (!failure.ok()) return failure;
  result->length = size;
  result->unfinishedFrom = lineEnd;
  result->end = digestOf(window);
  return Failure();
}

// Between the inflater and the reader of the finished lines: hands out the
// decoded bytes up to the last line feed met so far and holds back the line
// after it until a line feed ends it or the log ends. Of a held line only
// its first kMaxLineLength + 1 bytes are kept, all that its reading depends
// on, so memory stays bounded on a log without line feeds.
struct LineSplitter {
  Inflated* in = nullptr;
  RecentBytes* recent = nullptr;
  Failure failure;  // of the inflating
  bool ended = false;
  std::unique_ptr<char[]> block{new char[kBlockSize]};
  std::string ready;  // for the reader
  size_t readyAt = 0;
  std::string held;  // starts with a byte other than white space (or NUL, when dropped), or is empty
  uint64_t heldFrom = 0;
  bool dropLeadingNuls = false;                     // as the reader does
  PieceFeed* feed = nullptr;                        // also cuts the decoded bytes into pieces, if set
  const std::vector<ByteRange>* skipped = nullptr;  // whole lines, ascending
  size_t skip = 0;                                  // the first that may lie ahead
};

// The skipped span that holds `offset`, if any, moving past those before.
const ByteRange* skippedAt(LineSplitter& splitter, uint64_t offset) {
  const std::vector<ByteRange>& skipped = *splitter.skipped;
  while (splitter.skip < skipped.size() && skipped[splitter.skip].to <= offset) ++splitter.skip;
  if (splitter.skip == skipped.size() || skipped[splitter.skip].from > offset) return nullptr;
  return &skipped[splitter.skip];
}

// Hands the bytes at `offset` to the reader but those of skipped lines.
void handOut(LineSplitter& splitter, const char* p, size_t n, uint64_t offset) {
  while (n > 0) {
    size_t kept = n;
    if (const ByteRange* skip = skippedAt(splitter, offset)) {
      const size_t passed = static_cast<size_t>(std::min<uint64_t>(n, skip->to - offset));
      p += passed;
      n -= passed;
      offset += passed;
      continue;
    }
    const std::vector<ByteRange>& skipped = *splitter.skipped;
    if (splitter.skip < skipped.size())
      kept = static_cast<size_t>(std::min<uint64_t>(n, skipped[splitter.skip].from - offset));
    splitter.ready.append(p, kept);
    p += kept;
    n -= kept;
    offset += kept;
  }
}

void holdLine(LineSplitter& splitter, const char* p, size_t n) {
  constexpr size_t kKept = kMaxLineLength + 1;
  if (splitter.held.size() < kKept) splitter.held.append(p, std::min(n, kKept - splitter.held.size()));
}

// Takes in a decoded block that starts at `offset`.
void splitBlock(LineSplitter& splitter, const char* p, size_t n, uint64_t offset) {
  const char* const end = p + n;
  const char* line = p;
  if (!splitter.held.empty()) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    if (lf == nullptr) {
      holdLine(splitter, p, n);
      return;
    }
    holdLine(splitter, p, static_cast<size_t>(lf - p));
    if (skippedAt(splitter, splitter.heldFrom) == nullptr) {
      splitter.ready += splitter.held;
      splitter.ready += '\n';
    }
    splitter.held.clear();
    line = lf + 1;
  }
  const char* rest = line;
  const char* last = static_cast<const char*>(::memrchr(line, '\n', static_cast<size_t>(end - line)));
  if (last != nullptr) rest = last + 1;
  // White space starts no line, nor does a NUL that the reader drops: the
  // reader may skip them now, and a hole of NULs is never held.
  while (rest < end && (isSpace(*rest) || (*rest == '\0' && splitter.dropLeadingNuls))) ++rest;
  handOut(splitter, line, static_cast<size_t>(rest - line), offset + static_cast<uint64_t>(line - p));
  if (rest < end) {
    splitter.heldFrom = offset + static_cast<uint64_t>(rest - p);
    holdLine(splitter, rest, static_cast<size_t>(end - rest));
  }
}

ssize_t readFinished(void* context, void* buffer, size_t count) {
  LineSplitter& splitter = *static_cast<LineSplitter*>(context);
  while (splitter.readyAt == splitter.ready.size()) {
    if (splitter.ended) return 0;
    splitter.ready.clear();
    splitter.readyAt = 0;
    const uint64_t offset = splitter.in->offset;
    ssize_t n = readInflated(*splitter.in, splitter.block.get(), kBlockSize, &splitter.failure);
    if (n <= 0) {
      splitter.ended = true;
      if (n == 0) return 0;
      errno = EIO;
      return -1;
    }
    splitter.recent->append(splitter.block.get(), static_cast<size_t>(n));
    if (splitter.feed != nullptr)
      feedPieces(*splitter.feed, offset, splitter.block.get(), static_cast<size_t>(n));
    splitBlock(splitter, splitter.block.get(), static_cast<size_t>(n), offset);
  }
  const size_t n = std::min(count, splitter.ready.size() - splitter.readyAt);
  std::memcpy(buffer, splitter.ready.data() + splitter.readyAt, n);
  splitter.readyAt += n;
  return static_cast<ssize_t>(n);
}

Failure scanCompressedFrom(LogSource& source, uint64_t from, const std::vector<ByteRange>& skipped,
                           ScanTarget& finished, ScanTarget& unfinished, ScanCounts* counts,
                           ResumedScan* result, PieceFeed* feed = nullptr) {
  Inflated in;
  startInflated(in, source.fd);
  RecentBytes recent;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  Failure failure;
  while (in.offset < from) {
    const uint64_t offset = in.offset;
    ssize_t n = readInflated(in, block.get(),
                             static_cast<size_t>(std::min<uint64_t>(kBlockSize, from - in.offset)), &failure);
    if (n < 0) return failure;
    if (n == 0) return failureOf(FailureKind::kData, kShrank);
    recent.append(block.get(), static_cast<size_t>(n));
    if (feed != nullptr) feedPieces(*feed, offset, block.get(), static_cast<size_t>(n));
  }

  LineSplitter splitter;
  splitter.dropLeadingNuls = finished.options.dropLeadingNuls;
  splitter.feed = feed;
  splitter.in = &in;
  splitter.recent = &recent;
  splitter.skipped = &skipped;
  LogReader log;
  initReaderFrom(log, &readFinished, &splitter);
  failure = scanInto(finished, log, finished.options, counts);
  if (!splitter.failure.ok()) return splitter.failure;
  if (!failure.ok()) return failure;

  MemorySource memory{splitter.held};
  LogReader rest;
  initReaderFrom(rest, &readMemory, &memory);
  if (failure = scanInto(unfinished, rest, unfinished.options, counts); !failure.ok()) return failure;

  result->length = in.offset;
  result->unfinishedFrom = splitter.held.empty() ? in.offset : splitter.heldFrom;
  result->end = recent.before(in.offset);
  source.lengthKnown = true;
  source.length = in.offset;
  return Failure();
}

}  // namespace

Failure scanAndCutFrom(LogSource& source, uint64_t from, uint64_t piecesFrom, ScanTarget finished,
                       ScanTarget unfinished, ScanCounts* counts, ResumedScan* result, const PieceTaker& take,
                       PieceEnd* end) {
  const std::vector<ByteRange> none;
  // A plain log on several cores: cut on a thread of its own while the
  // scan takes the other cores. Both read with pread or from their own
  // offset: the cutter never moves the descriptor that the scan reads.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const bool severalCores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
  if (!source.compressed && severalCores) {
    Failure cut;
    std::thread cutter;
    try {
      cutter = std::thread([&]() { cut = cutLogPieces(source, piecesFrom, take, end); });
    } catch (const std::system_error&) {
      // No thread to be had: cut on the way, as on one core.
    }
    if (cutter.joinable()) {
      Failure scanned = scanPlainFrom(source, from, none, finished, unfinished, counts, result);
      cutter.join();
      return scanned.ok() ? cut : scanned;
    }
  }
  // Otherwise the bytes are cut on their way to the scan, in one reading
  // (for a compressed log, one inflating).
  PieceFeed feed;
  startFeed(feed, piecesFrom, &take);
  Failure scanned = source.compressed
                        ? scanCompressedFrom(source, from, none, finished, unfinished, counts, result, &feed)
                        : scanPlainFrom(source, from, none, finished, unfinished, counts, result, &feed);
  if (!scanned.ok()) return scanned;
  if (!feed.failure.ok()) return feed.failure;
  endPieces(feed.cutter, end);
  return Failure();
}

Failure scanFrom(LogSource& source, uint64_t from, const std::vector<ByteRange>& skipped, ScanTarget finished,
                 ScanTarget unfinished, ScanCounts* counts, ResumedScan* result) {
  if (source.compressed)
    return scanCompressedFrom(source, from, skipped, finished, unfinished, counts, result);
  return scanPlainFrom(source, from, skipped, finished, unfinished, counts, result);
}

}  // namespace mirstat
