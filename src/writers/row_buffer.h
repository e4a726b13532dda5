// Rows formatted straight into one large buffer, which goes to the stream
// in large pieces: no small strings or stream calls per field.
#ifndef MIRSTAT_WRITERS_ROW_BUFFER_H_
#define MIRSTAT_WRITERS_ROW_BUFFER_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/output.h"

namespace mirstat {

// Writers into room that the caller made: each returns the end of what it
// wrote.
inline char* writeText(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

class RowBuffer {
 public:
  // Bytes that a number takes at most, sign included.
  static constexpr size_t kNumberRoom = 24;

  explicit RowBuffer(OutStream& out) : out_(out), bytes_(kPiece, '\0') {}
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;

  // Where the next `count` bytes may be written; done(end) then keeps those
  // up to `end`.
  char* room(size_t count) {
    if (used_ + count > bytes_.size()) {
      handOver();
      if (count > bytes_.size()) bytes_.resize(count);
    }
    return bytes_.data() + used_;
  }
  void done(const char* end) { used_ = static_cast<size_t>(end - bytes_.data()); }

  // Gives the stream what was written.
  void handOver() {
    put(out_, std::string_view(bytes_.data(), used_));
    used_ = 0;
  }

  void append(std::string_view text) { done(writeText(room(text.size()), text)); }

 private:
  // Below the stream's own buffer, so that a piece is copied once.
  static constexpr size_t kPiece = size_t{48} << 10;

  OutStream& out_;
  std::string bytes_;
  size_t used_ = 0;
};

// Writes into room that the caller made, RowBuffer::kNumberRoom at least.
template <typename Number>
char* writeNumber(char* at, Number value) {
  return std::to_chars(at, at + RowBuffer::kNumberRoom, value).ptr;
}

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_ROW_BUFFER_H_
