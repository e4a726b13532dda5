// libFuzzer target: the scan on several workers against one pass. The input
// is written to a regular file in memory and scanned on 1 to 4 workers in
// pieces of 1 to 256 bytes, keys folded after 1 to 8 of them, pieces handed
// out in a shuffled order, the merged keys ordered and their records made
// on several threads, all taken from the input's own bytes; checks:
//   - the tables and the counts are those of one pass;
//   - with stamps (a few, from a prefix of the leading field whose length
//     the input picks too), the tables are those of a scan without them, and
//     every (stamp, key) sum is the same on the workers as in one pass.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "scan/scan.h"

namespace {

using namespace mirstat;
using namespace mirstat::fuzz;

// The parameters of a run, mixed from the input's bytes.
struct Parameters {
  size_t workers;
  uint64_t pieceSize;
  size_t keyBound;
  uint64_t shuffleSeed;
  size_t blockSize;
  size_t prefixLength;
  size_t fillGrain;
};

Parameters parametersOf(std::string_view bytes) {
  uint64_t mix = bytes.size();
  for (char c : bytes) mix = mix * 131 + static_cast<unsigned char>(c);
  return Parameters{1 + mix % 4,        1 + (mix >> 2) % 256, 1 + (mix >> 10) % 8,
                    mix >> 13,          1 + (mix >> 20) % 64, 1 + (mix >> 26) % kLeadingFieldLength,
                    1 + (mix >> 31) % 4};
}

// One of four stamps, from the bytes of the leading field's prefix, 0 when
// it starts with a blank: a few stamps, so that keys meet under each.
uint32_t prefixStamp(const void* context, std::string_view field) {
  const size_t length = std::min(*static_cast<const size_t*>(context), field.size());
  if (length == 0 || field[0] == ' ') return 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(field[i]);
  return 1 + sum % 4;
}

struct Scanned {
  std::string tables;
  std::string stamps;
  ScanCounts counts;
};

// Every (stamp, key) entry as text, sorted: the scan keeps them in the
// order it met them, which the workers need not share.
template <typename Record>
void listStamps(const StampedSums<Record>& sums, char kind, std::vector<std::string>* entries) {
  for (const auto& entry : sums.entries) {
    entries->push_back(std::string(1, kind) + std::to_string(entry.stamp) + " " +
                       std::string(keyOf(*entry.record)) + " " + std::to_string(entry.first) + " " +
                       std::to_string(entry.second));
  }
}

// Scans the input on workers (onWorkers) or in one pass, with stamps or
// without.
Scanned scan(std::string_view bytes, const Parameters& p, bool onWorkers, bool stamped) {
  int fd = memfd_create("log", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
  ::lseek(fd, 0, SEEK_SET);
  ScanOptions options;
  if (onWorkers) {
    options.parallelFrom = 0;
    options.workers = p.workers;
    options.pieceSize = p.pieceSize;
    options.keyBound = p.keyBound;
    options.shuffleSeed = p.shuffleSeed;
    options.fillGrain = p.fillGrain;
  } else {
    options.parallelFrom = ~uint64_t{0};
  }
  EchoTable echoes;
  NodeTable nodes;
  EchoStamps echoStamps;
  NodeStamps nodeStamps;
  Stamping stamping;
  stamping.stamp = &prefixStamp;
  stamping.context = &p.prefixLength;
  stamping.prefixLength = p.prefixLength;
  stamping.echoes = &echoStamps;
  stamping.nodes = &nodeStamps;
  if (stamped) options.stamping = &stamping;
  Scanned scanned;
  LogReader reader;
  initReader(reader, fd, p.blockSize);
  check(scanLogWith(echoes, nodes, reader, options, &scanned.counts), "an open log scans");
  ::close(fd);
  scanned.tables = dump(echoes, nodes);
  std::vector<std::string> entries;
  listStamps(echoStamps, 'E', &entries);
  listStamps(nodeStamps, 'N', &entries);
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) scanned.stamps += entry + "\n";
  return scanned;
}

bool sameCounts(const ScanCounts& a, const ScanCounts& b) {
  return a.lines == b.lines && a.recorded == b.recorded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Parameters parameters = parametersOf(input);

  const Scanned onePass = scan(input, parameters, false, false);
  const Scanned onWorkers = scan(input, parameters, true, false);
  check(onWorkers.tables == onePass.tables, "tables do not depend on the workers");
  check(sameCounts(onWorkers.counts, onePass.counts), "counts do not depend on the workers");

  const Scanned stampedPass = scan(input, parameters, false, true);
  const Scanned stampedWorkers = scan(input, parameters, true, true);
  check(stampedPass.tables == onePass.tables, "stamps do not change the tables");
  check(stampedWorkers.tables == onePass.tables, "stamps do not change the workers' tables");
  check(sameCounts(stampedWorkers.counts, onePass.counts), "stamps do not change the counts");
  check(stampedWorkers.stamps == stampedPass.stamps, "stamped sums do not depend on the workers");
  return 0;
}
