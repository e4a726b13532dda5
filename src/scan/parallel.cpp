#include "scan/parallel.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/line.h"
#include "scan/merge.h"
#include "scan/ranges.h"
#include "scan/tally_map.h"
#include "scan/threads.h"

namespace mirstat {

namespace {

// A worker's key bound also bounds the bytes of its keys, this many per key.
constexpr size_t kKeyBytesPerKey = 64;

// What every worker shares: what it reads, and where the results meet.
struct Job {
  const ScanOptions* options;
  FileReads file;
  size_t blockSize;
  const EchoTable* echoes;
  const NodeTable* nodes;
  WorkerThreads threads;
  std::atomic<size_t> next{0};  // the next range to take, in the shuffled order
  std::unique_ptr<TallyShard[]> shards;
};

// A range as a reader's source: its bytes and then the end of the input. A
// read error, or the file's end before the range's, marks the range failed.
struct RangeSource {
  const Job* job;
  uint64_t offset;
  uint64_t end;
  bool failed;
};

ssize_t readRange(void* context, void* buffer, size_t count) {
  RangeSource& range = *static_cast<RangeSource*>(context);
  if (range.offset >= range.end) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(count, range.end - range.offset));
  ssize_t n = readAt(range.job->file, buffer, want, range.offset);
  if (n <= 0) {
    range.failed = true;
    return 0;
  }
  range.offset += static_cast<uint64_t>(n);
  return n;
}

// A worker's own tallies, folded into the shards when they hold too much
// and when its ranges are done. Aligned to a cache line, so that the
// workers' states, side by side in one vector, share no line.
struct alignas(64) Worker {
  TallyMap echoes;
  TallyMap nodes;
  ScanCounts met;
  NewestTimes newest;        // with Stamping::newest
  HourTotals hours;          // with Stamping::hours
  uint32_t newestStamp = 0;  // of its recorded lines, with Stamping::newestStamp
};

void foldInto(Job& job, TallyMap& local, TallyMap TallyShard::*part, size_t rotation) {
  if (local.size() == 0) return;
  std::vector<const TallyMap::Entry*> entries;
  entries.reserve(local.size());
  local.forEach([&entries](const TallyMap::Entry& entry) { entries.push_back(&entry); });
  // The entries grouped by shard, each shard then locked once.
  std::vector<size_t> starts(kTallyShards + 1, 0);
  for (const TallyMap::Entry* entry : entries) ++starts[shardOf(entry->hash) + 1];
  for (size_t s = 0; s < kTallyShards; ++s) starts[s + 1] += starts[s];
  std::vector<size_t> order(entries.size());
  std::vector<size_t> fill(starts.begin(), starts.end() - 1);
  for (size_t i = 0; i < entries.size(); ++i) order[fill[shardOf(entries[i]->hash)]++] = i;
  for (size_t n = 0; n < kTallyShards; ++n) {
    size_t s = (n + rotation) % kTallyShards;
    if (starts[s] == starts[s + 1]) continue;
    TallyShard& shard = job.shards[s];
    std::lock_guard<std::mutex> hold(shard.lock);
    for (size_t k = starts[s]; k < starts[s + 1]; ++k) {
      const TallyMap::Entry& entry = *entries[order[k]];
      (shard.*part).add(entry.keyText(), entry.stamp, entry.hash, entry.tally);
    }
  }
  local.clear();
}

void fold(Job& job, Worker& worker, size_t rotation) {
  foldInto(job, worker.echoes, &TallyShard::echoes, rotation);
  foldInto(job, worker.nodes, &TallyShard::nodes, rotation);
}

void scanRanges(Job& job, const std::vector<ScanRange>& ranges, const std::vector<size_t>& order,
                Worker& worker, size_t rotation) {
  const size_t keyBound = std::max<size_t>(job.options->keyBound, 1);
  const size_t byteBound = keyBound * kKeyBytesPerKey;
  LogReader reader;
  std::string_view line;
  LineTraffic traffic;
  ScanCounts met;
  LastLineStamp lastStamp(job.options->stamping);
  if (lastStamp.newest != nullptr) lastStamp.newest = &worker.newest;
  if (lastStamp.hours != nullptr) lastStamp.hours = &worker.hours;
  // Without the stamped sums, a key's tallies take no stamp: the stamps
  // only give the newest.
  const bool sums = keepsStampedSums(lastStamp.stamping);
  uint32_t newest = 0;
  while (!job.threads.failed) {
    size_t next = job.next++;
    if (next >= order.size()) break;
    const ScanRange& range = ranges[order[next]];
    RangeSource source{&job, range.begin, range.end, false};
    initReaderFrom(reader, &readRange, &source, job.blockSize);
    reader.dropLeadingNuls = job.options->dropLeadingNuls;
    while (nextLine(reader, &line)) {
      ++met.lines;
      if (!readTraffic(line, leadingFieldLength(lastStamp.stamping, line), reader.lineMarks, &traffic))
        continue;
      ++met.recorded;
      Tally tally{range.begin + reader.lineOffset, static_cast<uint64_t>(traffic.first),
                  static_cast<uint64_t>(traffic.second)};
      const uint32_t stamp = lastStamp.stamping != nullptr ? stampOf(lastStamp, line) : 0;
      if (lastStamp.notesTimes)
        noteTime(lastStamp, stamp, line, leadingFieldLength(lastStamp.stamping, line), traffic);
      newest = std::max(newest, stamp);
      const uint32_t tallied = sums ? stamp : 0;
      if (traffic.isEcho) {
        worker.echoes.add(traffic.key, tallied, tallyHash(*job.echoes, traffic.key, tallied), tally);
      } else {
        worker.nodes.add(traffic.key, tallied, tallyHash(*job.nodes, traffic.key, tallied), tally);
      }
      if (worker.echoes.size() + worker.nodes.size() >= keyBound ||
          worker.echoes.keyBytes() + worker.nodes.keyBytes() >= byteBound) {
        fold(job, worker, rotation);
      }
    }
    if (source.failed) job.threads.failed = true;
    // A range holds a day or two of a log: with stamps, its tallies rarely
    // meet again in the next range, and folding them now keeps the
    // worker's map as small as the keys of a day.
    if (sums) fold(job, worker, rotation);
  }
  fold(job, worker, rotation);
  if (lastStamp.notesTimes) settleTimes(lastStamp);
  worker.met = met;
  worker.newestStamp = newest;
}

// glibc grows each thread's malloc heap 128 KiB at a time, and every step
// takes the process's memory-map lock for writing, stalling the page faults
// of every other thread: workers that make a million records between them
// spent a third of their time there. While the workers run, the heaps grow
// in steps of 16 MiB; pages that a step reserves count only once they are
// used. glibc's default comes back with the scan's end, so that the rest of
// the run, a one pass after the workers gave up included, reserves no more
// than it needs.
struct LargeHeapSteps {
  static void setStep(int bytes) {
#if defined(__GLIBC__) && defined(M_TOP_PAD)
    mallopt(M_TOP_PAD, bytes);
#else
    (void)bytes;
#endif
  }
  LargeHeapSteps() { setStep(16 << 20); }
  ~LargeHeapSteps() { setStep(128 << 10); }
  LargeHeapSteps(const LargeHeapSteps&) = delete;
  LargeHeapSteps& operator=(const LargeHeapSteps&) = delete;
};

// Enough ranges that a slow core does not hold the run up, none so small
// that its set-up counts.
constexpr uint64_t kMinRangeSize = uint64_t{1} << 20;
constexpr uint64_t kRangesPerWorker = 8;
constexpr size_t kMaxWorkers = 256;

uint64_t splitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// What the workers gathered, ready to be merged: each table's keys, and the
// lines met.
struct Gathered {
  MergedTallies merged;
  ScanCounts met;
  NewestTimes newest;
  HourTotals hours;
  uint32_t newestStamp = 0;
};

// The parallel part up to the merge; false when it did not happen or
// failed, with the descriptor where it was.
bool scanPart(const EchoTable& echoes, const NodeTable& nodes, const LogReader& log,
              const ScanOptions& options, Job& job, Gathered& gathered, ParallelStats& stats) {
  if (log.fd < 0 || !readerUntouched(log)) return false;
  struct stat info;
  if (::fstat(log.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  off_t here = ::lseek(log.fd, 0, SEEK_CUR);
  if (here < 0 || info.st_size <= here) return false;
  const uint64_t start = static_cast<uint64_t>(here);
  uint64_t size = static_cast<uint64_t>(info.st_size);
  if (options.fileEnd != 0) size = std::min(size, options.fileEnd);
  if (size <= start || size - start < options.parallelFrom || memoryLimited()) return false;
  size_t workers = options.workers;
  if (workers == 0) {
    workers = availableCpus();
    if (workers < 2) return false;
  }
  workers = std::min(workers, kMaxWorkers);

  LargeHeapSteps heapSteps;
  WorkerScope scope;  // from here on, running out of memory gives up
  job.options = &options;
  job.threads.startsLeft = options.threadStarts;
  job.threads.runThreads = options.runThreads;
  job.threads.threadsContext = options.threadsContext;
  job.file = FileReads{log.fd, options.pread, options.preadContext};
  job.blockSize = log.blockSize;
  job.echoes = &echoes;
  job.nodes = &nodes;

  uint64_t rangeSize = options.pieceSize;
  if (rangeSize == 0) {
    rangeSize = std::max(kMinRangeSize, (size - start) / (workers * kRangesPerWorker) + 1);
  }
  std::vector<ScanRange> ranges;
  uint64_t end = start;
  if (!cutRanges(job.threads, job.file, start, size, rangeSize, workers, &ranges, &end)) return false;
  if (ranges.empty()) return false;  // no line feed: one pass reads it all

  std::vector<size_t> order(ranges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (options.shuffleSeed != 0) {
    uint64_t state = options.shuffleSeed;
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[splitMix(&state) % i]);
  }
  job.shards.reset(new TallyShard[kTallyShards]);
  std::vector<Worker> perWorker(std::min(workers, ranges.size()));
  std::atomic<size_t> nextWorker{0};
  const size_t started = runOnThreads(job.threads, perWorker.size(), [&] {
    size_t index = nextWorker++;
    scanRanges(job, ranges, order, perWorker[index], index);
  });
  stats.pieces = ranges.size();
  if (started == 0 || job.threads.failed) return false;

  for (const Worker& worker : perWorker) {
    gathered.met.lines += worker.met.lines;
    gathered.met.recorded += worker.met.recorded;
    mergeNewestTimes(gathered.newest, worker.newest);
    mergeHourTotals(gathered.hours, worker.hours);
    gathered.newestStamp = std::max(gathered.newestStamp, worker.newestStamp);
  }
  perWorker = std::vector<Worker>();
  const size_t grain = options.fillGrain != 0 ? options.fillGrain : kFillGrain;
  if (!mergeShards(job.threads, job.shards.get(), echoes, nodes, workers, grain,
                   keepsStampedSums(options.stamping), &gathered.merged)) {
    return false;
  }
  job.shards.reset();  // the records hold their own keys now
  return ::lseek(log.fd, static_cast<off_t>(end), SEEK_SET) >= 0;
}

}  // namespace

bool scanInParallel(EchoTable& echoes, NodeTable& nodes, LogReader& log, const ScanOptions& options,
                    ScanCounts* met) {
  ParallelStats stats;
  Job job;
  Gathered gathered;
  bool scanned = false;
  try {
    scanned = scanPart(echoes, nodes, log, options, job, gathered, stats);
  } catch (const std::bad_alloc&) {
    scanned = false;
  }
  stats.threads = job.threads.started;
  stats.gaveUp = stats.threads > 0 && !scanned && (job.threads.failed || stats.pieces > 0);
  if (options.stats != nullptr) *options.stats = stats;
  if (!scanned) return false;

  // Linking the records in runs on this thread, and running out of memory
  // here ends the run as it does in one pass.
  const Stamping* stamping = options.stamping;
  handOver(gathered.merged, echoes, nodes, keepsStampedSums(stamping) ? stamping : nullptr);
  if (stamping != nullptr && stamping->newest != nullptr)
    mergeNewestTimes(*stamping->newest, gathered.newest);
  if (stamping != nullptr && stamping->hours != nullptr) mergeHourTotals(*stamping->hours, gathered.hours);
  if (stamping != nullptr && stamping->newestStamp != nullptr)
    *stamping->newestStamp = std::max(*stamping->newestStamp, gathered.newestStamp);
  met->lines += gathered.met.lines;
  met->recorded += gathered.met.recorded;
  return true;
}

}  // namespace mirstat
