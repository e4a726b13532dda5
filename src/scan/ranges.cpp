#include "scan/ranges.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace mirstat {

namespace {

// Nominal boundaries lie every rangeSize bytes; window k runs from boundary
// k to boundary k + 1 (the last one to the size), and the search finds the
// first and the last line feed in it.
constexpr uint64_t kNoLineFeed = ~uint64_t{0};
constexpr size_t kSearchChunk = size_t{16} << 10;

struct Window {
  uint64_t begin;
  uint64_t end;
  uint64_t firstLineFeed = kNoLineFeed;
  uint64_t lastLineFeed = kNoLineFeed;
};

// Reads [from, from + count) whole into `buffer`; false on an error or when
// the file ends first.
bool readWhole(const FileReads& file, char* buffer, size_t count, uint64_t from) {
  while (count > 0) {
    ssize_t n = readAt(file, buffer, count, from);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
    from += static_cast<uint64_t>(n);
  }
  return true;
}

bool searchWindow(const FileReads& file, Window& window, std::vector<char>& buffer) {
  for (uint64_t at = window.begin; at < window.end;) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(kSearchChunk, window.end - at));
    if (!readWhole(file, buffer.data(), count, at)) return false;
    const void* lf = std::memchr(buffer.data(), '\n', count);
    if (lf != nullptr) {
      window.firstLineFeed = at + static_cast<uint64_t>(static_cast<const char*>(lf) - buffer.data());
      break;
    }
    at += count;
  }
  if (window.firstLineFeed == kNoLineFeed) return true;
  window.lastLineFeed = window.firstLineFeed;
  for (uint64_t to = window.end; to > window.firstLineFeed + 1;) {
    uint64_t from = std::max(window.firstLineFeed + 1, to - std::min<uint64_t>(kSearchChunk, to));
    size_t count = static_cast<size_t>(to - from);
    if (!readWhole(file, buffer.data(), count, from)) return false;
    for (size_t i = count; i > 0; --i) {
      if (buffer[i - 1] == '\n') {
        window.lastLineFeed = from + i - 1;
        return true;
      }
    }
    to = from;
  }
  return true;
}

}  // namespace

ssize_t readAt(const FileReads& file, void* buffer, size_t count, uint64_t offset) {
  for (;;) {
    ssize_t n = file.pread != nullptr
                    ? file.pread(file.context, file.fd, buffer, count, static_cast<off_t>(offset))
                    : ::pread(file.fd, buffer, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool cutRanges(WorkerThreads& threads, const FileReads& file, uint64_t start, uint64_t size,
               uint64_t rangeSize, size_t workers, std::vector<ScanRange>* ranges, uint64_t* end) {
  std::vector<Window> windows;
  for (uint64_t at = start; at < size; at += std::min(rangeSize, size - at)) {
    windows.push_back(Window{at, at + std::min(rangeSize, size - at)});
  }
  std::atomic<size_t> next{0};
  size_t started = runOnThreads(threads, std::min(workers, windows.size()), [&] {
    std::vector<char> buffer(kSearchChunk);
    while (!threads.failed) {
      size_t k = next++;
      if (k >= windows.size()) break;
      if (!searchWindow(file, windows[k], buffer)) threads.failed = true;
    }
  });
  if (started == 0 || threads.failed) return false;

  // The cut points: after the first line feed of every window but the
  // first; the part ends after the last line feed of all.
  std::vector<ScanRange> cut;
  uint64_t last = start;
  uint64_t from = start;
  for (size_t k = 0; k < windows.size(); ++k) {
    if (windows[k].firstLineFeed == kNoLineFeed) continue;
    if (k > 0) {
      cut.push_back(ScanRange{from, windows[k].firstLineFeed + 1});
      from = windows[k].firstLineFeed + 1;
    }
    last = windows[k].lastLineFeed + 1;
  }
  if (last > from) cut.push_back(ScanRange{from, last});
  *ranges = std::move(cut);
  *end = last;
  return true;
}

}  // namespace mirstat
