#include "scan/scan.h"

#include "scan/line.h"
#include "scan/parallel.h"
#include "scan/threads.h"

namespace mirstat {

namespace {

bool scanMarkedLine(EchoTable& echoes, NodeTable& nodes, std::string_view line, const LineMarks& marks) {
  LineTraffic traffic;
  if (!readTraffic(line, kLeadingFieldLength, marks, &traffic)) return false;
  if (traffic.isEcho) {
    addEchoTraffic(echoes, traffic.key, traffic.first, traffic.second);
  } else {
    addNodeTraffic(nodes, traffic.key, traffic.first, traffic.second);
  }
  return true;
}

// The one pass that also adds each recorded line to the stamped sums.
void scanStamped(EchoTable& echoes, NodeTable& nodes, LogReader& log, const Stamping& stamping,
                 ScanCounts* met) {
  StampCache stamps(&stamping);
  std::string_view line;
  LineTraffic traffic;
  while (nextLine(log, &line)) {
    ++met->lines;
    if (!readTraffic(line, leadingFieldLength(&stamping, line), log.lineMarks, &traffic)) continue;
    ++met->recorded;
    const uint32_t stamp = stampOf(stamps, line);
    if (traffic.isEcho) {
      const EchoStat* record = addEchoTraffic(echoes, traffic.key, traffic.first, traffic.second);
      addStamped(*stamping.echoes, stamp, record, traffic.first, traffic.second);
    } else {
      const NodeStat* record = addNodeTraffic(nodes, traffic.key, traffic.first, traffic.second);
      addStamped(*stamping.nodes, stamp, record, traffic.first, traffic.second);
    }
  }
}

}  // namespace

bool inScanWorker() { return inParallelWorker(); }

bool scanLine(EchoTable& echoes, NodeTable& nodes, std::string_view line) {
  return scanMarkedLine(echoes, nodes, line, LineMarks());
}

bool scanLog(EchoTable& echoes, NodeTable& nodes, LogReader& log, ScanCounts* counts) {
  return scanLogWith(echoes, nodes, log, ScanOptions(), counts);
}

bool scanLogWith(EchoTable& echoes, NodeTable& nodes, LogReader& log, const ScanOptions& options,
                 ScanCounts* counts) {
  if (!readerUsable(log)) return false;
  ScanCounts met;
  scanInParallel(echoes, nodes, log, options, &met);
  std::string_view line;
  if (options.stamping != nullptr) {
    scanStamped(echoes, nodes, log, *options.stamping, &met);
  } else {
    while (nextLine(log, &line)) {
      ++met.lines;
      if (scanMarkedLine(echoes, nodes, line, log.lineMarks)) ++met.recorded;
    }
  }
  if (counts != nullptr) {
    counts->lines += met.lines;
    counts->recorded += met.recorded;
  }
  return true;
}

}  // namespace mirstat
