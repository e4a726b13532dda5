#include "base/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace mirstat {

namespace {

// Large enough that a row never forces a write of its own before its flush.
constexpr size_t kBufferLimit = size_t{64} << 10;

void writeAll(OutStream& out, const char* data, size_t size) {
  while (size > 0 && out.failure.ok()) {
    ssize_t written = ::write(out.fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor inherited from the caller: wait until it
      // takes more instead of losing the report.
      pollfd ready{out.fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      out.failure = systemFailure(written < 0 ? errno : EIO);
    }
  }
}

}  // namespace

void put(OutStream& out, std::string_view text) {
  if (!out.failure.ok()) return;
  if (out.pending.size() + text.size() > kBufferLimit) flush(out);
  if (text.size() > kBufferLimit && out.memory == nullptr) {
    writeAll(out, text.data(), text.size());
    return;
  }
  out.pending.append(text.data(), text.size());
}

void putBlanks(OutStream& out, size_t count) {
  static constexpr std::string_view kBlanks = "                                                ";
  while (count > 0) {
    size_t now = count < kBlanks.size() ? count : kBlanks.size();
    put(out, kBlanks.substr(0, now));
    count -= now;
  }
}

void flush(OutStream& out) {
  if (out.pending.empty()) return;
  if (out.memory != nullptr) {
    out.memory->append(out.pending);
  } else {
    writeAll(out, out.pending.data(), out.pending.size());
  }
  out.pending.clear();
}

}  // namespace mirstat
