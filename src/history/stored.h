// What the history's files share: the rows it keeps about logs, the
// statements of its two kinds of keys, how a log is looked up, and the
// tests' kill points.
#ifndef MIRSTAT_HISTORY_STORED_H_
#define MIRSTAT_HISTORY_STORED_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "history/history.h"
#include "input/input.h"
#include "tables/tables.h"

namespace mirstat::db {

// The tests' hook (MIRSTAT_KILL_POINTS builds only, see CONTRIBUTING):
// the run may be ended or stopped each time it passes the point `name`.
#ifdef MIRSTAT_KILL_POINTS
void killPoint(const char* name);
#else
inline void killPoint(const char*) {}
#endif

// The history's failure of the text that a db:: call gave.
inline Failure historyFailure(std::string text) {
  return failedIn(FailedPart::kHistory, failureOf(FailureKind::kDatabase, std::move(text)));
}

// What the history holds about one log.
struct LogRow {
  int64_t id = 0;
  int64_t head = 0;
  int64_t length = 0;
  int64_t counted = 0;
  Digest endDigest;
  uint32_t firstDay = kUndatedStamp;
  uint32_t lastDay = kUndatedStamp;
  // Where its last piece ends; -1 when its bytes were counted before
  // pieces were kept (version 1), so that its pieces begin at `counted`.
  int64_t pieceEnd = -1;
};

// Where the pieces of a log known as `log` begin: its last piece's end.
inline int64_t piecesFrom(const LogRow& log) { return log.pieceEnd >= 0 ? log.pieceEnd : log.counted; }

// A point that a log was counted to before its last reading.
struct EarlierPoint {
  int64_t log = 0;
  int64_t length = 0;
  Digest endDigest;
};

// The logs whose first bytes are those of `head` (or of its beginning, for
// logs that were shorter than the fingerprint's bytes when counted).
bool findCandidates(History& history, const std::string& head, std::vector<LogRow>* logs,
                    std::string* failure);

// The points, of any log, that this log may end at, by the fingerprint that
// the log had there: for a plain log, those at its length; for a compressed
// one, whose length is not known yet, all of them.
bool findEarlierPoints(History& history, const LogSource& source, std::vector<EarlierPoint>* points,
                       std::string* failure);

// The log that a compressed file, by its size and the digest of all its
// stored bytes, was counted to its end as; 0 when none.
bool findCompressed(History& history, const LogSource& source, int64_t* id, std::string* failure);

// Whether a log's finished lines after its last piece, `length` bytes of
// pieceDigestOf `tail`, are those of a log counted before.
bool knownTail(History& history, uint64_t length, Digest tail, bool* known, std::string* failure);

// The statements of one kind of key, areas or nodes; columns come in the
// stamped sums' order (msgs, size; received, sent).
struct KeySql {
  const char* findKey;
  const char* insertKey;
  const char* updateKey;
  const char* findDay;
  const char* insertDay;
  const char* insertDays;  // the head of insertDay, for prepareBulk
  const char* updateDay;
  const char* loadKeys;
  const char* loadDays;
  const char* loadDaysBefore;  // loadDays of the undated rows and those before day ?1
};

inline constexpr KeySql kAreaSql = {
    "SELECT id, msgs, size, met_log, met_order FROM areas WHERE area = ?1",
    "INSERT INTO areas (area, msgs, size, met_log, met_order) VALUES (?1, ?2, ?3, ?4, ?5)",
    "UPDATE areas SET msgs = ?2, size = ?3, met_log = ?4, met_order = ?5 WHERE id = ?1",
    "SELECT area_id, rowid, msgs, size FROM area_days WHERE day IS ?1",
    "INSERT INTO area_days (day, area_id, msgs, size) VALUES (?1, ?2, ?3, ?4)",
    "INSERT INTO area_days (day, area_id, msgs, size) VALUES",
    "UPDATE area_days SET msgs = ?2, size = ?3 WHERE rowid = ?1",
    "SELECT id, area, msgs, size, met_log FROM areas ORDER BY met_log, met_order",
    "SELECT day, area_id, msgs, size FROM area_days",
    "SELECT day, area_id, msgs, size FROM area_days WHERE day IS NULL OR day < ?1",
};

inline constexpr KeySql kNodeSql = {
    "SELECT id, received, sent, met_log, met_order FROM nodes WHERE address = ?1",
    "INSERT INTO nodes (address, received, sent, met_log, met_order) VALUES (?1, ?2, ?3, ?4, ?5)",
    "UPDATE nodes SET received = ?2, sent = ?3, met_log = ?4, met_order = ?5 WHERE id = ?1",
    "SELECT node_id, rowid, received, sent FROM node_days WHERE day IS ?1",
    "INSERT INTO node_days (day, node_id, received, sent) VALUES (?1, ?2, ?3, ?4)",
    "INSERT INTO node_days (day, node_id, received, sent) VALUES",
    "UPDATE node_days SET received = ?2, sent = ?3 WHERE rowid = ?1",
    "SELECT id, address, received, sent, met_log FROM nodes ORDER BY met_log, met_order",
    "SELECT day, node_id, received, sent FROM node_days",
    "SELECT day, node_id, received, sent FROM node_days WHERE day IS NULL OR day < ?1",
};

inline const KeySql& sqlFor(const EchoStat*) { return kAreaSql; }
inline const KeySql& sqlFor(const NodeStat*) { return kNodeSql; }

// The hours of one kind of key.
struct KeyHourSql {
  const char* findDay;  // (hour, key id, first, second) of a day
  const char* insert;
  const char* inserts;  // the head of insert, for prepareBulk
  const char* update;
  const char* fold;
  const char* load;  // (day, hour, key id, first, second) from a day on
};

inline constexpr KeyHourSql kAreaHourSql = {
    "SELECT hour, area_id, msgs, size FROM area_hours WHERE day = ?1",
    "INSERT INTO area_hours (day, hour, area_id, msgs, size) VALUES (?1, ?2, ?3, ?4, ?5)",
    "INSERT INTO area_hours (day, hour, area_id, msgs, size) VALUES",
    "UPDATE area_hours SET msgs = ?4, size = ?5 WHERE day = ?1 AND hour = ?2 AND area_id = ?3",
    "DELETE FROM area_hours WHERE day < ?1",
    "SELECT day, hour, area_id, msgs, size FROM area_hours WHERE day >= ?1",
};

inline constexpr KeyHourSql kNodeHourSql = {
    "SELECT hour, node_id, received, sent FROM node_hours WHERE day = ?1",
    "INSERT INTO node_hours (day, hour, node_id, received, sent) VALUES (?1, ?2, ?3, ?4, ?5)",
    "INSERT INTO node_hours (day, hour, node_id, received, sent) VALUES",
    "UPDATE node_hours SET received = ?4, sent = ?5 WHERE day = ?1 AND hour = ?2 AND node_id = ?3",
    "DELETE FROM node_hours WHERE day < ?1",
    "SELECT day, hour, node_id, received, sent FROM node_hours WHERE day >= ?1",
};

inline const KeyHourSql& hourSqlFor(const EchoStat*) { return kAreaHourSql; }
inline const KeyHourSql& hourSqlFor(const NodeStat*) { return kNodeHourSql; }

// Reads what the history keeps of the hours into history.hours, at the
// open.
bool loadHourKeeping(History& history, std::string* failure);

// Adds all keys' hours of a log's new part, for the days that keep them,
// and moves the newest line's time on, that of `unfinished` too.
Failure storeHours(History& history, const DailyTraffic& finished, const NewestTimes& unfinished);

// Adds each key's hours of a log's new part, for the days that keep them;
// `ids` the keys' ids.
template <typename Record>
Failure storeKeyHours(History& history, const StampedSums<Record>& sums,
                      const std::unordered_map<const Record*, int64_t>& ids);

// All keys' hours into traffic->hours, and the newest line's time into
// traffic->newest.
bool loadAllHours(History& history, DailyTraffic* traffic, std::string* failure);

// The traffic of a log's unfinished last line, kept in its row.
struct Pending {
  int64_t log = 0;
  bool isEcho = false;
  std::string key;
  uint32_t stamp = kUndatedStamp;  // of its day
  int64_t first = 0;
  int64_t second = 0;
  // Its hour: 0 to 23, kTimelessSlot where its time does not read, -1 where
  // the history does not know it (recorded before version 3).
  int hour = -1;
};

}  // namespace mirstat::db

#endif  // MIRSTAT_HISTORY_STORED_H_
