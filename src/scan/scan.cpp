#include "scan/scan.h"

#include <algorithm>
#include <cstdint>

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

// Every record of the table, placed or not, without placing any.
template <typename Table, typename Visit>
void visitRecords(const Table& table, Visit visit) {
  for (const auto* record = table.first; record != nullptr; record = record->next) visit(*record);
  for (const auto* record : table.unplaced) visit(*record);
}

// The one pass that stamps each recorded line, and adds it to the stamped
// sums where the stamping keeps them. The records' caches may name entries
// of other sums, under the same stamps: they are cleared first, so that
// every (stamp, record) pair makes its entry at its first line.
void scanStamped(EchoTable& echoes, NodeTable& nodes, LogReader& log, const Stamping& stamping,
                 ScanCounts* met) {
  const bool sums = keepsStampedSums(&stamping);
  if (sums) {
    visitRecords(echoes, [](const EchoStat& record) { clearStampedCache(record); });
    visitRecords(nodes, [](const NodeStat& record) { clearStampedCache(record); });
  }
  LastLineStamp lastStamp(&stamping);
  uint32_t newest = 0;
  std::string_view line;
  LineTraffic traffic;
  while (nextLine(log, &line)) {
    ++met->lines;
    if (!readTraffic(line, leadingFieldLength(&stamping, line), log.lineMarks, &traffic)) continue;
    ++met->recorded;
    const uint32_t stamp = stampOf(lastStamp, line);
    if (lastStamp.notesTimes) noteTime(lastStamp, stamp, line, leadingFieldLength(&stamping, line), traffic);
    newest = std::max(newest, stamp);
    if (traffic.isEcho) {
      const EchoStat* record = addEchoTraffic(echoes, traffic.key, traffic.first, traffic.second);
      if (sums) addStampedPending(*stamping.echoes, stamp, record, traffic.first, traffic.second);
    } else {
      const NodeStat* record = addNodeTraffic(nodes, traffic.key, traffic.first, traffic.second);
      if (sums) addStampedPending(*stamping.nodes, stamp, record, traffic.first, traffic.second);
    }
  }
  if (sums) {
    visitRecords(echoes, [&](const EchoStat& record) { settleStamped(*stamping.echoes, &record); });
    visitRecords(nodes, [&](const NodeStat& record) { settleStamped(*stamping.nodes, &record); });
  }
  if (lastStamp.notesTimes) settleTimes(lastStamp);
  if (stamping.newestStamp != nullptr) *stamping.newestStamp = std::max(*stamping.newestStamp, newest);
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
  log.dropLeadingNuls = options.dropLeadingNuls;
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
