// libFuzzer target: arbitrary bytes through the real path, the block
// reader, scanLog and writeReport into memory, with checks that catch wrong
// results and not only crashes:
//   - every read-block size gives the same lines and the same tables, so a
//     CR LF, marker, tag or address split across blocks is handled alike;
//   - bare LFs written as CR LF, and a final Ctrl-Z added, change nothing;
//   - the scan on several workers, with pieces of a size and a worker key
//     bound taken from the input, gives the tables and counts of one pass;
//   - the rows stand in their table's order, and the report is exactly the
//     tables' rows with totals that are the wrapped sums of their columns.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "scan/scan.h"

namespace {

using namespace mirstat;

std::string_view source;
size_t sourceOffset = 0;

ssize_t readSource(void*, void* buffer, size_t count) {
  size_t n = std::min(count, source.size() - sourceOffset);
  std::memcpy(buffer, source.data() + sourceOffset, n);
  sourceOffset += n;
  return static_cast<ssize_t>(n);
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

void openSource(LogReader& reader, std::string_view bytes, size_t blockSize) {
  source = bytes;
  sourceOffset = 0;
  initReaderFrom(reader, &readSource, nullptr, blockSize);
}

std::vector<std::string> linesOf(std::string_view bytes, size_t blockSize) {
  LogReader reader;
  openSource(reader, bytes, blockSize);
  std::vector<std::string> lines;
  std::string_view line;
  while (nextLine(reader, &line)) {
    check(!line.empty() && line.size() <= kMaxLineLength, "a line is never empty nor over the limit");
    lines.emplace_back(line);
  }
  return lines;
}

std::string dump(EchoTable& echoes, NodeTable& nodes) {
  std::string text;
  walk(echoes, [&](const EchoStat& r) {
    text += "E" + std::to_string(r.name.size()) + ":" + r.name + " " + std::to_string(r.msgs) + " " +
            std::to_string(r.size) + "\n";
  });
  walk(nodes, [&](const NodeStat& r) {
    text += "N" + std::to_string(r.addressText.size()) + ":" + r.addressText + " " +
            std::to_string(r.received) + " " + std::to_string(r.sent) + "\n";
  });
  return text;
}

std::string tablesOf(std::string_view bytes, size_t blockSize) {
  EchoTable echoes;
  NodeTable nodes;
  LogReader reader;
  openSource(reader, bytes, blockSize);
  check(scanLog(echoes, nodes, reader), "an open log scans");
  return dump(echoes, nodes);
}

// The input as a regular file, scanned on 1 to 4 workers in pieces of 1 to
// 256 bytes, with keys folded after 1 to 8 of them, pieces handed out in a
// shuffled order; the parameters come from the input's own bytes.
std::string tablesOnWorkers(std::string_view bytes, ScanCounts* counts) {
  int fd = memfd_create("log", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
  ::lseek(fd, 0, SEEK_SET);
  uint64_t mix = bytes.size();
  for (char c : bytes) mix = mix * 131 + static_cast<unsigned char>(c);
  ScanOptions options;
  options.parallelFrom = 0;
  options.workers = 1 + mix % 4;
  options.pieceSize = 1 + (mix >> 2) % 256;
  options.keyBound = 1 + (mix >> 10) % 8;
  options.shuffleSeed = mix >> 13;
  EchoTable echoes;
  NodeTable nodes;
  LogReader reader;
  initReader(reader, fd, 1 + (mix >> 20) % 64);
  check(scanLogWith(echoes, nodes, reader, options, counts), "an open log scans");
  ::close(fd);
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

  ScanCounts onWorkers;
  check(tablesOnWorkers(input, &onWorkers) == tables, "tables do not depend on the workers");
  check(onWorkers.lines == counts.lines && onWorkers.recorded == counts.recorded,
        "counts do not depend on the workers");

  const std::vector<std::string> lines = linesOf(input, kDefaultBlockSize);
  for (size_t blockSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
    check(linesOf(input, blockSize) == lines, "lines do not depend on the block size");
    check(tablesOf(input, blockSize) == tables, "tables do not depend on the block size");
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
