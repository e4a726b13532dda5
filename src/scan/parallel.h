// The scan of a large regular file on several cores; scanLog's first step.
#ifndef MIRSTAT_SCAN_PARALLEL_H_
#define MIRSTAT_SCAN_PARALLEL_H_

#include "scan/options.h"
#include "scan/reader.h"
#include "tables/tables.h"

namespace mirstat {

// When `log` is a regular file that `options` let the workers take: scans it
// from its descriptor's offset up to and including the last line feed before
// the size it had, merges what that part records into the tables, adds what
// it met to `met`, leaves the descriptor at the end of that part and returns
// true; `log` itself is not read. Otherwise, or on any failure, changes
// nothing (tables, `met`, descriptor) and returns false, for one pass to read
// the whole log.
bool scanInParallel(EchoTable& echoes, NodeTable& nodes, LogReader& log, const ScanOptions& options,
                    ScanCounts* met);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_PARALLEL_H_
