#include "scan/marks.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIRSTAT_HAVE_X86 1
#endif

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

// A colon with a blank after it, within the 64 bytes; the last byte's is
// set from the next word's first byte by the caller.
inline uint64_t colonBlanks(uint64_t colons, uint64_t blanks) { return colons & (blanks >> 1); }

void markPortable(const unsigned char* chunk, MarkWord* mark) {
  MarkWord m{0, 0};
  uint64_t colons = 0, blanks = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t word;
    std::memcpy(&word, chunk + 8 * i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);  // byte 0 in the low bits
#endif
    const int shift = 8 * i;
    m.lineFeed |= equalBytes(word, kOnes * '\n') << shift;
    colons |= equalBytes(word, kOnes * ':') << shift;
    blanks |= equalBytes(word, kOnes * ' ') << shift;
  }
  m.colonBlank = colonBlanks(colons, blanks);
  *mark = m;
}

#ifdef MIRSTAT_HAVE_X86
uint64_t bits16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i pattern) {
  uint64_t m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, pattern)));
  uint64_t m1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, pattern)));
  uint64_t m2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, pattern)));
  uint64_t m3 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, pattern)));
  return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
}

void markSse2(const unsigned char* chunk, MarkWord* mark) {
  const __m128i* p = reinterpret_cast<const __m128i*>(chunk);
  __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2),
          d = _mm_loadu_si128(p + 3);
  mark->lineFeed = bits16(a, b, c, d, _mm_set1_epi8('\n'));
  mark->colonBlank =
      colonBlanks(bits16(a, b, c, d, _mm_set1_epi8(':')), bits16(a, b, c, d, _mm_set1_epi8(' ')));
}

__attribute__((target("avx2"))) uint64_t bits32(__m256i a, __m256i b, __m256i pattern) {
  uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, pattern)));
  uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, pattern)));
  return low | (high << 32);
}

__attribute__((target("avx2"))) void markAvx2(const unsigned char* chunk, MarkWord* mark) {
  const __m256i* p = reinterpret_cast<const __m256i*>(chunk);
  __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
  mark->lineFeed = bits32(a, b, _mm256_set1_epi8('\n'));
  mark->colonBlank = colonBlanks(bits32(a, b, _mm256_set1_epi8(':')), bits32(a, b, _mm256_set1_epi8(' ')));
}

__attribute__((target("avx2"))) void markAllAvx2(const unsigned char* block, size_t chunks, MarkWord* marks) {
  for (size_t i = 0; i < chunks; ++i) markAvx2(block + 64 * i, marks + i);
}
#endif

void markAllWith(MarkMethod method, const unsigned char* block, size_t chunks, MarkWord* marks) {
  switch (method) {
#ifdef MIRSTAT_HAVE_X86
    case MarkMethod::kAvx2:
      markAllAvx2(block, chunks, marks);
      return;
    case MarkMethod::kSse2:
      for (size_t i = 0; i < chunks; ++i) markSse2(block + 64 * i, marks + i);
      return;
#endif
    default:
      for (size_t i = 0; i < chunks; ++i) markPortable(block + 64 * i, marks + i);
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
  markAllWith(method, bytes, whole, marks);
  if (size % 64 != 0) {
    // The last, partial 64 bytes go through a copy padded with zeros.
    unsigned char last[64] = {};
    std::memcpy(last, bytes + 64 * whole, size % 64);
    markAllWith(method, last, 1, marks + whole);
  }
  // A colon at the end of a word and a blank at the start of the next: the
  // one pair of bytes that no word saw together. (Past the block's end
  // there is nothing, so its last colon gets no mark.)
  for (size_t i = 64; i < size; i += 64) {
    if (bytes[i - 1] == ':' && bytes[i] == ' ') marks[i / 64 - 1].colonBlank |= uint64_t{1} << 63;
  }
}

void markBytes(const char* block, size_t size, MarkWord* marks) {
  markBytesWith(fastestMethod(), block, size, marks);
}

}  // namespace mirstat
