#include "input/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace mirstat {

namespace {

constexpr size_t kInputBlockSize = size_t{64} << 10;

// zlib allocates with malloc; running out there ends the run as `new` would.
[[noreturn]] void outOfMemory() {
  std::new_handler handler = std::get_new_handler();
  if (handler != nullptr) handler();
  throw std::bad_alloc();
}

}  // namespace

struct Inflater {
  Inflater() {
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) outOfMemory();  // 16: gzip wrapper only
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream); }

  z_stream stream{};
  std::unique_ptr<unsigned char[]> input{new unsigned char[kInputBlockSize]};
  bool inputEnded = false;
  bool betweenMembers = false;  // a member ended; the next two bytes tell what follows
  bool finished = false;
};

namespace {

// Reads more compressed bytes in behind those that inflate has not used yet.
// Returns read(2)'s result; 0 marks the end of the input.
ssize_t moreInput(GzipSource& source) {
  Inflater& in = *source.inflater;
  z_stream& stream = in.stream;
  if (stream.avail_in > 0) std::memmove(in.input.get(), stream.next_in, stream.avail_in);
  stream.next_in = in.input.get();
  for (;;) {
    ssize_t count = source.readInput(source.inputContext, in.input.get() + stream.avail_in,
                                     kInputBlockSize - stream.avail_in);
    if (count < 0 && errno == EINTR) continue;
    if (count > 0) stream.avail_in += static_cast<uInt>(count);
    if (count == 0) in.inputEnded = true;
    return count;
  }
}

ssize_t fail(GzipSource& source, GzipFailure failure) {
  source.failure = failure;
  source.inflater->finished = true;
  errno = EIO;
  return -1;
}

// Zero bytes after the last member, padding that tape and backup tools
// leave, end the stream as gzip(1) takes them: quietly, when nothing but
// zeros follows to the end. 0 then, -1 on a read error or, with `failure`
// set, on another byte among them.
ssize_t passPadding(GzipSource& source) {
  z_stream& stream = source.inflater->stream;
  for (;;) {
    for (uInt i = 0; i < stream.avail_in; ++i) {
      if (stream.next_in[i] != 0) return fail(source, GzipFailure::kTrailing);
    }
    stream.avail_in = 0;
    if (source.inflater->inputEnded) {
      source.inflater->finished = true;
      return 0;
    }
    if (moreInput(source) < 0) return -1;
  }
}

}  // namespace

GzipSource::GzipSource() = default;
GzipSource::~GzipSource() = default;

void initGzipSource(GzipSource& source, ReadFunction readInput, void* inputContext) {
  source.readInput = readInput;
  source.inputContext = inputContext;
  source.failure = GzipFailure::kNone;
  source.inflater.reset(new Inflater);
}

ssize_t readGzip(void* context, void* buffer, size_t count) {
  GzipSource& source = *static_cast<GzipSource*>(context);
  Inflater& in = *source.inflater;
  z_stream& stream = in.stream;
  const uInt wanted = static_cast<uInt>(std::min<size_t>(count, UINT_MAX));
  stream.next_out = static_cast<Bytef*>(buffer);
  stream.avail_out = wanted;
  while (!in.finished) {
    if (in.betweenMembers) {
      while (stream.avail_in < 2 && !in.inputEnded) {
        if (moreInput(source) < 0) return -1;
      }
      if (stream.avail_in == 0) {
        in.finished = true;
        break;
      }
      if (stream.next_in[0] == 0) {
        if (passPadding(source) < 0) return -1;
        break;
      }
      if (stream.avail_in < 2 || stream.next_in[0] != kGzipMagic[0] || stream.next_in[1] != kGzipMagic[1]) {
        return fail(source, GzipFailure::kTrailing);
      }
      inflateReset(&stream);
      in.betweenMembers = false;
    }
    if (stream.avail_in == 0) {
      if (in.inputEnded) return fail(source, GzipFailure::kTruncated);
      if (moreInput(source) < 0) return -1;
      continue;
    }
    const uInt inputBefore = stream.avail_in;
    int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) outOfMemory();
    if (status == Z_STREAM_END) {
      in.betweenMembers = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      return fail(source, GzipFailure::kCorrupt);
    }
    const size_t produced = wanted - stream.avail_out;
    if (produced > 0) return static_cast<ssize_t>(produced);
    if (status != Z_STREAM_END && stream.avail_in == inputBefore) {
      // Nothing moved: inflate needs more than the bytes it holds.
      if (in.inputEnded) return fail(source, GzipFailure::kTruncated);
      if (moreInput(source) < 0) return -1;
    }
  }
  return 0;
}

const char* gzipFailureText(GzipFailure failure) {
  switch (failure) {
    case GzipFailure::kNone:
      return "";
    case GzipFailure::kCorrupt:
      return "corrupt compressed data";
    case GzipFailure::kTruncated:
      return "unexpected end of compressed data";
    case GzipFailure::kTrailing:
      return "trailing data after compressed data";
  }
  return "";
}

}  // namespace mirstat
