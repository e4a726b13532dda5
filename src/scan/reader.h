// Reading the log's lines from a file descriptor in large blocks.
//
// The log was written as text with CR LF or LF line ends and sometimes a
// final Ctrl-Z. The reader hands out lines as the scanner wants them: the
// white space before a line (blanks, tabs, CR, LF, VT, FF, across line ends)
// skipped, the line cut at its LF, a CR right before that LF dropped, and a
// Ctrl-Z that is the file's very last byte dropped. Nothing else is changed,
// but that a reader asked to drops NUL bytes where it skips white space:
// the hole that a log truncated under a writer that does not append holds
// before the writer's next line.
#ifndef MIRSTAT_SCAN_READER_H_
#define MIRSTAT_SCAN_READER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "scan/marks.h"

namespace mirstat {

// Lines longer than this are handled as their first kMaxLineLength bytes;
// the rest, up to the line's LF, is skipped. Bounds memory on any input.
inline constexpr size_t kMaxLineLength = size_t{1} << 20;

inline constexpr size_t kDefaultBlockSize = size_t{32} << 10;

// Where the reader's bytes come from: up to `count` bytes into `buffer`,
// with read(2)'s contract (the count read, 0 at the end, -1 with errno set).
// `context` is the source's own state: for a file, its descriptor.
using ReadFunction = ssize_t (*)(void* context, void* buffer, size_t count);

struct LogReader {
  int fd = -1;  // the log's descriptor when it is read from a file, or -1
  void* context = nullptr;
  ReadFunction readBlock = nullptr;
  size_t blockSize = kDefaultBlockSize;
  bool usable = false;

  // NUL bytes before a line, among its white space, are skipped as white
  // space is, however many: a line of NULs alone is no line, and the 1 MiB
  // cut counts from the first other byte. Set after initReaderFrom.
  bool dropLeadingNuls = false;

  // errno of the read that failed, or 0. A failed read ends the input as
  // its end would; what was read before it is still handed out.
  int readError = 0;

  // Where the line that nextLine gave last starts, counted in bytes from
  // the first byte that the reader read.
  uint64_t lineOffset = 0;

  // The marks of that line, valid as long as the line.
  LineMarks lineMarks;

  // Internal state.
  std::unique_ptr<char[]> buffer;
  std::unique_ptr<MarkWord[]> marks;  // of the buffer's bytes
  uint64_t bufferOffset = 0;          // of the buffer's first byte, counted as lineOffset is
  size_t position = 0;
  size_t filled = 0;
  bool atEnd = false;
  std::string carry;  // a line that spans blocks, cut to kMaxLineLength + 1
};

// A reader over `fd` with read(2), which the caller keeps open and closes. A
// negative fd makes a reader that is unusable from the start.
void initReader(LogReader& reader, int fd, size_t blockSize = kDefaultBlockSize);

// A reader over any source: `readBlock(context, ...)` gives its bytes. The
// context must outlive the reader.
void initReaderFrom(LogReader& reader, ReadFunction readBlock, void* context,
                    size_t blockSize = kDefaultBlockSize);

bool readerUsable(const LogReader& reader);

// Whether the reader has read nothing yet, so that its source still stands
// where it stood when the reader was made.
bool readerUntouched(const LogReader& reader);

// The next line, never empty, as a view valid until the next call; false at
// the end of the input (or after a read error).
inline bool nextLine(LogReader& reader, std::string_view* line);

// nextLine in every case: white space to skip, a block to read, a line that
// runs past its block.
bool nextLineGeneral(LogReader& reader, std::string_view* line);

// Inline, for the scan's loop: the usual line, one that starts right at the
// reader's position and ends within its block; everything else goes the
// general way.
inline bool nextLine(LogReader& reader, std::string_view* line) {
  const size_t from = reader.position;
  if (from < reader.filled) {
    const char* start = reader.buffer.get() + from;
    // White space, NUL and the other control bytes go the general way,
    // which tells them apart: one comparison for the usual line.
    const bool plain = static_cast<unsigned char>(*start) > ' ';
    const size_t lf = nextMark<&MarkWord::lineFeed>(reader.marks.get(), from, reader.filled);
    if (plain && lf != reader.filled) {
      size_t length = lf - from;
      reader.lineOffset = reader.bufferOffset + from;
      reader.lineMarks = LineMarks{reader.marks.get(), from};
      reader.position = lf + 1;
      // The line starts with a byte that is not white space, so a CR here
      // is never its only byte.
      if (start[length - 1] == '\r') --length;
      *line = std::string_view(start, length < kMaxLineLength ? length : kMaxLineLength);
      return true;
    }
  }
  return nextLineGeneral(reader, line);
}

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_READER_H_
