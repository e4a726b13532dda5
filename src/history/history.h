// mirstat-export's traffic history: a SQLite database that keeps what the
// logs held, per day and key, so that every output can be written after
// the logs are rotated away, and that counts each byte of a log once
// however often, under whatever name and compressed or not, it is read;
// but where a file parts from bytes counted before, the pieces beside the
// parting are counted whole (RecordedLog::recountedBytes).
//
// One run is one transaction: opening starts it (waiting for another run
// that holds the file), every log is recorded inside it, and commitHistory
// makes all of it durable at once; closing without a commit leaves the
// file as it was. Every value is bound to a prepared statement: no SQL text
// is made from log bytes, paths or options. The schema is in the man page
// (section HISTORY) and in schema.cpp; recording a log goes through the
// steps of recording.h; load.cpp reads the history back.
#ifndef MIRSTAT_HISTORY_HISTORY_H_
#define MIRSTAT_HISTORY_HISTORY_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "days/dates.h"
#include "days/periods.h"
#include "input/input.h"
#include "scan/scan.h"

struct sqlite3;

namespace mirstat {

// PRAGMA user_version of the schema written here; a file with a newer one
// is refused, an older one upgraded in place by a run that records.
inline constexpr int kHistoryVersion = 3;

// What the history keeps of the hours (version 3 on): all keys' traffic
// per hour for the days from `hoursFrom` on, each key's from `keyHoursFrom`
// on (either unset: from the first day), and the latter for `keepDays`
// days that end at the newest day. A history of an older version, only
// read, has hours from the day after its newest.
struct HourKeeping {
  int64_t keepDays = 62;  // what this run keeps: --keep-hours where given
  int64_t storedKeepDays = 62;
  bool hasHoursFrom = false;
  Day hoursFrom = 0;
  bool hasKeyHoursFrom = false;
  Day keyHoursFrom = 0;
  // The newest dated line's time, in seconds since 1970-01-01T00:00:00 of
  // the log's clock.
  bool hasNewestTime = false;
  int64_t newestTime = 0;
};

// The first day from which each key's hours are kept, `*all` when every
// day's are.
inline Day keyHoursFrom(const HourKeeping& keeping, bool* all) {
  *all = !keeping.hasHoursFrom && !keeping.hasKeyHoursFrom;
  if (!keeping.hasHoursFrom) return keeping.keyHoursFrom;
  if (!keeping.hasKeyHoursFrom) return keeping.hoursFrom;
  return keeping.hoursFrom > keeping.keyHoursFrom ? keeping.hoursFrom : keeping.keyHoursFrom;
}

// The open history; its end rolls back what was not committed and closes
// the file.
struct History {
  History() = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History();

  sqlite3* db = nullptr;
  std::string path;
  std::string fileName;   // as given to SQLite
  bool readOnly = false;  // the file could be opened for reading only
  bool inTransaction = false;
  bool empty = false;             // a new, empty file that is only read: no tables yet
  int version = kHistoryVersion;  // of its schema: older when only read
  // The file was made by this run and held nothing when it was taken: it is
  // removed unless the run commits.
  bool created = false;
  int64_t lastMetOrder = 0;
  HourKeeping hours;  // not read where opened kUnchanged
  // The logs that this run added traffic to, by id, with the path that did it.
  std::unordered_map<int64_t, std::string> countedBy;
};

enum class HistoryOpen {
  kReadOnly,   // only to write output: a missing file is an error
  kRecording,  // logs to record: a missing file is created
  // Only read, the file opened read-only: never changed, not even to roll
  // back a hot journal, which is refused with kHotJournal.
  kUnchanged,
};
inline constexpr char kHotJournal[] =
    "an unfinished write (hot journal) waits to be rolled back; the next recording run does it";

// Opens the history at `path` and begins the run's transaction, waiting up
// to `waitSeconds` for another run that holds it. An empty file, or one that
// a run killed before its first commit left without tables, is taken as new;
// a file that is not a mirstat history (another database, any other file, a
// newer version) is refused and left untouched. False with `*failure` set
// to the text for "FILE: TEXT".
bool openHistory(History& history, const std::string& path, HistoryOpen mode, int waitSeconds,
                 std::string* failure);

// The same on a database in memory, which no file keeps: for the tests.
bool openHistoryInMemory(History& history, std::string* failure);

// Commits the run; when that fails, the run is rolled back.
Failure commitHistory(History& history);

// How a log was recorded.
struct RecordedLog {
  enum class Kind { kNew, kGrown, kNothingNew } kind = Kind::kNew;
  // Nothing new, and counted in this run under another path: that path.
  std::string countedAs;
  int64_t knownAs = 0;  // nothing new: the history's log that holds it
  // Where the log parts from bytes counted before (a tail, a slice, a join,
  // a log cut and written on), the pieces beside the parting are counted
  // whole: their bytes, the most that this run may have counted twice.
  uint64_t recountedBytes = 0;
};

// A log of a run to record: its path, and the descriptor it is open at,
// which the caller closes.
struct LogToRecord {
  std::string path;
  int fd = -1;
};

// What became of it.
struct LogRecorded {
  RecordedLog recorded;
  Failure failure;    // of the log (part kLog): it was passed over
  ScanCounts counts;  // of the lines read
};

// Records what the logs of one run hold that the history has not counted
// yet, their lines dated by `dates`. Their decoded bytes are cut into
// pieces (cutPieces): a line is counted only when its piece is not among
// those counted before, and the finished lines after a log's last piece
// only when they are not those of a log counted before. A log is known,
// besides, by its first bytes and the bytes before where it was last read
// (see scanFrom): what it holds up to there is counted, and a log that
// begins with another of the run and holds no more than was counted of
// that one adds nothing. The run first opens every log and takes them in
// an order of their own (compressed ones first, then by size and their
// first bytes), so that what it counts does not depend on the order given.
// A log that cannot be read leaves the history as it was and the others
// are recorded; what is returned is the history's failure (part kHistory),
// which ends the run.
Failure recordLogs(History& history, const std::vector<LogToRecord>& logs, const DateFormat& dates,
                   std::vector<LogRecorded>* results);

// The same for one log, adding what was read to `counts`: the log's failure
// (part kLog) or the history's.
Failure recordLog(History& history, const std::string& path, int fd, const DateFormat& dates,
                  ScanCounts* counts, RecordedLog* recorded);

// Fills `traffic` with everything the history holds: the whole tables, in
// the order that one run over its logs, in the order they were first
// counted, would leave them, and with `days` the stamped sums per day too.
Failure loadTraffic(History& history, bool days, DailyTraffic* traffic);

// loadTraffic with days, and besides all keys' traffic per hour
// (traffic->hours) and the newest dated line's time (traffic->newest); with
// `keyHours`, the days from keyHoursFrom on come stamped by the hour (the
// lines whose time does not read in kTimelessSlot), those before by day.
Failure loadTrafficWithHours(History& history, bool keyHours, DailyTraffic* traffic);

// At the end of a run that records: stores history.hours.keepDays as the
// retention of each key's hours (a run given --keep-hours sets it before
// it records), and folds away each key's hours of the days before the
// retention's, which stay folded.
Failure keepHours(History& history);

// The first day of the history's traffic, by the days' index and the
// logs' unfinished lines; `*dated` false when none of it is dated.
Failure loadFirstDay(History& history, bool* dated, Day* day);

// The newest day of the history's traffic, by the days' index and the
// logs' unfinished lines; `*dated` false when none of it is dated.
Failure loadNewestDay(History& history, bool* dated, Day* day);

// What mirstat-check judges: the newest day, one day's totals and, per kind
// asked, each key's last day with a recorded line.
struct RecentRequest {
  Day day = 0;
  Day until = 0;             // the last day seen: later ones are left out
  int64_t lookbackDays = 1;  // the days searched, up to the newest day
  bool areas = false;
  bool nodes = false;
};

// Fills `traffic` with part of what loadTraffic gives, read through the
// days' index without going over every day: the whole tables as with `days`
// false, and in the stamped sums, each with its full amounts, every entry
// of the newest day in the history up to `request.until` and of `request.day`, and for the kinds
// asked each key's entry of its last day with a recorded line among the
// `lookbackDays` days that end on the newest day.
Failure loadRecentTraffic(History& history, const RecentRequest& request, DailyTraffic* traffic);

// What mirstat-check --unusual compares: the whole tables as loadTraffic
// gives them without days, and in the stamped sums every row of the days
// from `from` to `until`, each key's first entry being its first day with
// traffic, or the history's first day where that lies before `from` (as
// an entry of no amount; the history's first day has one such entry in
// any case).
Failure loadUsualDays(History& history, Day from, Day until, DailyTraffic* traffic);

}  // namespace mirstat

#endif  // MIRSTAT_HISTORY_HISTORY_H_
