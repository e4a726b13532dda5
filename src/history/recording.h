// The steps of recording one log of a run, which record.cpp takes in
// order: identify (what the history knows of the log, and where its new
// part begins), scanNewPart (that part scanned, with the pieces counted
// before passed over) and storeNewPart (the traffic added to the keys and
// their days, and the log's row moved on).
#ifndef MIRSTAT_HISTORY_RECORDING_H_
#define MIRSTAT_HISTORY_RECORDING_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_descriptor.h"
#include "days/dates.h"
#include "days/periods.h"
#include "history/history.h"
#include "history/stored.h"
#include "input/input.h"

namespace mirstat::db {

// A log of the run, open.
struct RunLog {
  size_t index = 0;  // in the order given
  const std::string* path = nullptr;
  FileDescriptor copy;  // of a pipe: a temporary file
  LogSource source;
  Digest headDigest;
  bool ready = false;  // to be recorded; otherwise done, or failed
};

// What the history knows of a log.
struct Identity {
  enum class Kind {
    kUnknown,    // new, or grown from `match`
    kCounted,    // nothing new: the log `knownAs` as last counted, or a copy of it at an earlier reading
    kBeginning,  // nothing new: the beginning of a longer log of the run, counted as `knownAs`
  } kind = Kind::kUnknown;
  bool matched = false;  // it continues `match`, a log counted before
  LogRow match;
  int64_t knownAs = 0;
  Digest end;  // kBeginning: of the window before its end, to be remembered
};

// Where the new part of a log that `identity` tells begins, and where its
// pieces do.
inline uint64_t newPartFrom(const Identity& identity) {
  return identity.matched ? static_cast<uint64_t>(identity.match.counted) : 0;
}
inline uint64_t newPiecesFrom(const Identity& identity) {
  return identity.matched ? static_cast<uint64_t>(piecesFrom(identity.match)) : 0;
}

// Tells what the history knows of `log`: the log counted before whose
// first bytes it has and whose end it still holds, the one counted
// furthest; a copy of a log as it was at an earlier reading; or, a plain
// log, the beginning of one of `later` (the run's logs still to come)
// whose bytes were counted further.
Failure identify(History& history, RunLog& log, const std::vector<RunLog*>& later, Identity* identity);

// What a scan of a log's new bytes leaves: its finished lines and its
// unfinished last line, each dated into sums of their own.
struct ScannedParts {
  // Stamped by the hour, the lines' hours and newest time kept (those of
  // the unfinished line are left to it until it is finished).
  explicit ScannedParts(const DateFormat& dates)
      : finishedDays(timedStamping(dates, finished)), unfinishedDays(timedStamping(dates, unfinished)) {}
  static Stamping timedStamping(const DateFormat& dates, DailyTraffic& traffic) {
    Stamping stamping = hourStamping(dates, traffic);
    stamping.hours = &traffic.hours;
    stamping.newest = &traffic.newest;
    return stamping;
  }
  ScanTarget finishedTarget() { return target(finished, finishedDays); }
  ScanTarget unfinishedTarget() { return target(unfinished, unfinishedDays); }
  static ScanTarget target(DailyTraffic& traffic, const Stamping& days) {
    ScanTarget target{&traffic.echoes, &traffic.nodes, ScanOptions()};
    target.options.stamping = &days;
    target.options.dropLeadingNuls = true;  // as mirstat-export reads any log
    return target;
  }
  DailyTraffic finished, unfinished;
  const Stamping finishedDays, unfinishedDays;
};

// A log's new part, scanned.
struct NewPart {
  std::unique_ptr<ScannedParts> parts;
  ScanCounts counts;
  ResumedScan scanned;
  PieceEnd pieces;                 // where the log's pieces end
  std::vector<ByteRange> skipped;  // the spans counted before, passed over
  // The bytes counted of the pieces beside those spans: lines that the
  // history may have counted before.
  uint64_t recountable = 0;
};

// Scans the new part of `source` from `from`, cutting its bytes from
// `piecesStart` into pieces: the lines of a piece counted before, and the
// finished lines after the last piece when they are those of a log counted
// before, are passed over. The history's failures come with their part.
Failure scanNewPart(History& history, LogSource& source, uint64_t from, uint64_t piecesStart,
                    const DateFormat& dates, NewPart* part);

// Whether a scanned part holds traffic.
bool holdsTraffic(const NewPart& part);

// Writes a log's new part: the row of the log (a new one when `*id` is 0,
// which is then set; `before` its row so far), its point and, compressed,
// its file, and the part's traffic added to the keys and their days.
Failure storeNewPart(History& history, const std::string& path, const LogSource& source, const NewPart& part,
                     const LogRow& before, int64_t* id);

// A compressed file that is now counted to its end, as part of the log `id`.
Failure rememberCompressed(History& history, const LogSource& source, int64_t id);

// A point that the log `id` was counted to: `length` bytes, the window
// before that point `end`, its first bytes `head`.
Failure addPoint(History& history, int64_t id, uint64_t length, const std::string& head, Digest end);

}  // namespace mirstat::db

#endif  // MIRSTAT_HISTORY_RECORDING_H_
