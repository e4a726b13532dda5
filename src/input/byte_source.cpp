#include "input/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace mirstat {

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

Failure readStored(int fd, uint64_t from, uint64_t to, std::string* bytes) {
  bytes->resize(static_cast<size_t>(to - from));
  ssize_t n = preadFully(fd, bytes->data(), bytes->size(), from);
  if (n < 0) return systemFailure(errno);
  if (static_cast<size_t>(n) != bytes->size()) return failureOf(FailureKind::kData, kShrank);
  return Failure();
}

namespace {

ssize_t readAtCursor(void* context, void* buffer, size_t count) {
  FileCursor& cursor = *static_cast<FileCursor*>(context);
  ssize_t n = ::pread(cursor.fd, buffer, count, static_cast<off_t>(cursor.offset));
  if (n > 0) cursor.offset += static_cast<uint64_t>(n);
  return n;
}

}  // namespace

void startInflated(Inflated& in, int fd) {
  in.cursor = FileCursor{fd, 0};
  in.offset = 0;
  initGzipSource(in.gzip, &readAtCursor, &in.cursor);
}

// Up to `count` decoded bytes, 0 at the end; -1 with `*failure` set.
ssize_t readInflated(Inflated& in, char* buffer, size_t count, Failure* failure) {
  for (;;) {
    ssize_t n = readGzip(&in.gzip, buffer, count);
    if (n >= 0) {
      in.offset += static_cast<uint64_t>(n);
      return n;
    }
    const int error = errno;
    if (in.gzip.failure != GzipFailure::kNone) {
      *failure = failureOf(FailureKind::kData, gzipFailureText(in.gzip.failure));
      return -1;
    }
    if (error == EINTR) continue;
    *failure = systemFailure(error);
    return -1;
  }
}

ssize_t readLimited(void* context, void* buffer, size_t count) {
  const LimitedFile& file = *static_cast<const LimitedFile*>(context);
  off_t here = ::lseek(file.fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  if (static_cast<uint64_t>(here) >= file.limit) return 0;
  return ::read(file.fd, buffer, std::min<uint64_t>(count, file.limit - static_cast<uint64_t>(here)));
}

ssize_t readRange(void* context, void* buffer, size_t count) {
  FileRange& range = *static_cast<FileRange*>(context);
  if (range.offset >= range.limit) return 0;
  ssize_t n = ::pread(range.fd, buffer, std::min<uint64_t>(count, range.limit - range.offset),
                      static_cast<off_t>(range.offset));
  if (n > 0) range.offset += static_cast<uint64_t>(n);
  return n;
}

ssize_t readMemory(void* context, void* buffer, size_t count) {
  MemorySource& source = *static_cast<MemorySource*>(context);
  const size_t n = std::min(count, source.bytes.size());
  std::memcpy(buffer, source.bytes.data(), n);
  source.bytes.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

Failure openLogSource(int fd, LogSource* source) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return systemFailure(errno);
  if (S_ISDIR(info.st_mode)) return systemFailure(EISDIR);
  if (!S_ISREG(info.st_mode)) return failureOf(FailureKind::kRefused, "not a regular file");
  *source = LogSource();
  source->fd = fd;
  source->fileSize = static_cast<uint64_t>(info.st_size);
  std::string magic;
  if (Failure read = readStored(fd, 0, std::min<uint64_t>(8, source->fileSize), &magic); !read.ok())
    return read;
  if (const char* program = unreadCompression(magic)) return failureOf(FailureKind::kCompressor, program);
  source->compressed =
      magic.size() >= sizeof kGzipMagic && std::memcmp(magic.data(), kGzipMagic, sizeof kGzipMagic) == 0;
  if (!source->compressed) {
    source->lengthKnown = true;
    source->length = source->fileSize;
    return readStored(fd, 0, std::min(kDigestWindow, source->fileSize), &source->head);
  }

  // All of its stored bytes, not only its end: two files may end alike.
  PieceHash hash;
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (uint64_t at = 0; at < source->fileSize;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kBlockSize, source->fileSize - at));
    const ssize_t n = preadFully(fd, block.get(), wanted, at);
    if (n < 0) return systemFailure(errno);
    if (static_cast<size_t>(n) != wanted) return failureOf(FailureKind::kData, kShrank);
    addToPieceHash(hash, std::string_view(block.get(), wanted));
    at += wanted;
  }
  source->fileDigest = finishPieceHash(hash);
  return Failure();
}

Failure readLogHead(LogSource& source) {
  if (!source.compressed || source.headRead) return Failure();
  Failure failure;
  Inflated in;
  startInflated(in, source.fd);
  std::string& head = source.head;
  head.resize(static_cast<size_t>(kDigestWindow));
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = readInflated(in, head.data() + got, head.size() - got, &failure);
    if (n < 0) return failure;
    if (n == 0) {
      source.lengthKnown = true;
      source.length = got;
      break;
    }
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  source.headRead = true;
  return Failure();
}

Failure probeWindows(LogSource& source, std::vector<WindowProbe>& probes) {
  if (!source.compressed) {
    std::string window;
    for (WindowProbe& probe : probes) {
      probe.reached = probe.end <= source.fileSize;
      if (!probe.reached) continue;
      Failure read = readStored(source.fd, probe.end > kDigestWindow ? probe.end - kDigestWindow : 0,
                                probe.end, &window);
      if (!read.ok()) return read;
      probe.digest = digestOf(window);
    }
    return Failure();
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
  Failure failure;
  for (;;) {
    while (next < byEnd.size() && byEnd[next]->end <= in.offset) {
      byEnd[next]->reached = true;
      byEnd[next]->digest = recent.before(byEnd[next]->end);
      ++next;
    }
    if (next == byEnd.size()) {
      if (beyond) return Failure();
      beyond = true;
    }
    ssize_t n = readInflated(in, block.get(), kBlockSize, &failure);
    if (n < 0) return failure;
    if (n == 0) {
      source.lengthKnown = true;
      source.length = in.offset;
      return Failure();
    }
    recent.append(block.get(), static_cast<size_t>(n));
  }
}

Failure samePrefix(const LogSource& a, const LogSource& b, uint64_t length, bool* same) {
  *same = false;
  std::string left, right;
  for (uint64_t at = 0; at < length; at += kBlockSize) {
    const uint64_t to = std::min<uint64_t>(length, at + kBlockSize);
    Failure read = readStored(a.fd, at, to, &left);
    if (read.ok()) read = readStored(b.fd, at, to, &right);
    if (!read.ok()) return read;
    if (left != right) return Failure();
  }
  *same = true;
  return Failure();
}

}  // namespace mirstat
