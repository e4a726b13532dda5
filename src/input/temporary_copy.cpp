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

}  // namespace mirstat
