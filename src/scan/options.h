// How a scan runs: its options (the cores, the stamps) and what it counted.
// Below both the one pass and the scan on several cores, which share them.
#ifndef MIRSTAT_SCAN_OPTIONS_H_
#define MIRSTAT_SCAN_OPTIONS_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "scan/markers.h"
#include "scan/threads.h"
#include "tables/stamped.h"

namespace mirstat {

// What a scan met: the lines handed to the scanner (whitespace-only lines
// are not lines; a line over the length limit counts once) and those of them
// that were recorded in a table, zero amounts included.
struct ScanCounts {
  uint64_t lines = 0;
  uint64_t recorded = 0;
};

// Large regular files are scanned on several cores: workers read ranges of
// the file with pread(2) (ScanRange, scan/ranges.h), each cut just after a
// line feed and decoded as a whole input, and tally their keys apart; the merged tallies are put
// in table order on every core (keys of equal order by the line where each
// was first met) and their records made there, then linked into the tables
// at once, so that the tables come out exactly as one pass, inserting key
// after key, would leave them. From the last line feed on, the
// log is read on as one pass reads it. A read error, a file that shrinks, a
// worker out of memory: the workers' tallies are dropped and the whole log
// is scanned again in one pass, so every failure ends as one pass ends.
// From this size on the workers take a quarter or more off the whole run;
// below it, starting them and the report's own cost leave little to gain.
inline constexpr uint64_t kParallelThreshold = uint64_t{16} << 20;

// How many distinct keys a worker holds before it folds them into the
// merged tallies; keeps memory near one pass's however many workers run.
inline constexpr size_t kWorkerKeyBound = size_t{1} << 14;

// Once the workers are done, the merged keys are ordered and their records
// made on a thread for every this many keys (at most one per worker).
inline constexpr size_t kFillGrain = size_t{1} << 14;

// pread(2)'s contract; the workers read the log through it.
using PreadFunction = ssize_t (*)(void* context, int fd, void* buffer, size_t count, off_t offset);

// What the parallel path did on the last scan given these options.
struct ParallelStats {
  size_t threads = 0;   // threads started, 0 when the log was read in one pass only
  size_t pieces = 0;    // ranges scanned by the workers (ScanRange)
  bool gaveUp = false;  // a failure made the one pass read the whole log
};

// Gives a recorded line's stamp from the start of the line: its first
// kLeadingFieldLength bytes (all of it when shorter; up to
// kMaxLeadingFieldLength when the stamping's prefixLength is longer), after
// the blanks the scan skips. The scan's workers call it at the same time, so it must only
// read `context`.
using StampFunction = uint32_t (*)(const void* context, std::string_view leadingField);

// Gives where the body of `line` starts: the length of its leading field,
// at most kMaxLeadingFieldLength. Called on every line, by the workers at
// the same time; it must only read `context`.
using FieldLengthFunction = size_t (*)(const void* context, std::string_view line);
inline constexpr size_t kMaxLeadingFieldLength = 32;

// Per stamp, the latest time of day (seconds from midnight) of its recorded
// lines whose HH:MM:SS reads: where a running period stands.
using NewestTimes = std::unordered_map<uint32_t, uint32_t>;

// Adds `from` to `into`, the later time of each stamp held.
void mergeNewestTimes(NewestTimes& into, const NewestTimes& from);

// Per stamp, the traffic of all keys together in each hour of the day, of
// its recorded lines whose HH:MM:SS reads; wrapping sums.
struct HourAmounts {
  int64_t msgs = 0;
  int64_t size = 0;
  int64_t received = 0;
  int64_t sent = 0;
};
using DayHours = std::array<HourAmounts, 24>;
using HourTotals = std::unordered_map<uint32_t, DayHours>;

// Adds `from` to `into`: one hour's amounts, a day's hours, or stamp by
// stamp and hour by hour.
void addHourAmounts(HourAmounts& into, const HourAmounts& from);
void addDayHours(DayHours& into, const DayHours& from);
void mergeHourTotals(HourTotals& into, const HourTotals& from);

// What a scan that stamps every recorded line needs: mirstat-export stamps
// a line with its day, and keeps each line's traffic apart by its stamp, or
// only the newest stamp, which costs next to nothing beside the plain scan.
struct Stamping {
  StampFunction stamp = nullptr;
  const void* context = nullptr;
  // The stamp depends on no more than this many first bytes of the leading
  // field: while they equal the previous recorded line's, its stamp is
  // taken again without a call.
  size_t prefixLength = kLeadingFieldLength;
  // Null: every line's leading field is kLeadingFieldLength bytes, as in
  // mirstat's report. A stamping whose stamps read the field in another
  // form says where each line's body starts.
  FieldLengthFunction fieldLength = nullptr;
  // Where the stamped sums go: both, or neither, to keep none.
  EchoStamps* echoes = nullptr;
  NodeStamps* nodes = nullptr;
  // Not null: also the latest time of each stamp but 0 (undated), read
  // from the HH:MM:SS that ends a line's leading field before its last
  // blank, after a blank (see leadingFieldWidth). Filled once the scan is
  // done, on one core and on all.
  NewestTimes* newest = nullptr;
  // Not null: also the traffic of each stamp but 0 by the hour of its
  // lines' times, read as for `newest`.
  HourTotals* hours = nullptr;
  // Not null: raised to the largest stamp of a recorded line once the scan
  // is done, on one core and on all; stamps compare as numbers. Unlike
  // `newest`, every dated line counts, whether its time reads or not, and
  // it needs no stamped sums.
  uint32_t* newestStamp = nullptr;
};

// Whether `stamping` keeps the stamped sums.
inline bool keepsStampedSums(const Stamping* stamping) {
  return stamping != nullptr && stamping->echoes != nullptr;
}

// How a scan may use several cores, and whether it keeps stamps. The defaults are what every program
// gets; the tests set small pieces, workers and bounds on small files.
struct ScanOptions {
  // Regular files with at least this many bytes from the current offset.
  uint64_t parallelFrom = kParallelThreshold;
  // Not 0: the workers take the file as if it ended here, where the caller
  // ends its reader too (mirstat-export's history reads a log up to its
  // last line feed).
  uint64_t fileEnd = 0;
  // 0: one per CPU available to the process, and no parallel scan with one.
  size_t workers = 0;
  // The size of the workers' ranges (a range ends at the first line feed
  // past it); 0: chosen from the file's size and the workers.
  uint64_t pieceSize = 0;
  size_t keyBound = kWorkerKeyBound;
  uint64_t shuffleSeed = 0;  // not 0: ranges handed out in an order shuffled by it
  // The fewest keys for which a thread of its own orders and fills the
  // tables; 0: kFillGrain. The tests set 1.
  size_t fillGrain = 0;
  // How many threads the scan may start in all; past them a start fails as
  // under a system limit on threads. The tests set it.
  size_t threadStarts = SIZE_MAX;
  PreadFunction pread = nullptr;  // pread(2) when null
  void* preadContext = nullptr;
  // Null: the scan starts its threads and joins them. The parallel scan's
  // fuzz target keeps threads across its inputs: AddressSanitizer keeps a
  // record of every thread that ever ended, which millions of scans would
  // fill memory with.
  ThreadsFunction runThreads = nullptr;
  void* threadsContext = nullptr;
  ParallelStats* stats = nullptr;
  // Set: every recorded line is stamped, and where the stamping says, also
  // added to the stamped sums under its stamp, on one core and on all.
  const Stamping* stamping = nullptr;
  // The readers drop the NUL bytes before each line (LogReader), on one
  // core and on all: mirstat-export and mirstat-check do, mirstat's report
  // reads them as bytes of the line.
  bool dropLeadingNuls = false;
};

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_OPTIONS_H_
