// libFuzzer target: arbitrary bytes through the one pass, the block reader,
// scanLog and writeReport into memory, with checks that catch wrong results
// and not only crashes (the scan on several workers has a target of its own,
// fuzz_parallel.cpp):
//   - every read-block size gives the same lines and the same tables, so a
//     CR LF, marker, tag or address split across blocks is handled alike;
//   - bare LFs written as CR LF, and a final Ctrl-Z added, change nothing;
//   - the rows stand in their table's order, and the report is exactly the
//     tables' rows with totals that are the wrapped sums of their columns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/digits.h"
#include "fuzz_common.h"
#include "report/report.h"
#include "scan/scan.h"

namespace {

using namespace mirstat;
using namespace mirstat::fuzz;

// The lines of the input read in blocks of `blockSize`, and the tables of
// those lines scanned one by one. In blocks of under eight bytes every line
// that can record anything spans blocks, and scanLog hands such a line to
// the scanner as scanLine does (without marks), so one read checks both.
struct LinesAndTables {
  std::vector<std::string> lines;
  std::string tables;
};

LinesAndTables linesOf(std::string_view bytes, size_t blockSize) {
  LogReader reader;
  openSource(reader, bytes, blockSize);
  LinesAndTables read;
  EchoTable echoes;
  NodeTable nodes;
  std::string_view line;
  while (nextLine(reader, &line)) {
    check(!line.empty() && line.size() <= kMaxLineLength, "a line is never empty nor over the limit");
    read.lines.emplace_back(line);
    scanLine(echoes, nodes, line);
  }
  read.tables = dump(echoes, nodes);
  return read;
}

std::string tablesOf(std::string_view bytes, size_t blockSize) {
  EchoTable echoes;
  NodeTable nodes;
  LogReader reader;
  openSource(reader, bytes, blockSize);
  check(scanLog(echoes, nodes, reader), "an open log scans");
  return dump(echoes, nodes);
}

std::string field(int64_t value, int64_t width) {
  std::string text = groupDigits(value);
  int64_t pad = width - static_cast<int64_t>(text.size());
  return (pad > 0 ? std::string(static_cast<size_t>(pad), ' ') : std::string()) + text;
}

std::string row(std::string_view key, int64_t a, int64_t b) {
  return std::string(key) + field(a, 45 - static_cast<int64_t>(key.size())) + field(b, 20) + "\n";
}

// The report as it must read for these tables, built independently.
std::string expectedReport(EchoTable& echoes, NodeTable& nodes) {
#ifdef MIRSTAT_UTF8_RULE
  std::string rule;
  for (int i = 0; i < 65; ++i) rule += "\xE2\x94\x80";
  rule += "\n";
#else
  const std::string rule = std::string(65, '\xC4') + "\n";
#endif
  std::string text = " Echo                                    Size                Msgs\n" + rule;
  uint64_t size = 0, msgs = 0, sent = 0, received = 0;
  const EchoStat* previousEcho = nullptr;
  walk(echoes, [&](const EchoStat& r) {
    check(r.prev == previousEcho, "echo links");
    check(previousEcho == nullptr || compareNames(previousEcho->name, r.name) <= 0,
          "echo rows in name order");
    previousEcho = &r;
    if (r.msgs == 0) return;
    size += static_cast<uint64_t>(r.size);
    msgs += static_cast<uint64_t>(r.msgs);
    text += row(r.name, r.size, r.msgs);
  });
  text += rule + row(" Total:", static_cast<int64_t>(size), static_cast<int64_t>(msgs));
  text += "\n Node                                    Sent                Recd\n" + rule;
  const NodeStat* previousNode = nullptr;
  walk(nodes, [&](const NodeStat& r) {
    check(r.prev == previousNode, "node links");
    check(previousNode == nullptr || !addressGreater(previousNode->address, r.address), "node rows in order");
    previousNode = &r;
    sent += static_cast<uint64_t>(r.sent);
    received += static_cast<uint64_t>(r.received);
    text += row(r.addressText, r.sent, r.received);
  });
  text += rule + row(" Total:", static_cast<int64_t>(sent), static_cast<int64_t>(received));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  EchoTable echoes;
  NodeTable nodes;
  LogReader reader;
  openSource(reader, input, kDefaultBlockSize);
  ScanCounts counts;
  check(scanLog(echoes, nodes, reader, &counts), "an open log scans");
  std::string report;
  OutStream out;
  out.memory = &report;
  writeReport(echoes, nodes, out);
  check(out.pending.empty(), "the report is flushed");
  check(report == expectedReport(echoes, nodes), "report rows and totals");
  const std::string tables = dump(echoes, nodes);

  const LinesAndTables whole = linesOf(input, kDefaultBlockSize);
  check(whole.tables == tables, "the lines one by one give scanLog's tables");
  for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
    const LinesAndTables read = linesOf(input, blockSize);
    check(read.lines == whole.lines, "lines do not depend on the block size");
    check(read.tables == tables, "tables do not depend on the block size");
  }

  std::string crlf;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\n' && (i == 0 || input[i - 1] != '\r')) crlf.push_back('\r');
    crlf.push_back(input[i]);
  }
  check(tablesOf(crlf, 7) == tables, "CR LF line ends change nothing");
  if (input.empty() || input.back() != '\x1A') {
    check(tablesOf(input + '\x1A', 3) == tables, "a final Ctrl-Z changes nothing");
  }
  return 0;
}
