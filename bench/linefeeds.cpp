// The bytes' limit: counts the line feeds of a file with one thread per CPU
// that the process may use, each reading its own stripes of the file with
// pread(2) (stripe k goes to thread k mod threads). It does the least that
// any scan of the file on every core must do, read each byte once into the
// cache and look at it, and so gives bench/run an all-core yardstick that
// one thread bound by memory (wc -l) is not.
//
//   linefeeds FILE   prints "COUNT FILE", as wc -l does
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t kStripe = size_t{1} << 20;
// A read of this size stays in the core's own caches between the kernel's
// copy and the count.
constexpr size_t kRead = size_t{64} << 10;

uint64_t countLineFeeds(const unsigned char* bytes, size_t count) {
  uint64_t lines = 0;
  for (size_t i = 0; i < count; ++i) lines += bytes[i] == '\n';
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: linefeeds FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::fprintf(stderr, "linefeeds: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  size_t threads = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set)) : 1;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const uint64_t stripes = (size + kStripe - 1) / kStripe;
  if (threads > stripes) threads = stripes > 0 ? static_cast<size_t>(stripes) : 1;

  std::atomic<uint64_t> total{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<unsigned char> buffer(kRead);
      uint64_t lines = 0;
      for (uint64_t stripe = t; stripe < stripes && !failed; stripe += threads) {
        uint64_t at = stripe * kStripe;
        const uint64_t end = at + kStripe < size ? at + kStripe : size;
        while (at < end) {
          size_t want = static_cast<size_t>(end - at < kRead ? end - at : kRead);
          ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            failed = true;
            break;
          }
          lines += countLineFeeds(buffer.data(), static_cast<size_t>(n));
          at += static_cast<uint64_t>(n);
        }
      }
      total += lines;
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (failed) {
    std::fprintf(stderr, "linefeeds: %s: read failed\n", argv[1]);
    return 1;
  }
  std::printf("%llu %s\n", static_cast<unsigned long long>(total.load()), argv[1]);
  return 0;
}
