// The scanner: one pass over the tosser's log, adding the traffic of its
// toss, node-sent and node-received lines to the tables, or the scan of a
// large file on several cores followed by one pass over what is left.
#ifndef MIRSTAT_SCAN_SCAN_H_
#define MIRSTAT_SCAN_SCAN_H_

#include <string_view>

#include "scan/options.h"
#include "scan/reader.h"
#include "tables/tables.h"

namespace mirstat {

// Reads `log` to its end and adds every recorded line to the tables, in the
// order of the lines, and what it met to `counts` when given. False, with
// nothing read and no table changed, when the log was unusable from the start
// (it failed to open); true otherwise, also when a read error ended the input
// early (see log.readError). A file is read from its descriptor's current
// offset.
bool scanLog(EchoTable& echoes, NodeTable& nodes, LogReader& log, ScanCounts* counts = nullptr);
bool scanLogWith(EchoTable& echoes, NodeTable& nodes, LogReader& log, const ScanOptions& options,
                 ScanCounts* counts = nullptr);

// True on the scan's worker threads (and on the thread that runs them while
// they run). Out of memory there must throw std::bad_alloc, which the scan
// catches to read the log in one pass instead, rather than end the run.
bool inScanWorker();

// Handles one line as nextLine gives it: without leading white space and
// without its line end. True when the line was recorded in a table.
bool scanLine(EchoTable& echoes, NodeTable& nodes, std::string_view line);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_SCAN_H_
