#include "scan/reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mirstat {

namespace {

constexpr char kCtrlZ = '\x1A';

// Blank, tab, LF, VT, FF and CR.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the next block into the buffer, and marks it when asked; false at
// the end of the input or on a read error, which is remembered.
bool refill(LogReader& reader, bool mark = true) {
  reader.bufferOffset += reader.filled;
  reader.position = 0;
  reader.filled = 0;
  if (reader.atEnd) return false;
  for (;;) {
    ssize_t count = reader.readBlock(reader.context, reader.buffer.get(), reader.blockSize);
    if (count > 0) {
      reader.filled = static_cast<size_t>(count);
      if (mark) markBytes(reader.buffer.get(), reader.filled, reader.marks.get());
      return true;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) reader.readError = errno;
    reader.atEnd = true;
    return false;
  }
}

// The line that starts at the reader's position and runs past its block:
// gathered into `carry` from the blocks that follow, up to its LF or the end
// of the input. Only the first kMaxLineLength + 1 bytes are kept, enough to
// know whether a dropped last byte brings the line within the limit.
bool gatherLongLine(LogReader& reader, std::string_view* line) {
  std::string& carry = reader.carry;
  const size_t keep = kMaxLineLength + 1;
  const char* start = reader.buffer.get() + reader.position;
  size_t rawLength = reader.filled - reader.position;
  carry.assign(start, std::min(rawLength, keep));
  char lastByte = start[rawLength - 1];
  bool endedByLineFeed = false;
  // Blocks are marked only where the lines after this one start.
  while (refill(reader, false)) {
    const char* block = reader.buffer.get();
    const void* lf = std::memchr(block, '\n', reader.filled);
    size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - block) : reader.filled;
    if (take > 0) {
      if (carry.size() < keep) carry.append(block, std::min(take, keep - carry.size()));
      rawLength += take;
      lastByte = block[take - 1];
    }
    reader.position = take;
    if (lf != nullptr) {
      markBytes(block, reader.filled, reader.marks.get());
      reader.position = take + 1;
      endedByLineFeed = true;
      break;
    }
  }
  size_t length = rawLength;
  if (endedByLineFeed) {
    if (lastByte == '\r') --length;
  } else if (lastByte == kCtrlZ && reader.readError == 0) {
    --length;  // the file's final Ctrl-Z
  }
  if (length == 0) return false;  // nothing but that Ctrl-Z was left
  carry.resize(std::min(length, kMaxLineLength));
  *line = carry;
  return true;
}

}  // namespace

namespace {

// A file's context is its descriptor itself, so that the reader holds no
// pointer into itself and may be moved.
ssize_t readDescriptor(void* context, void* buffer, size_t count) {
  return ::read(static_cast<int>(reinterpret_cast<intptr_t>(context)), buffer, count);
}

}  // namespace

void initReaderFrom(LogReader& reader, ReadFunction readBlock, void* context, size_t blockSize) {
  reader = LogReader();
  reader.context = context;
  reader.readBlock = readBlock;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  reader.usable = true;
  reader.buffer.reset(new char[reader.blockSize]);
  reader.marks.reset(new MarkWord[markWords(reader.blockSize)]);
}

void initReader(LogReader& reader, int fd, size_t blockSize) {
  if (fd < 0) {
    reader = LogReader();
    return;
  }
  initReaderFrom(reader, &readDescriptor, reinterpret_cast<void*>(static_cast<intptr_t>(fd)), blockSize);
  reader.fd = fd;
}

bool readerUsable(const LogReader& reader) { return reader.usable; }

bool readerUntouched(const LogReader& reader) {
  return reader.usable && reader.filled == 0 && reader.bufferOffset == 0 && !reader.atEnd;
}

bool nextLineGeneral(LogReader& reader, std::string_view* line) {
  if (!readerUsable(reader)) return false;
  for (;;) {
    const char* block = reader.buffer.get();
    if (reader.dropLeadingNuls) {
      while (reader.position < reader.filled &&
             (isSpace(block[reader.position]) || block[reader.position] == '\0')) {
        ++reader.position;
      }
    } else {
      while (reader.position < reader.filled && isSpace(block[reader.position])) ++reader.position;
    }
    if (reader.position < reader.filled) break;
    if (!refill(reader)) return false;
  }
  reader.lineOffset = reader.bufferOffset + reader.position;
  const char* start = reader.buffer.get() + reader.position;
  size_t lf = nextMark<&MarkWord::lineFeed>(reader.marks.get(), reader.position, reader.filled);
  if (lf == reader.filled) {
    reader.lineMarks = LineMarks();
    return gatherLongLine(reader, line);
  }
  size_t length = lf - reader.position;
  reader.lineMarks = LineMarks{reader.marks.get(), reader.position};
  reader.position += length + 1;
  // The line starts with a byte that is not white space, so a CR here is
  // never its only byte.
  if (start[length - 1] == '\r') --length;
  *line = std::string_view(start, std::min(length, kMaxLineLength));
  return true;
}

}  // namespace mirstat
