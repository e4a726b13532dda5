// Decompressing a gzip-compressed log on the fly, as a source for the log
// reader.
//
// A rotated log such as tosser.log.1.gz is one or more gzip members one
// after the other (`cat a.gz b.gz` makes two); their data is one stream, so
// a Ctrl-Z at the end of a member is an ordinary byte. Whatever follows a
// member must itself be a member, or zero bytes to the end (padding, which
// gzip(1) also accepts): other bytes there are an error.
#ifndef MIRSTAT_INPUT_GZIP_H_
#define MIRSTAT_INPUT_GZIP_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "scan/reader.h"

namespace mirstat {

// The two bytes that every gzip member starts with.
inline constexpr unsigned char kGzipMagic[2] = {0x1F, 0x8B};

enum class GzipFailure {
  kNone,
  kCorrupt,    // not gzip data, or a check failed
  kTruncated,  // the input ended inside a member
  kTrailing,   // bytes after the last member that start no member and are not all zeros
};

struct Inflater;  // zlib's state, private to the source

struct GzipSource {
  GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  ~GzipSource();

  // Where the compressed bytes come from, with read(2)'s contract.
  ReadFunction readInput = nullptr;
  void* inputContext = nullptr;
  // Set when readGzip failed because of the compressed data; a failed read
  // of the input leaves it kNone and the reader holds that read's errno.
  GzipFailure failure = GzipFailure::kNone;
  std::unique_ptr<Inflater> inflater;
};

// Starts a source over the compressed bytes that `readInput(inputContext,
// ...)` gives, from the first byte of the first member. Running out of
// memory here or while inflating goes to the new-handler, as `new` does.
void initGzipSource(GzipSource& source, ReadFunction readInput, void* inputContext);

// A ReadFunction over a GzipSource (the context): up to `count` bytes of
// decompressed data, 0 at the end of the last member, or -1 with errno set
// on a read error of the input or, with `failure` set, on bad data.
ssize_t readGzip(void* source, void* buffer, size_t count);

// "corrupt compressed data", "unexpected end of compressed data" or
// "trailing data after compressed data"; empty for kNone.
const char* gzipFailureText(GzipFailure failure);

}  // namespace mirstat

#endif  // MIRSTAT_INPUT_GZIP_H_
