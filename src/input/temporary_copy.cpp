#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "input/byte_source.h"
#include "input/input.h"

namespace mirstat {

Failure copyToTemporaryFile(int fd, FileDescriptor* copy) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  FileDescriptor file(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.open()) {
    // No unnamed files there: a named one, removed at once.
    std::string name = std::string(folder) + "/.mirstat-export.XXXXXX";
    file.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.open()) {
      Failure failure = systemFailure(errno);
      failure.text = std::string(folder) + ": " + failure.text;
      return failure;
    }
    ::unlink(name.c_str());
  }
  std::unique_ptr<char[]> block(new char[kBlockSize]);
  for (;;) {
    ssize_t n = ::read(fd, block.get(), kBlockSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure(errno);
    if (n == 0) break;
    const char* from = block.get();
    while (n > 0) {
      ssize_t written = ::write(file.get(), from, static_cast<size_t>(n));
      if (written < 0 && errno == EINTR) continue;
      // A write that takes nothing is a full disk.
      if (written <= 0) return systemFailure(written < 0 ? errno : ENOSPC);
      from += written;
      n -= written;
    }
  }
  *copy = std::move(file);
  return Failure();
}

}  // namespace mirstat
