// A scan from an offset of a log's decoded bytes that keeps the unfinished
// last line apart.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "input/byte_source.h"
#include "input/input.h"

namespace mirstat {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Scans a reader's lines to the end into the target; false with `*failure`
// set on a read error.
bool scanInto(ScanTarget& target, LogReader& log, const ScanOptions& options, ScanCounts* counts,
              std::string* failure) {
  scanLogWith(*target.echoes, *target.nodes, log, options, counts);
  if (log.readError != 0) {
    *failure = std::strerror(log.readError);
    return false;
  }
  return true;
}

bool scanPlainFrom(LogSource& source, uint64_t from, ScanTarget& finished, ScanTarget& unfinished,
                   ScanCounts* counts, ResumedScan* result, std::string* failure) {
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
    if (n < 0) {
      *failure = std::strerror(errno);
      return false;
    }
    if (static_cast<size_t>(n) != wanted) {
      *failure = kShrank;
      return false;
    }
    const void* lf = ::memrchr(block.get(), '\n', wanted);
    if (lf != nullptr) {
      lineEnd = start + static_cast<uint64_t>(static_cast<const char*>(lf) - block.get()) + 1;
      break;
    }
    at = start;
  }

  // The finished lines through the descriptor, which lets the scan take a
  // large file on every core; neither the workers nor the reader go past
  // the line end, should the log grow meanwhile.
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
    *failure = std::strerror(errno);
    return false;
  }
  LimitedFile limited{fd, lineEnd};
  LogReader log;
  initReaderFrom(log, &readLimited, &limited);
  log.fd = fd;
  ScanOptions options = finished.options;
  options.fileEnd = lineEnd;
  if (!scanInto(finished, log, options, counts, failure)) return false;

  FileRange range{fd, lineEnd, size};
  LogReader rest;
  initReaderFrom(rest, &readRange, &range);
  if (!scanInto(unfinished, rest, unfinished.options, counts, failure)) return false;

  std::string window;
  if (!readStored(fd, size > kDigestWindow ? size - kDigestWindow : 0, size, &window, failure)) return false;
  result->length = size;
  result->unfinishedFrom = lineEnd;
  result->end = digestOf(window);
  return true;
}

// Between the inflater and the reader of the finished lines: hands out the
// decoded bytes up to the last line feed met so far and holds back the line
// after it until a line feed ends it or the log ends. Of a held line only
// its first kMaxLineLength + 1 bytes are kept, all that its reading depends
// on, so memory stays bounded on a log without line feeds.
struct LineSplitter {
  Inflated* in = nullptr;
  RecentBytes* recent = nullptr;
  std::string failure;
  bool failed = false;
  bool ended = false;
  std::unique_ptr<char[]> block{new char[kBlockSize]};
  std::string ready;  // for the reader
  size_t readyAt = 0;
  std::string held;  // starts with a byte other than white space, or is empty
  uint64_t heldFrom = 0;
};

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
    splitter.ready += splitter.held;
    splitter.ready += '\n';
    splitter.held.clear();
    line = lf + 1;
  }
  const char* rest = line;
  const char* last = static_cast<const char*>(::memrchr(line, '\n', static_cast<size_t>(end - line)));
  if (last != nullptr) rest = last + 1;
  // White space starts no line: the reader may skip it now.
  while (rest < end && isSpace(*rest)) ++rest;
  splitter.ready.append(line, static_cast<size_t>(rest - line));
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
      splitter.failed = true;
      errno = EIO;
      return -1;
    }
    splitter.recent->append(splitter.block.get(), static_cast<size_t>(n));
    splitBlock(splitter, splitter.block.get(), static_cast<size_t>(n), offset);
  }
  const size_t n = std::min(count, splitter.ready.size() - splitter.readyAt);
  std::memcpy(buffer, splitter.ready.data() + splitter.readyAt, n);
  splitter.readyAt += n;
  return static_cast<ssize_t>(n);
}

bool scanCompressedFrom(LogSource& source, uint64_t from, ScanTarget& finished, ScanTarget& unfinished,
                        ScanCounts* counts, ResumedScan* result, std::string* failure) {
  Inflated in;
  startInflated(in, source.fd);
  RecentBytes recent;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  while (in.offset < from) {
    ssize_t n = readInflated(in, block.get(),
                             static_cast<size_t>(std::min<uint64_t>(kBlockSize, from - in.offset)), failure);
    if (n < 0) return false;
    if (n == 0) {
      *failure = kShrank;
      return false;
    }
    recent.append(block.get(), static_cast<size_t>(n));
  }

  LineSplitter splitter;
  splitter.in = &in;
  splitter.recent = &recent;
  LogReader log;
  initReaderFrom(log, &readFinished, &splitter);
  scanLogWith(*finished.echoes, *finished.nodes, log, finished.options, counts);
  if (splitter.failed) {
    *failure = splitter.failure;
    return false;
  }
  if (log.readError != 0) {
    *failure = std::strerror(log.readError);
    return false;
  }

  MemorySource memory{splitter.held};
  LogReader rest;
  initReaderFrom(rest, &readMemory, &memory);
  if (!scanInto(unfinished, rest, unfinished.options, counts, failure)) return false;

  result->length = in.offset;
  result->unfinishedFrom = splitter.held.empty() ? in.offset : splitter.heldFrom;
  result->end = recent.before(in.offset);
  source.lengthKnown = true;
  source.length = in.offset;
  return true;
}

}  // namespace

bool scanFrom(LogSource& source, uint64_t from, ScanTarget finished, ScanTarget unfinished,
              ScanCounts* counts, ResumedScan* result, std::string* failure) {
  if (source.compressed)
    return scanCompressedFrom(source, from, finished, unfinished, counts, result, failure);
  return scanPlainFrom(source, from, finished, unfinished, counts, result, failure);
}

}  // namespace mirstat
