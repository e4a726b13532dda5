// SipHash (Aumasson and Bernstein, 2012) with its rounds as parameters: the
// tables use SipHash-1-3; the tests check the rounds against the published
// SipHash-2-4 vector.
#ifndef MIRSTAT_TABLES_SIPHASH_H_
#define MIRSTAT_TABLES_SIPHASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "tables/hash.h"

namespace mirstat {

namespace siphash {

inline uint64_t rotl(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// The last 0 to 7 bytes of a text of `size` bytes ending at `end`, as a
// little-endian word; loads that overlap the bytes before them (or each
// other) instead of a loop over the bytes.
inline uint64_t tailWord(const char* end, size_t size) {
  size_t tail = size & 7;
  if (tail == 0) return 0;
  if (size >= 8) return loadLittleEndian64(end - 8) >> (64 - 8 * tail);
  const char* p = end - tail;
  if (tail >= 4) return loadLittleEndian32(p) | loadLittleEndian32(end - 4) << (8 * (tail - 4));
  auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return byte(0) | byte(tail / 2) | byte(tail - 1);
}

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  template <int kRounds>
  void absorb(uint64_t word) {
    v3 ^= word;
    for (int i = 0; i < kRounds; ++i) round();
    v0 ^= word;
  }
};

}  // namespace siphash

namespace siphash {

// The state before the first word.
inline State start(HashSeed seed) {
  return State{seed.k0 ^ 0x736f6d6570736575ull, seed.k1 ^ 0x646f72616e646f6dull,
               seed.k0 ^ 0x6c7967656e657261ull, seed.k1 ^ 0x7465646279746573ull};
}

// The last word of a text of `size` bytes that ends at `end`: its
// remaining bytes and, in its top byte, the text's length.
inline uint64_t lastWord(const char* end, size_t size) { return tailWord(end, size) | uint64_t{size} << 56; }

// The hash, from the state after every whole word and the last word.
template <int kCompressionRounds, int kFinalRounds>
uint64_t finish(State s, uint64_t last) {
  s.absorb<kCompressionRounds>(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < kFinalRounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace siphash

template <int kCompressionRounds, int kFinalRounds>
uint64_t sipHash(std::string_view text, HashSeed seed) {
  siphash::State s = siphash::start(seed);
  const char* p = text.data();
  const char* end = p + text.size();
  for (; end - p >= 8; p += 8) s.absorb<kCompressionRounds>(loadLittleEndian64(p));
  return siphash::finish<kCompressionRounds, kFinalRounds>(s, siphash::lastWord(end, text.size()));
}

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_SIPHASH_H_
