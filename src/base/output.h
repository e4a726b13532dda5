// A buffered output stream for the report: bytes gather in memory and go
// out on flush, to a file descriptor or, for tests, to a string.
#ifndef MIRSTAT_BASE_OUTPUT_H_
#define MIRSTAT_BASE_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace mirstat {

struct OutStream {
  int fd = -1;                    // where flush writes, when `memory` is null
  std::string* memory = nullptr;  // where flush appends instead
  std::string pending;
  // The first write that failed. After it nothing more is written: the run
  // goes on and the caller reports it at the end.
  Failure failure;
};

void put(OutStream& out, std::string_view text);
void putBlanks(OutStream& out, size_t count);

// Writes out what is pending, all of it, retrying short writes.
void flush(OutStream& out);

}  // namespace mirstat

#endif  // MIRSTAT_BASE_OUTPUT_H_
