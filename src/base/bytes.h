// Words loaded from bytes in little-endian order, byte 0 in the low bits,
// whatever the machine's order: the digests that a history stores and the
// hashes are defined on such words, and the word-at-a-time searches tell a
// byte's place by its bits. The bytes need no alignment.
#ifndef MIRSTAT_BASE_BYTES_H_
#define MIRSTAT_BASE_BYTES_H_

#include <cstdint>
#include <cstring>

namespace mirstat {

// The eight bytes at `p`.
inline uint64_t loadLittleEndian64(const void* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The four bytes at `p`, in the low half of the word.
inline uint64_t loadLittleEndian32(const void* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  return word;
}

}  // namespace mirstat

#endif  // MIRSTAT_BASE_BYTES_H_
