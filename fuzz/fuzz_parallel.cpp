// libFuzzer target: the scan on several workers against one pass. The input
// is written to a regular file in memory and scanned on 1 to 4 workers in
// pieces of 1 to 256 bytes, keys folded after 1 to 8 of them, pieces handed
// out in a shuffled order, the merged keys ordered and their records made
// on several threads, all taken from the input's own bytes; checks:
//   - the tables and the counts are those of one pass;
//   - with stamps (a few, from a prefix of the leading field whose length
//     the input picks too, and leading fields that end after their first
//     blank, as a date pattern's may), the tables and counts are the same on
//     the workers as in one pass, and those of a scan without stamps where
//     the fields are the usual ones; every (stamp, key) sum is the same on
//     the workers as in one pass.
// The workers run on threads kept for the whole campaign: AddressSanitizer
// keeps a record of every thread that ended, and new threads for every
// input grew its memory by megabytes a thousand inputs.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
  bool fieldToBlank;
};

Parameters parametersOf(std::string_view bytes) {
  uint64_t mix = bytes.size();
  for (char c : bytes) mix = mix * 131 + static_cast<unsigned char>(c);
  return Parameters{1 + mix % 4,         1 + (mix >> 2) % 256, 1 + (mix >> 10) % 8,
                    mix >> 13,           1 + (mix >> 20) % 64, 1 + (mix >> 26) % kLeadingFieldLength,
                    1 + (mix >> 31) % 4, (mix >> 33) % 2 == 0};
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

// A leading field that ends after its first blank, as a date pattern's may
// end before or after the usual 20 bytes.
size_t fieldToBlank(const void*, std::string_view line) {
  const size_t blank = line.substr(0, kMaxLeadingFieldLength).find(' ');
  return blank == std::string_view::npos ? kLeadingFieldLength : blank + 1;
}

// Threads that wait for the scans' work, as many as a scan asks for at once
// (each runs one of a batch's copies), started once and kept.
struct ThreadPool {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> threads;
  uint64_t batch = 0;  // the current batch's number
  size_t untaken = 0;  // its copies that no thread has taken yet
  size_t running = 0;  // and those taken, not yet returned
  void (*run)(void*) = nullptr;
  void* argument = nullptr;

  void serve() {
    uint64_t served = 0;
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      wake.wait(held, [&] { return untaken > 0 && batch != served; });
      served = batch;
      --untaken;
      ++running;
      held.unlock();
      run(argument);
      held.lock();
      if (--running == 0 && untaken == 0) done.notify_all();
    }
  }
};

size_t runOnPool(void* context, size_t count, void (*run)(void*), void* argument) {
  ThreadPool& pool = *static_cast<ThreadPool*>(context);
  std::unique_lock<std::mutex> held(pool.lock);
  while (pool.threads.size() < count) pool.threads.emplace_back([&pool] { pool.serve(); });
  ++pool.batch;
  pool.untaken = count;
  pool.run = run;
  pool.argument = argument;
  pool.wake.notify_all();
  pool.done.wait(held, [&] { return pool.untaken == 0 && pool.running == 0; });
  return count;
}

// Never destroyed: its threads wait for work until the process ends.
ThreadPool& pool() {
  static ThreadPool* const kept = new ThreadPool;
  return *kept;
}

struct Scanned {
  std::string tables;
  std::string stamps;
  ScanCounts counts;
  uint32_t newest = 0;       // the newest stamp that the scan kept
  uint32_t newestEntry = 0;  // the largest stamp of the sums' entries
};

// Without stamps, with the stamped sums (and the newest stamp beside
// them), or with the newest stamp alone.
enum class Stamps { kNone, kSums, kNewest };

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

// Scans the input on workers (onWorkers) or in one pass, with `stamps`.
Scanned scan(std::string_view bytes, const Parameters& p, bool onWorkers, Stamps stamps) {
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
    options.runThreads = &runOnPool;
    options.threadsContext = &pool();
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
  if (p.fieldToBlank) stamping.fieldLength = &fieldToBlank;
  Scanned scanned;
  if (stamps == Stamps::kSums) {
    stamping.echoes = &echoStamps;
    stamping.nodes = &nodeStamps;
  }
  stamping.newestStamp = &scanned.newest;
  if (stamps != Stamps::kNone) options.stamping = &stamping;
  LogReader reader;
  initReader(reader, fd, p.blockSize);
  check(scanLogWith(echoes, nodes, reader, options, &scanned.counts), "an open log scans");
  ::close(fd);
  scanned.tables = dump(echoes, nodes);
  for (const auto& entry : echoStamps.entries)
    scanned.newestEntry = std::max(scanned.newestEntry, entry.stamp);
  for (const auto& entry : nodeStamps.entries)
    scanned.newestEntry = std::max(scanned.newestEntry, entry.stamp);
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

  const Scanned onePass = scan(input, parameters, false, Stamps::kNone);
  const Scanned onWorkers = scan(input, parameters, true, Stamps::kNone);
  check(onWorkers.tables == onePass.tables, "tables do not depend on the workers");
  check(sameCounts(onWorkers.counts, onePass.counts), "counts do not depend on the workers");

  const Scanned stampedPass = scan(input, parameters, false, Stamps::kSums);
  const Scanned stampedWorkers = scan(input, parameters, true, Stamps::kSums);
  // Bodies read from elsewhere make other tables, the same on the workers.
  if (!parameters.fieldToBlank)
    check(stampedPass.tables == onePass.tables, "stamps do not change the tables");
  check(stampedWorkers.tables == stampedPass.tables, "stamped tables do not depend on the workers");
  check(sameCounts(stampedWorkers.counts, stampedPass.counts), "stamped counts do not depend on the workers");
  check(stampedWorkers.stamps == stampedPass.stamps, "stamped sums do not depend on the workers");
  check(stampedPass.newest == stampedPass.newestEntry, "the newest stamp is the sums' newest");
  check(stampedWorkers.newest == stampedPass.newest, "the newest stamp does not depend on the workers");

  // The newest stamp alone: the stamped scan's tables, counts and newest.
  for (const bool workers : {false, true}) {
    const Scanned newestOnly = scan(input, parameters, workers, Stamps::kNewest);
    check(newestOnly.tables == stampedPass.tables, "the newest stamp alone leaves the stamped tables");
    check(sameCounts(newestOnly.counts, stampedPass.counts), "the newest stamp alone counts as stamps do");
    check(newestOnly.stamps.empty(), "the newest stamp alone keeps no sums");
    check(newestOnly.newest == stampedPass.newest, "the newest stamp alone is the sums' newest");
  }
  return 0;
}
