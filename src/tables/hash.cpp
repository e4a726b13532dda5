#include "tables/hash.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tables/siphash.h"

namespace mirstat {

namespace {

#ifdef MIRSTAT_UNKEYED_HASH
// Eight bytes at a time, each word mixed in by a multiply; the tail is
// zero-padded and the length folded in so that "A" and "A\0" differ.
uint64_t unkeyedHash(std::string_view key) {
  const uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = key.size() * kMul;
  const char* p = key.data();
  size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMul;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}
#endif

// Without the kernel's random source (a kernel too old for getrandom, or one
// whose pool is not ready at early boot, which GRND_NONBLOCK refuses to wait
// for), what differs from run to run: both clocks, the process id, and the
// addresses of a stack and a static object, which address space layout
// randomisation moves.
HashSeed fallbackSeed() {
  static const char kSomeStatic = 0;
  struct {
    timespec realTime;
    timespec monotonic;
    pid_t pid;
    const void* stack;
    const void* image;
  } facts;
  std::memset(&facts, 0, sizeof facts);
  clock_gettime(CLOCK_REALTIME, &facts.realTime);
  clock_gettime(CLOCK_MONOTONIC, &facts.monotonic);
  facts.pid = getpid();
  facts.stack = &facts;
  facts.image = &kSomeStatic;
  std::string_view bytes(reinterpret_cast<const char*>(&facts), sizeof facts);
  return HashSeed{sipHash<2, 4>(bytes, HashSeed{0x6d69727374617431ull, 0}),
                  sipHash<2, 4>(bytes, HashSeed{0x6d69727374617432ull, 0})};
}

HashSeed drawSeed() {
  uint64_t words[2];
  ssize_t got;
  do {
    got = getrandom(words, sizeof words, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof words)) return fallbackSeed();
  return HashSeed{words[0], words[1]};
}

}  // namespace

HashSeed runSeed() {
  static const HashSeed seed = drawSeed();
  return seed;
}

uint64_t hashKey(std::string_view key, HashSeed seed) {
#ifdef MIRSTAT_UNKEYED_HASH
  static_cast<void>(seed);
  return unkeyedHash(key);
#else
  return sipHash<1, 3>(key, seed);
#endif
}

}  // namespace mirstat
