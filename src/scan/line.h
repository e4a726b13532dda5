// What one log line records, apart from where it is recorded: the scanner
// adds it to the tables, a scan worker to a tally of its own.
#ifndef MIRSTAT_SCAN_LINE_H_
#define MIRSTAT_SCAN_LINE_H_

#include <cstdint>
#include <string_view>

#include "scan/marks.h"

namespace mirstat {

// A toss line gives an area name with its message count and size, a
// node-sent or node-received line an address text with the bytes received
// and sent (one of them 0). `key` is a view into the line.
struct LineTraffic {
  bool isEcho = false;
  std::string_view key;
  int64_t first = 0;   // msgs, or received
  int64_t second = 0;  // size, or sent
};

// Reads one line as nextLine gives it, with the marks that came with it
// (or none). False when the line records nothing.
bool readTraffic(std::string_view line, const LineMarks& marks, LineTraffic* traffic);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_LINE_H_
