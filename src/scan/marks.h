// Where the bytes that the reader and the line tests look for most stand in
// a block of the log: line feeds, and ": " (the start of both echo markers;
// the colons of times and addresses have a digit after them). One pass over
// each block finds them all, instead of a memchr call for every line and
// every colon. ("(" and "-" are looked for once a line, on traffic lines
// only: marking them costs more than it saves.)
#ifndef MIRSTAT_SCAN_MARKS_H_
#define MIRSTAT_SCAN_MARKS_H_

#include <cstddef>
#include <cstdint>

namespace mirstat {

// The marks of 64 bytes: bit i of a field is set when byte i is that byte.
struct MarkWord {
  uint64_t lineFeed;
  uint64_t colonBlank;  // a ":" with a blank right after it
};

// How many words mark `size` bytes.
inline size_t markWords(size_t size) { return (size + 63) / 64; }

// The ways of marking a block. Portable works everywhere, a word of eight
// bytes at a time; SSE2 is part of every amd64 processor; AVX2 is used only
// when the processor says it has it. All give the same marks.
enum class MarkMethod { kPortable, kSse2, kAvx2 };

bool markMethodAvailable(MarkMethod method);

// Marks block[0, size) into marks[0, markWords(size)); the bits past `size`
// are 0.
void markBytesWith(MarkMethod method, const char* block, size_t size, MarkWord* marks);

// The same with the fastest method available here.
void markBytes(const char* block, size_t size, MarkWord* marks);

// The first byte in [from, to) marked in `Kind`, or `to` when none is.
template <uint64_t MarkWord::*Kind>
inline size_t nextMark(const MarkWord* marks, size_t from, size_t to) {
  if (from >= to) return to;
  size_t word = from / 64;
  const size_t lastWord = (to - 1) / 64;
  uint64_t bits = (marks[word].*Kind) & (~uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word > lastWord) return to;
    bits = marks[word].*Kind;
  }
  size_t at = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
  return at < to ? at : to;
}

// The marks of one line: bit `first` of `words` stands for the line's first
// byte. A line without marks (one gathered across blocks) has null words.
struct LineMarks {
  const MarkWord* words = nullptr;
  size_t first = 0;
};

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_MARKS_H_
