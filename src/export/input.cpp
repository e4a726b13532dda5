#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/export.h"
#include "export/gzip.h"

namespace mirstat {

namespace {

// The log's descriptor and the first bytes read from it to tell its format.
// From a pipe they are gone once read, so readPeeked hands them out first.
struct PeekedInput {
  int fd = -1;
  unsigned char bytes[sizeof kGzipMagic] = {};
  size_t size = 0;
  size_t handedOut = 0;
};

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
// left where it was. False with `*error` set when the read failed.
bool peek(PeekedInput& input, bool regularFile, int* error) {
  off_t start = regularFile ? ::lseek(input.fd, 0, SEEK_CUR) : 0;
  while (input.size < sizeof input.bytes) {
    void* into = input.bytes + input.size;
    size_t wanted = sizeof input.bytes - input.size;
    ssize_t count = regularFile ? ::pread(input.fd, into, wanted, start + static_cast<off_t>(input.size))
                                : ::read(input.fd, into, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      *error = errno;
      return false;
    }
    if (count == 0) break;
    input.size += static_cast<size_t>(count);
  }
  if (regularFile) input.size = 0;  // still to be read where they are
  return true;
}

}  // namespace

bool scanInput(EchoTable& echoes, NodeTable& nodes, int fd, ScanCounts* counts, std::string* failure) {
  return scanInput(echoes, nodes, fd, ScanOptions(), counts, failure);
}

bool scanInput(EchoTable& echoes, NodeTable& nodes, int fd, const ScanOptions& options, ScanCounts* counts,
               std::string* failure) {
  struct stat info;
  const bool regularFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  PeekedInput input;
  input.fd = fd;
  int error = 0;
  if (!peek(input, regularFile, &error)) {
    *failure = std::strerror(error);
    return false;
  }
  const bool compressed =
      std::memcmp(input.bytes, kGzipMagic, sizeof kGzipMagic) == 0;  // never true for a short log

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
  if (gzip.failure != GzipFailure::kNone) {
    *failure = gzipFailureText(gzip.failure);
    return false;
  }
  if (log.readError != 0) {
    *failure = std::strerror(log.readError);
    return false;
  }
  return true;
}

}  // namespace mirstat
