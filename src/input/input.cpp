#include "input/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/quote.h"
#include "input/gzip.h"

namespace mirstat {

namespace {

// The compressed formats that are recognised but not read, by the magic
// number that their data starts with.
struct UnreadFormat {
  const char* program;
  unsigned char magic[6];
  size_t length;
};
constexpr UnreadFormat kUnreadFormats[] = {
    {"xz", {0xFD, '7', 'z', 'X', 'Z', 0x00}, 6},
    {"bzip2", {'B', 'Z', 'h'}, 3},  // then the block size, '1' to '9'
    {"zstd", {0x28, 0xB5, 0x2F, 0xFD}, 4},
    {"lz4", {0x04, 0x22, 0x4D, 0x18}, 4},
    {"lz4", {0x02, 0x21, 0x4C, 0x18}, 4},  // the legacy format of lz4 -l
};
constexpr size_t kMagicLength = 6;

// The log's descriptor and the first bytes read from it to tell its format.
// From a pipe they are gone once read, so readPeeked hands them out first.
struct PeekedInput {
  int fd = -1;
  unsigned char bytes[kMagicLength] = {};
  size_t size = 0;    // of those bytes still to hand out
  size_t peeked = 0;  // of those read
  size_t handedOut = 0;
};

// The program that compressed the peeked bytes' data in a format that is not
// read here, or nullptr.
const char* unreadFormatOf(const PeekedInput& input) {
  for (const UnreadFormat& format : kUnreadFormats) {
    if (input.peeked < format.length || std::memcmp(input.bytes, format.magic, format.length) != 0) continue;
    if (format.magic[0] == 'B' && (input.peeked < 4 || input.bytes[3] < '1' || input.bytes[3] > '9'))
      continue;
    return format.program;
  }
  return nullptr;
}

ssize_t readPeeked(void* context, void* buffer, size_t count) {
  PeekedInput& input = *static_cast<PeekedInput*>(context);
  if (input.handedOut < input.size) {
    size_t now = std::min(count, input.size - input.handedOut);
    std::memcpy(buffer, input.bytes + input.handedOut, now);
    input.handedOut += now;
    return static_cast<ssize_t>(now);
  }
  return ::read(input.fd, buffer, count);
}

// Reads up to the magic's length of first bytes; a regular file's offset is
// left where it was.
Failure peek(PeekedInput& input, bool regularFile) {
  off_t start = regularFile ? ::lseek(input.fd, 0, SEEK_CUR) : 0;
  while (input.size < sizeof input.bytes) {
    void* into = input.bytes + input.size;
    size_t wanted = sizeof input.bytes - input.size;
    ssize_t count = regularFile ? ::pread(input.fd, into, wanted, start + static_cast<off_t>(input.size))
                                : ::read(input.fd, into, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return systemFailure(errno);
    if (count == 0) break;
    input.size += static_cast<size_t>(count);
  }
  input.peeked = input.size;
  if (regularFile) input.size = 0;  // still to be read where they are
  return Failure();
}

}  // namespace

Failure scanInput(EchoTable& echoes, NodeTable& nodes, int fd, ScanCounts* counts) {
  return scanInput(echoes, nodes, fd, ScanOptions(), counts);
}

Failure scanInput(EchoTable& echoes, NodeTable& nodes, int fd, const ScanOptions& options,
                  ScanCounts* counts) {
  struct stat info;
  const bool regularFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  PeekedInput input;
  input.fd = fd;
  if (Failure peeked = peek(input, regularFile); !peeked.ok()) return peeked;
  if (const char* program = unreadFormatOf(input)) return failureOf(FailureKind::kCompressor, program);
  const bool compressed =
      input.peeked >= sizeof kGzipMagic && std::memcmp(input.bytes, kGzipMagic, sizeof kGzipMagic) == 0;

  LogReader log;
  GzipSource gzip;
  if (compressed) {
    initGzipSource(gzip, &readPeeked, &input);
    initReaderFrom(log, &readGzip, &gzip);
  } else if (regularFile) {
    initReader(log, fd);
  } else {
    initReaderFrom(log, &readPeeked, &input);
  }
  scanLogWith(echoes, nodes, log, options, counts);
  if (gzip.failure != GzipFailure::kNone) return failureOf(FailureKind::kData, gzipFailureText(gzip.failure));
  if (log.readError != 0) return systemFailure(log.readError);
  return Failure();
}

const char* unreadCompression(std::string_view first) {
  PeekedInput input;
  input.peeked = std::min(first.size(), sizeof input.bytes);
  std::memcpy(input.bytes, first.data(), input.peeked);
  return unreadFormatOf(input);
}

std::string logFailureText(const Failure& failure, const std::string& path, const std::string& history,
                           std::string_view reader) {
  if (failure.kind != FailureKind::kCompressor) return failure.text;
  const std::string& program = failure.text;
  const std::string database = history.empty() ? std::string() : "--db=" + quoteForShell(history) + " ";
  return "compressed with " + program + "; decompress it first (" + program + " -dc " + quoteForShell(path) +
         " | " + std::string(reader) + " " + database + "-)";
}

}  // namespace mirstat
