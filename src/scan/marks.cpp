#include "scan/marks.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRSTAT_HAVE_X86 1
#endif

#include "base/bytes.h"

namespace mirstat {

namespace {

constexpr uint64_t kOnes = ~uint64_t{0} / 255;
constexpr uint64_t kLow7 = kOnes * 0x7F;

// One bit per byte of `word` that equals the byte that `pattern` repeats,
// in the order of the bytes in memory: exact, with no carry between bytes.
uint64_t equalBytes(uint64_t word, uint64_t pattern) {
  uint64_t x = word ^ pattern;
  uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 in each zero byte
  // Gathers the eight high bits into the low byte, byte 0 first.
  return (zeros >> 7) * 0x0102040810204080ull >> 56;
}

// The bits of one chunk of 64 bytes.
struct ChunkBits {
  uint64_t lineFeed;
  uint64_t colon;
  uint64_t blank;
};

// Marks chunk after chunk: a colon's blank may stand in the next chunk, so
// each chunk's colon marks are finished with the next chunk's first bit.
// The chunk after the last one starts with no blank.
struct Marker {
  MarkWord* marks;
  size_t next = 0;
  uint64_t colons = 0;

  void put(const ChunkBits& bits) {
    if (next > 0) marks[next - 1].colonBlank |= (colons >> 63 & bits.blank) << 63;
    marks[next++] = MarkWord{bits.lineFeed, bits.colon & (bits.blank >> 1)};
    colons = bits.colon;
  }
};

ChunkBits chunkPortable(const unsigned char* chunk) {
  ChunkBits m{0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    const uint64_t word = loadLittleEndian64(chunk + 8 * i);
    const int shift = 8 * i;
    m.lineFeed |= equalBytes(word, kOnes * '\n') << shift;
    m.colon |= equalBytes(word, kOnes * ':') << shift;
    m.blank |= equalBytes(word, kOnes * ' ') << shift;
  }
  return m;
}

#ifdef MIRSTAT_HAVE_X86
uint64_t bits16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i pattern) {
  uint64_t m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, pattern)));
  uint64_t m1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, pattern)));
  uint64_t m2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, pattern)));
  uint64_t m3 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, pattern)));
  return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
}

ChunkBits chunkSse2(const unsigned char* chunk) {
  const __m128i* p = reinterpret_cast<const __m128i*>(chunk);
  __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2),
          d = _mm_loadu_si128(p + 3);
  return ChunkBits{bits16(a, b, c, d, _mm_set1_epi8('\n')), bits16(a, b, c, d, _mm_set1_epi8(':')),
                   bits16(a, b, c, d, _mm_set1_epi8(' '))};
}

__attribute__((target("avx2"))) uint64_t bits32(__m256i a, __m256i b, __m256i pattern) {
  uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, pattern)));
  uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, pattern)));
  return low | (high << 32);
}

__attribute__((target("avx2"))) ChunkBits chunkAvx2(const unsigned char* chunk) {
  const __m256i* p = reinterpret_cast<const __m256i*>(chunk);
  __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
  return ChunkBits{bits32(a, b, _mm256_set1_epi8('\n')), bits32(a, b, _mm256_set1_epi8(':')),
                   bits32(a, b, _mm256_set1_epi8(' '))};
}

__attribute__((target("avx2"))) void markAllAvx2(const unsigned char* block, size_t chunks, Marker& marker) {
  for (size_t i = 0; i < chunks; ++i) marker.put(chunkAvx2(block + 64 * i));
}
#endif

void markAllWith(MarkMethod method, const unsigned char* block, size_t chunks, Marker& marker) {
  switch (method) {
#ifdef MIRSTAT_HAVE_X86
    case MarkMethod::kAvx2:
      markAllAvx2(block, chunks, marker);
      return;
    case MarkMethod::kSse2:
      for (size_t i = 0; i < chunks; ++i) marker.put(chunkSse2(block + 64 * i));
      return;
#endif
    default:
      for (size_t i = 0; i < chunks; ++i) marker.put(chunkPortable(block + 64 * i));
      return;
  }
}

MarkMethod fastestMethod() {
  static const MarkMethod fastest = markMethodAvailable(MarkMethod::kAvx2)   ? MarkMethod::kAvx2
                                    : markMethodAvailable(MarkMethod::kSse2) ? MarkMethod::kSse2
                                                                             : MarkMethod::kPortable;
  return fastest;
}

}  // namespace

bool markMethodAvailable(MarkMethod method) {
  switch (method) {
    case MarkMethod::kPortable:
      return true;
#ifdef MIRSTAT_HAVE_X86
    case MarkMethod::kSse2:
      return __builtin_cpu_supports("sse2");
    case MarkMethod::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

void markBytesWith(MarkMethod method, const char* block, size_t size, MarkWord* marks) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
  size_t whole = size / 64;
  Marker marker{marks};
  markAllWith(method, bytes, whole, marker);
  if (size % 64 != 0) {
    // The last, partial 64 bytes go through a copy padded with zeros.
    unsigned char last[64] = {};
    std::memcpy(last, bytes + 64 * whole, size % 64);
    markAllWith(method, last, 1, marker);
  }
}

void markBytes(const char* block, size_t size, MarkWord* marks) {
  markBytesWith(fastestMethod(), block, size, marks);
}

}  // namespace mirstat
