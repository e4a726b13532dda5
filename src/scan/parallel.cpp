#include "scan/parallel.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "scan/line.h"
#include "tables/stamped.h"

namespace mirstat {

namespace {

thread_local bool tInScanWorker = false;

// Marks the current thread as a worker for the life of the scope.
struct WorkerScope {
  WorkerScope() { tInScanWorker = true; }
  ~WorkerScope() { tInScanWorker = false; }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};

// The workers' tallies hash their keys as the table they end up in does,
// mixed with the line's stamp; without stamps (0) the hash is the table's.
template <typename Table>
uint64_t hashFor(const Table& table, std::string_view key, uint32_t stamp) {
  return hashKey(key, table.seed) ^ (uint64_t{stamp} * 0x9E3779B97F4A7C15ull);
}

// One key's tally: wrapping sums of both counters and the offset of the line
// where the key was first met.
struct Tally {
  uint64_t firstOffset = 0;
  uint64_t first = 0;
  uint64_t second = 0;
};

// Keys with their tallies: an open-addressing hash whose slots hold the
// tallies and, for the usual short keys, the key itself, so that a lookup
// touches one cache line; longer keys are copied into chunks that live as
// long as the map. Every operation that allocates does so before it changes
// the map, so that running out of memory leaves it as it was.
class TallyMap {
 public:
  static constexpr size_t kInlineKey = 16;

  // A free slot's length; keys are far shorter.
  static constexpr uint32_t kFree = UINT32_MAX;

  // Keyed by the key and the line's stamp (0 when the scan keeps none).
  struct alignas(64) Entry {
    uint64_t hash;
    Tally tally;
    uint32_t length;
    uint32_t stamp;
    char shortKey[kInlineKey];
    const char* longKey;
    bool used() const { return length != kFree; }
    std::string_view keyText() const {
      return std::string_view(length <= kInlineKey ? shortKey : longKey, length);
    }
  };
  static_assert(sizeof(Entry) == 64, "a tally slot fills one cache line");

  // Adds the sums to the tally of (key, stamp) and keeps the smaller first
  // offset; a key met for the first time is copied. `hash` covers both.
  void add(std::string_view key, uint32_t stamp, uint64_t hash, const Tally& tally) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = hash & mask_;
    for (; slots_[i].used(); i = (i + 1) & mask_) {
      Entry& entry = slots_[i];
      if (entry.hash == hash && entry.stamp == stamp && sameKey(entry.keyText(), key)) {
        entry.tally.firstOffset = std::min(entry.tally.firstOffset, tally.firstOffset);
        entry.tally.first += tally.first;
        entry.tally.second += tally.second;
        return;
      }
    }
    const char* longKey = key.size() > kInlineKey ? copyKey(key) : nullptr;
    Entry& entry = slots_[i];
    entry.hash = hash;
    entry.tally = tally;
    entry.length = static_cast<uint32_t>(key.size());
    entry.stamp = stamp;
    entry.longKey = longKey;
    if (longKey == nullptr && !key.empty()) std::memcpy(entry.shortKey, key.data(), key.size());
    keyBytes_ += key.size();
    ++count_;
  }

  size_t size() const { return count_; }
  size_t keyBytes() const { return keyBytes_; }

  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Entry& entry : slots_) {
      if (entry.used()) visit(entry);
    }
  }

  void clear() {
    for (Entry& entry : slots_) entry.length = kFree;
    chunks_.clear();
    chunkLeft_ = 0;
    keyBytes_ = 0;
    count_ = 0;
  }

 private:
  static constexpr size_t kChunkSize = size_t{64} << 10;

  void grow() {
    std::vector<Entry> slots(slots_.empty() ? 64 : slots_.size() * 2);
    for (Entry& entry : slots) entry.length = kFree;
    size_t mask = slots.size() - 1;
    for (const Entry& entry : slots_) {
      if (!entry.used()) continue;
      size_t i = entry.hash & mask;
      while (slots[i].used()) i = (i + 1) & mask;
      slots[i] = entry;
    }
    slots_.swap(slots);
    mask_ = mask;
  }

  // A key longer than a slot holds: key.size() > kInlineKey.
  const char* copyKey(std::string_view key) {
    if (key.size() > chunkLeft_) {
      size_t size = std::max(kChunkSize, key.size());
      chunks_.reserve(chunks_.size() + 1);
      chunks_.emplace_back(new char[size]);
      chunkNext_ = chunks_.back().get();
      chunkLeft_ = size;
    }
    char* copy = chunkNext_;
    std::memcpy(copy, key.data(), key.size());
    chunkNext_ += key.size();
    chunkLeft_ -= key.size();
    return copy;
  }

  std::vector<Entry> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* chunkNext_ = nullptr;
  size_t chunkLeft_ = 0;
  size_t keyBytes_ = 0;
};

// The tallies that the workers fold theirs into, split by the keys' hashes
// so that workers folding at the same time seldom wait for each other (and,
// a cache line each, do not slow each other down by their locks).
constexpr size_t kShards = 64;
constexpr int kShardShift = 58;  // the hash's top six bits pick the shard

struct alignas(64) Shard {
  std::mutex lock;
  TallyMap echoes;
  TallyMap nodes;
};

// A worker's key bound also bounds the bytes of its keys, this many per key.
constexpr size_t kKeyBytesPerKey = 64;

// A piece of the log, cut just after line feeds: [begin, end).
struct Piece {
  uint64_t begin;
  uint64_t end;
};

// What every worker shares: what it reads, and where the results meet.
struct Job {
  const ScanOptions* options;
  int fd;
  size_t blockSize;
  const EchoTable* echoes;
  const NodeTable* nodes;
  std::atomic<bool> failed{false};
  std::atomic<size_t> next{0};
  std::unique_ptr<Shard[]> shards;
};

// pread(2) through the options, retrying interruptions. -1 on an error, 0
// at the end of the file.
ssize_t readAt(const Job& job, void* buffer, size_t count, uint64_t offset) {
  for (;;) {
    ssize_t n = job.options->pread != nullptr ? job.options->pread(job.options->preadContext, job.fd, buffer,
                                                                   count, static_cast<off_t>(offset))
                                              : ::pread(job.fd, buffer, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// A piece as a reader's source: its bytes and then the end of the input. A
// read error, or the file's end before the piece's, marks the piece failed.
struct PieceSource {
  const Job* job;
  uint64_t offset;
  uint64_t end;
  bool failed;
};

ssize_t readPiece(void* context, void* buffer, size_t count) {
  PieceSource& piece = *static_cast<PieceSource*>(context);
  if (piece.offset >= piece.end) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(count, piece.end - piece.offset));
  ssize_t n = readAt(*piece.job, buffer, want, piece.offset);
  if (n <= 0) {
    piece.failed = true;
    return 0;
  }
  piece.offset += static_cast<uint64_t>(n);
  return n;
}

// Nominal boundaries lie every pieceSize bytes; window k runs from boundary
// k to boundary k + 1 (the last one to the size), and the search finds the
// first and the last line feed in it.
constexpr uint64_t kNoLineFeed = ~uint64_t{0};
constexpr size_t kSearchChunk = size_t{16} << 10;

struct Window {
  uint64_t begin;
  uint64_t end;
  uint64_t firstLineFeed = kNoLineFeed;
  uint64_t lastLineFeed = kNoLineFeed;
};

// Reads [from, from + count) whole into `buffer`; false on an error or when
// the file ends first.
bool readWhole(const Job& job, char* buffer, size_t count, uint64_t from) {
  while (count > 0) {
    ssize_t n = readAt(job, buffer, count, from);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
    from += static_cast<uint64_t>(n);
  }
  return true;
}

bool searchWindow(const Job& job, Window& window, std::vector<char>& buffer) {
  for (uint64_t at = window.begin; at < window.end;) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(kSearchChunk, window.end - at));
    if (!readWhole(job, buffer.data(), count, at)) return false;
    const void* lf = std::memchr(buffer.data(), '\n', count);
    if (lf != nullptr) {
      window.firstLineFeed = at + static_cast<uint64_t>(static_cast<const char*>(lf) - buffer.data());
      break;
    }
    at += count;
  }
  if (window.firstLineFeed == kNoLineFeed) return true;
  window.lastLineFeed = window.firstLineFeed;
  for (uint64_t to = window.end; to > window.firstLineFeed + 1;) {
    uint64_t from = std::max(window.firstLineFeed + 1, to - std::min<uint64_t>(kSearchChunk, to));
    size_t count = static_cast<size_t>(to - from);
    if (!readWhole(job, buffer.data(), count, from)) return false;
    for (size_t i = count; i > 0; --i) {
      if (buffer[i - 1] == '\n') {
        window.lastLineFeed = from + i - 1;
        return true;
      }
    }
    to = from;
  }
  return true;
}

// Runs work() on up to `count` new threads and waits for them all; returns
// how many could be started. A thread that cannot be started (no memory, a
// limit on threads) leaves the work to the others.
template <typename Work>
size_t runOnThreads(Job& job, size_t count, Work work) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back([&job, &work] {
        WorkerScope scope;
        try {
          work();
        } catch (const std::bad_alloc&) {
          job.failed = true;
        }
      });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  for (std::thread& thread : threads) thread.join();
  return threads.size();
}

// A worker's own tallies, folded into the shards when they hold too much
// and when its pieces are done. Aligned to a cache line, so that the
// workers' states, side by side in one vector, share no line.
struct alignas(64) Worker {
  TallyMap echoes;
  TallyMap nodes;
  ScanCounts met;
};

void foldInto(Job& job, TallyMap& local, TallyMap Shard::*part, size_t rotation) {
  if (local.size() == 0) return;
  std::vector<const TallyMap::Entry*> entries;
  entries.reserve(local.size());
  local.forEach([&entries](const TallyMap::Entry& entry) { entries.push_back(&entry); });
  // The entries grouped by shard, each shard then locked once.
  std::vector<size_t> starts(kShards + 1, 0);
  for (const TallyMap::Entry* entry : entries) ++starts[(entry->hash >> kShardShift) + 1];
  for (size_t s = 0; s < kShards; ++s) starts[s + 1] += starts[s];
  std::vector<size_t> order(entries.size());
  std::vector<size_t> fill(starts.begin(), starts.end() - 1);
  for (size_t i = 0; i < entries.size(); ++i) order[fill[entries[i]->hash >> kShardShift]++] = i;
  for (size_t n = 0; n < kShards; ++n) {
    size_t s = (n + rotation) % kShards;
    if (starts[s] == starts[s + 1]) continue;
    Shard& shard = job.shards[s];
    std::lock_guard<std::mutex> hold(shard.lock);
    for (size_t k = starts[s]; k < starts[s + 1]; ++k) {
      const TallyMap::Entry& entry = *entries[order[k]];
      (shard.*part).add(entry.keyText(), entry.stamp, entry.hash, entry.tally);
    }
  }
  local.clear();
}

void fold(Job& job, Worker& worker, size_t rotation) {
  foldInto(job, worker.echoes, &Shard::echoes, rotation);
  foldInto(job, worker.nodes, &Shard::nodes, rotation);
}

void scanPieces(Job& job, const std::vector<Piece>& pieces, const std::vector<size_t>& order, Worker& worker,
                size_t rotation) {
  const size_t keyBound = std::max<size_t>(job.options->keyBound, 1);
  const size_t byteBound = keyBound * kKeyBytesPerKey;
  LogReader reader;
  std::string_view line;
  LineTraffic traffic;
  ScanCounts met;
  StampCache stamps(job.options->stamping);
  while (!job.failed) {
    size_t next = job.next++;
    if (next >= order.size()) break;
    const Piece& piece = pieces[order[next]];
    PieceSource source{&job, piece.begin, piece.end, false};
    initReaderFrom(reader, &readPiece, &source, job.blockSize);
    while (nextLine(reader, &line)) {
      ++met.lines;
      if (!readTraffic(line, reader.lineMarks, &traffic)) continue;
      ++met.recorded;
      Tally tally{piece.begin + reader.lineOffset, static_cast<uint64_t>(traffic.first),
                  static_cast<uint64_t>(traffic.second)};
      const uint32_t stamp = stamps.stamping != nullptr ? stampOf(stamps, line) : 0;
      if (traffic.isEcho) {
        worker.echoes.add(traffic.key, stamp, hashFor(*job.echoes, traffic.key, stamp), tally);
      } else {
        worker.nodes.add(traffic.key, stamp, hashFor(*job.nodes, traffic.key, stamp), tally);
      }
      if (worker.echoes.size() + worker.nodes.size() >= keyBound ||
          worker.echoes.keyBytes() + worker.nodes.keyBytes() >= byteBound) {
        fold(job, worker, rotation);
      }
    }
    if (source.failed) job.failed = true;
  }
  fold(job, worker, rotation);
  worker.met = met;
}

// Under a limit on the address space or the data segment, one pass only:
// every thread's stack and malloc arena stay reserved after it ends, and a
// log that fits in one pass must not run out of memory for them.
bool memoryLimited() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

size_t availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Enough pieces that a slow core does not hold the run up, none so small
// that its set-up counts.
constexpr uint64_t kMinPieceSize = uint64_t{1} << 20;
constexpr uint64_t kPiecesPerWorker = 8;
constexpr size_t kMaxWorkers = 256;

uint64_t splitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The keys of all shards, in the order they were first met.
std::vector<const TallyMap::Entry*> inFirstOrder(const Job& job, TallyMap Shard::*part) {
  std::vector<const TallyMap::Entry*> entries;
  size_t count = 0;
  for (size_t s = 0; s < kShards; ++s) count += (job.shards[s].*part).size();
  entries.reserve(count);
  for (size_t s = 0; s < kShards; ++s) {
    (job.shards[s].*part).forEach([&entries](const TallyMap::Entry& entry) { entries.push_back(&entry); });
  }
  std::sort(entries.begin(), entries.end(), [](const TallyMap::Entry* a, const TallyMap::Entry* b) {
    return a->tally.firstOffset < b->tally.firstOffset;
  });
  return entries;
}

// What the workers gathered, ready to be merged: the keys of each table in
// the order they were first met (pointing into the job's shards) and the
// lines met.
struct Gathered {
  std::vector<const TallyMap::Entry*> echoes;
  std::vector<const TallyMap::Entry*> nodes;
  ScanCounts met;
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

  WorkerScope scope;  // from here on, running out of memory gives up
  job.options = &options;
  job.fd = log.fd;
  job.blockSize = log.blockSize;
  job.echoes = &echoes;
  job.nodes = &nodes;

  uint64_t pieceSize = options.pieceSize;
  if (pieceSize == 0) {
    pieceSize = std::max(kMinPieceSize, (size - start) / (workers * kPiecesPerWorker) + 1);
  }
  std::vector<Window> windows;
  for (uint64_t at = start; at < size; at += std::min(pieceSize, size - at)) {
    windows.push_back(Window{at, at + std::min(pieceSize, size - at)});
  }

  // The cut points: after the first line feed of every window but the
  // first; the part ends after the last line feed of all.
  size_t started = runOnThreads(job, std::min(workers, windows.size()), [&job, &windows] {
    std::vector<char> buffer(kSearchChunk);
    while (!job.failed) {
      size_t k = job.next++;
      if (k >= windows.size()) break;
      if (!searchWindow(job, windows[k], buffer)) job.failed = true;
    }
  });
  stats.threads += started;
  if (started == 0 || job.failed) return false;
  std::vector<Piece> pieces;
  uint64_t end = start;
  uint64_t cut = start;
  for (size_t k = 0; k < windows.size(); ++k) {
    if (windows[k].firstLineFeed == kNoLineFeed) continue;
    if (k > 0) {
      pieces.push_back(Piece{cut, windows[k].firstLineFeed + 1});
      cut = windows[k].firstLineFeed + 1;
    }
    end = windows[k].lastLineFeed + 1;
  }
  if (end > cut) pieces.push_back(Piece{cut, end});
  if (pieces.empty()) return false;  // no line feed: one pass reads it all
  windows = std::vector<Window>();

  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (options.shuffleSeed != 0) {
    uint64_t state = options.shuffleSeed;
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[splitMix(&state) % i]);
  }
  job.shards.reset(new Shard[kShards]);
  job.next = 0;
  std::vector<Worker> perWorker(std::min(workers, pieces.size()));
  std::atomic<size_t> nextWorker{0};
  started = runOnThreads(job, perWorker.size(), [&] {
    size_t index = nextWorker++;
    scanPieces(job, pieces, order, perWorker[index], index);
  });
  stats.threads += started;
  stats.pieces = pieces.size();
  if (started == 0 || job.failed) return false;

  for (const Worker& worker : perWorker) {
    gathered.met.lines += worker.met.lines;
    gathered.met.recorded += worker.met.recorded;
  }
  perWorker = std::vector<Worker>();
  gathered.echoes = inFirstOrder(job, &Shard::echoes);
  gathered.nodes = inFirstOrder(job, &Shard::nodes);
  return ::lseek(log.fd, static_cast<off_t>(end), SEEK_SET) >= 0;
}

}  // namespace

bool inParallelWorker() { return tInScanWorker; }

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
  tInScanWorker = false;
  stats.gaveUp = stats.threads > 0 && !scanned && (job.failed || stats.pieces > 0);
  if (options.stats != nullptr) *options.stats = stats;
  if (!scanned) return false;

  // The tables are filled on this thread as one pass fills them, and running
  // out of memory here ends the run as it does there. With stamps a key may
  // come in several entries, one per stamp; its first one creates the record.
  const Stamping* stamping = options.stamping;
  for (const TallyMap::Entry* entry : gathered.echoes) {
    const auto msgs = static_cast<int64_t>(entry->tally.first);
    const auto size = static_cast<int64_t>(entry->tally.second);
    const EchoStat* record = addEchoTraffic(echoes, entry->keyText(), msgs, size);
    if (stamping != nullptr) addStamped(*stamping->echoes, entry->stamp, record, msgs, size);
  }
  for (const TallyMap::Entry* entry : gathered.nodes) {
    const auto received = static_cast<int64_t>(entry->tally.first);
    const auto sent = static_cast<int64_t>(entry->tally.second);
    const NodeStat* record = addNodeTraffic(nodes, entry->keyText(), received, sent);
    if (stamping != nullptr) addStamped(*stamping->nodes, entry->stamp, record, received, sent);
  }
  met->lines += gathered.met.lines;
  met->recorded += gathered.met.recorded;
  return true;
}

}  // namespace mirstat
