// The parallel scan's cutting: the part of a regular file that the workers
// scan, cut into ranges that start and end just after line feeds, so that
// each range decodes as a whole input of its own.
#ifndef MIRSTAT_SCAN_RANGES_H_
#define MIRSTAT_SCAN_RANGES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/options.h"
#include "scan/threads.h"

namespace mirstat {

// A worker's share of the log, taken whole: [begin, end).
struct ScanRange {
  uint64_t begin;
  uint64_t end;
};

// Where the ranges' bytes come from: `fd`, read with pread(2), or with
// `pread` in its place when that is set.
struct FileReads {
  int fd = -1;
  PreadFunction pread = nullptr;
  void* context = nullptr;
};

// pread(2) through `file`, retrying interruptions: -1 on an error, 0 at the
// end of the file.
ssize_t readAt(const FileReads& file, void* buffer, size_t count, uint64_t offset);

// Cuts [start, size) of `file` into ranges of about `rangeSize` bytes
// (more than 0), the searches for their line feeds on up to `workers`
// threads of `threads`. The ranges follow each other from `start`; each
// ends just after the first line feed at or past every multiple of
// `rangeSize` from `start`, the last just after the last line feed before
// `size`, which *end is set to. Without a line feed there are no ranges,
// and *end is `start`.
// False, with neither set, when no thread could be started or a read failed
// or met the file's end before `size`.
bool cutRanges(WorkerThreads& threads, const FileReads& file, uint64_t start, uint64_t size,
               uint64_t rangeSize, size_t workers, std::vector<ScanRange>* ranges, uint64_t* end);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_RANGES_H_
