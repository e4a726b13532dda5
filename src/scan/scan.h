// The scanner: one pass over the tosser's log, adding the traffic of its
// toss, node-sent and node-received lines to the tables.
#ifndef MIRSTAT_SCAN_SCAN_H_
#define MIRSTAT_SCAN_SCAN_H_

#include <cstdint>
#include <string_view>

#include "scan/reader.h"
#include "tables/tables.h"

namespace mirstat {

// What a scan met: the lines handed to the scanner (whitespace-only lines
// are not lines; a line over the length limit counts once) and those of them
// that were recorded in a table, zero amounts included.
struct ScanCounts {
  uint64_t lines = 0;
  uint64_t recorded = 0;
};

// Reads `log` to its end and adds every recorded line to the tables, in the
// order of the lines, and what it met to `counts` when given. False, with
// nothing read and no table changed, when the log was unusable from the start
// (it failed to open); true otherwise, also when a read error ended the input
// early (see log.readError).
bool scanLog(EchoTable& echoes, NodeTable& nodes, LogReader& log, ScanCounts* counts = nullptr);

// Handles one line as nextLine gives it: without leading white space and
// without its line end. True when the line was recorded in a table.
bool scanLine(EchoTable& echoes, NodeTable& nodes, std::string_view line);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_SCAN_H_
