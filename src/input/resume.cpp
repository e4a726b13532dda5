// Reading a log again from where a history last counted it: its digests,
// and a scan from an offset of its decoded bytes that keeps the unfinished
// last line apart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/gzip.h"
#include "input/input.h"
#include "tables/siphash.h"

namespace mirstat {

namespace {

// Fixed for good: histories keep digests made under these keys.
constexpr HashSeed kDigestHighKey{0x6d69727374617420ull, 0x686973746f727920ull};
constexpr HashSeed kDigestLowKey{0x6c6f672064696765ull, 0x7374206b65792032ull};

constexpr size_t kBlockSize = size_t{64} << 10;
static_assert(kBlockSize <= kDigestWindow, "RecentBytes holds a window before any end within one block");

constexpr char kShrank[] = "the log shrank while it was read";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// pread(2) until `count` bytes or the end of the file: the count read, or
// -1 with errno set.
ssize_t preadFully(int fd, char* buffer, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The stored bytes [from, to) of the file, whole; false with `*failure` set.
bool readStored(int fd, uint64_t from, uint64_t to, std::string* bytes, std::string* failure) {
  bytes->resize(static_cast<size_t>(to - from));
  ssize_t n = preadFully(fd, bytes->data(), bytes->size(), from);
  if (n < 0) {
    *failure = std::strerror(errno);
    return false;
  }
  if (static_cast<size_t>(n) != bytes->size()) {
    *failure = kShrank;
    return false;
  }
  return true;
}

// A compressed log read from its first byte with pread, so that it can be
// inflated again from the start without moving the descriptor.
struct FileCursor {
  int fd = -1;
  uint64_t offset = 0;
};

ssize_t readAtCursor(void* context, void* buffer, size_t count) {
  FileCursor& cursor = *static_cast<FileCursor*>(context);
  ssize_t n = ::pread(cursor.fd, buffer, count, static_cast<off_t>(cursor.offset));
  if (n > 0) cursor.offset += static_cast<uint64_t>(n);
  return n;
}

struct Inflated {
  FileCursor cursor;
  GzipSource gzip;
  uint64_t offset = 0;  // decoded bytes handed out
};

void startInflated(Inflated& in, int fd) {
  in.cursor = FileCursor{fd, 0};
  in.offset = 0;
  initGzipSource(in.gzip, &readAtCursor, &in.cursor);
}

// Up to `count` decoded bytes, 0 at the end; -1 with `*failure` set.
ssize_t readInflated(Inflated& in, char* buffer, size_t count, std::string* failure) {
  for (;;) {
    ssize_t n = readGzip(&in.gzip, buffer, count);
    if (n >= 0) {
      in.offset += static_cast<uint64_t>(n);
      return n;
    }
    const int error = errno;
    if (in.gzip.failure != GzipFailure::kNone) {
      *failure = gzipFailureText(in.gzip.failure);
      return -1;
    }
    if (error == EINTR) continue;
    *failure = std::strerror(error);
    return -1;
  }
}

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

ssize_t readLimited(void* context, void* buffer, size_t count) {
  const LimitedFile& file = *static_cast<const LimitedFile*>(context);
  off_t here = ::lseek(file.fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  if (static_cast<uint64_t>(here) >= file.limit) return 0;
  return ::read(file.fd, buffer, std::min<uint64_t>(count, file.limit - static_cast<uint64_t>(here)));
}

// The bytes [offset, limit) of a file, with pread.
struct FileRange {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t limit = 0;
};

ssize_t readRange(void* context, void* buffer, size_t count) {
  FileRange& range = *static_cast<FileRange*>(context);
  if (range.offset >= range.limit) return 0;
  ssize_t n = ::pread(range.fd, buffer, std::min<uint64_t>(count, range.limit - range.offset),
                      static_cast<off_t>(range.offset));
  if (n > 0) range.offset += static_cast<uint64_t>(n);
  return n;
}

struct MemorySource {
  std::string_view bytes;
};

ssize_t readMemory(void* context, void* buffer, size_t count) {
  MemorySource& source = *static_cast<MemorySource*>(context);
  const size_t n = std::min(count, source.bytes.size());
  std::memcpy(buffer, source.bytes.data(), n);
  source.bytes.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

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

Digest digestOf(std::string_view bytes) {
  return Digest{sipHash<2, 4>(bytes, kDigestHighKey), sipHash<2, 4>(bytes, kDigestLowKey)};
}

namespace {

// SipHash-2-4 as sipHash<2, 4> computes it, the words absorbed so far kept
// in the state, so that every prefix is finished from there.
siphash::State startSipHash(HashSeed seed) {
  return siphash::State{seed.k0 ^ 0x736f6d6570736575ull, seed.k1 ^ 0x646f72616e646f6dull,
                        seed.k0 ^ 0x6c7967656e657261ull, seed.k1 ^ 0x7465646279746573ull};
}

uint64_t finishSipHash(siphash::State state, uint64_t lastWord) {
  state.absorb<2>(lastWord);
  state.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace

std::vector<Digest> digestsOfPrefixes(std::string_view bytes, const std::vector<size_t>& lengths) {
  siphash::State high = startSipHash(kDigestHighKey);
  siphash::State low = startSipHash(kDigestLowKey);
  size_t absorbed = 0;
  std::vector<Digest> digests;
  digests.reserve(lengths.size());
  for (size_t length : lengths) {
    for (; absorbed + 8 <= length; absorbed += 8) {
      const uint64_t word = siphash::load64(bytes.data() + absorbed);
      high.absorb<2>(word);
      low.absorb<2>(word);
    }
    const uint64_t lastWord = siphash::tailWord(bytes.data() + length, length) | uint64_t{length} << 56;
    digests.push_back(Digest{finishSipHash(high, lastWord), finishSipHash(low, lastWord)});
  }
  return digests;
}

bool openLogSource(int fd, LogSource* source, std::string* failure) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *failure = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *failure = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  *source = LogSource();
  source->fd = fd;
  source->fileSize = static_cast<uint64_t>(info.st_size);
  std::string magic;
  if (!readStored(fd, 0, std::min<uint64_t>(8, source->fileSize), &magic, failure)) return false;
  if (const char* program = unreadCompression(magic)) {
    *failure = std::string("compressed with ") + program;
    return false;
  }
  source->compressed =
      magic.size() >= sizeof kGzipMagic && std::memcmp(magic.data(), kGzipMagic, sizeof kGzipMagic) == 0;
  if (!source->compressed) {
    source->lengthKnown = true;
    source->length = source->fileSize;
    return readStored(fd, 0, std::min(kDigestWindow, source->fileSize), &source->head, failure);
  }

  std::string stored;
  const uint64_t size = source->fileSize;
  if (!readStored(fd, size > kDigestWindow ? size - kDigestWindow : 0, size, &stored, failure)) return false;
  source->fileEnd = digestOf(stored);
  return true;
}

int copyToTemporaryFile(int fd, std::string* failure) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  int copy = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy < 0) {
    // No unnamed files there: a named one, removed at once.
    std::string name = std::string(folder) + "/.mirstat-export.XXXXXX";
    copy = ::mkostemp(name.data(), O_CLOEXEC);
    if (copy >= 0) ::unlink(name.c_str());
  }
  if (copy < 0) {
    *failure = std::string(folder) + ": " + std::strerror(errno);
    return -1;
  }
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    ssize_t n = ::read(fd, block.get(), kBlockSize);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return copy;
    const char* from = block.get();
    while (n > 0) {
      ssize_t written = ::write(copy, from, static_cast<size_t>(n));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      from += written;
      n -= written;
    }
    if (n != 0) {
      *failure = std::strerror(errno);
      ::close(copy);
      return -1;
    }
  }
}

bool readLogHead(LogSource& source, std::string* failure) {
  if (!source.compressed || source.headRead) return true;
  Inflated in;
  startInflated(in, source.fd);
  std::string& head = source.head;
  head.resize(static_cast<size_t>(kDigestWindow));
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = readInflated(in, head.data() + got, head.size() - got, failure);
    if (n < 0) return false;
    if (n == 0) {
      source.lengthKnown = true;
      source.length = got;
      break;
    }
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  source.headRead = true;
  return true;
}

bool probeWindows(LogSource& source, std::vector<WindowProbe>& probes, std::string* failure) {
  if (!source.compressed) {
    std::string window;
    for (WindowProbe& probe : probes) {
      probe.reached = probe.end <= source.fileSize;
      if (!probe.reached) continue;
      if (!readStored(source.fd, probe.end > kDigestWindow ? probe.end - kDigestWindow : 0, probe.end,
                      &window, failure)) {
        return false;
      }
      probe.digest = digestOf(window);
    }
    return true;
  }

  std::vector<WindowProbe*> byEnd;
  for (WindowProbe& probe : probes) {
    probe.reached = false;
    byEnd.push_back(&probe);
  }
  std::sort(byEnd.begin(), byEnd.end(),
            [](const WindowProbe* a, const WindowProbe* b) { return a->end < b->end; });
  Inflated in;
  startInflated(in, source.fd);
  RecentBytes recent;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  size_t next = 0;
  // One block past the last probe tells whether the log ends there.
  bool beyond = false;
  for (;;) {
    while (next < byEnd.size() && byEnd[next]->end <= in.offset) {
      byEnd[next]->reached = true;
      byEnd[next]->digest = recent.before(byEnd[next]->end);
      ++next;
    }
    if (next == byEnd.size()) {
      if (beyond) return true;
      beyond = true;
    }
    ssize_t n = readInflated(in, block.get(), kBlockSize, failure);
    if (n < 0) return false;
    if (n == 0) {
      source.lengthKnown = true;
      source.length = in.offset;
      return true;
    }
    recent.append(block.get(), static_cast<size_t>(n));
  }
}

bool scanFrom(LogSource& source, uint64_t from, ScanTarget finished, ScanTarget unfinished,
              ScanCounts* counts, ResumedScan* result, std::string* failure) {
  if (source.compressed)
    return scanCompressedFrom(source, from, finished, unfinished, counts, result, failure);
  return scanPlainFrom(source, from, finished, unfinished, counts, result, failure);
}

}  // namespace mirstat
