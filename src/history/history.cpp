#include "history/history.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "input/input.h"
#include "tables/number.h"

namespace mirstat {

namespace {

// PRAGMA application_id of a mirstat history: "MirS".
constexpr int kApplicationId = 0x4D697253;

// Version 1. Keys (areas, nodes) are kept once, with their whole sums and
// where they were first met: the log (in the order logs were first
// counted) and a counter that grows across runs, so that keys that compare
// equal (2:5020/1234 and 2:5020/1234.0) come back in first-met order. A
// log's unfinished last line is kept apart, in its row of `logs`, until the
// log grows past it and the line is counted whole.
constexpr const char* kSchema[] = {
    "CREATE TABLE logs ("
    " id INTEGER PRIMARY KEY,"         // in the order first counted
    " path BLOB NOT NULL,"             // the path it was last counted under
    " head INTEGER NOT NULL,"          // bytes that the fingerprint covers: the first 64 KiB, or all
    " fingerprint BLOB NOT NULL,"      // digest of those first decoded bytes
    " length INTEGER NOT NULL,"        // decoded bytes read
    " counted INTEGER NOT NULL,"       // where the unfinished last line starts (length when none)
    " end_digest BLOB NOT NULL,"       // digest of the 64 KiB before length
    " first_day TEXT, last_day TEXT,"  // its dated lines
    " pending_area BLOB, pending_node BLOB, pending_day TEXT,"  // the unfinished line's traffic
    " pending_first INTEGER, pending_second INTEGER)",          //   (msgs, size or received, sent)
    "CREATE INDEX logs_by_fingerprint ON logs (head, fingerprint)",
    // Compressed files known to be counted to their end, by their size and
    // the digest of their last 64 KiB: passed over without inflating them.
    "CREATE TABLE gzip_files (size INTEGER NOT NULL, end_digest BLOB NOT NULL,"
    " log_id INTEGER NOT NULL REFERENCES logs (id), PRIMARY KEY (size, end_digest)) WITHOUT ROWID",
    // Every point a log was counted to, so that a copy made at an earlier
    // reading, shorter than the log is now, is known as that log.
    "CREATE TABLE log_points (log_id INTEGER NOT NULL REFERENCES logs (id), length INTEGER NOT NULL,"
    " head INTEGER NOT NULL, fingerprint BLOB NOT NULL, end_digest BLOB NOT NULL,"
    " PRIMARY KEY (log_id, length)) WITHOUT ROWID",
    "CREATE INDEX log_points_by_fingerprint ON log_points (head, fingerprint)",
    "CREATE TABLE areas (id INTEGER PRIMARY KEY, area BLOB NOT NULL UNIQUE, msgs INTEGER NOT NULL,"
    " size INTEGER NOT NULL, met_log INTEGER NOT NULL, met_order INTEGER NOT NULL)",
    "CREATE TABLE nodes (id INTEGER PRIMARY KEY, address BLOB NOT NULL UNIQUE, received INTEGER NOT NULL,"
    " sent INTEGER NOT NULL, met_log INTEGER NOT NULL, met_order INTEGER NOT NULL)",
    "CREATE TABLE area_days (day TEXT, area_id INTEGER NOT NULL REFERENCES areas (id),"
    " msgs INTEGER NOT NULL, size INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX area_days_by_day ON area_days (day, area_id)",
    "CREATE TABLE node_days (day TEXT, node_id INTEGER NOT NULL REFERENCES nodes (id),"
    " received INTEGER NOT NULL, sent INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX node_days_by_day ON node_days (day, node_id)",
    "CREATE VIEW echoes_by_day AS SELECT day, area, area_days.size AS size, area_days.msgs AS msgs"
    " FROM area_days JOIN areas ON areas.id = area_days.area_id",
    "CREATE VIEW nodes_by_day AS SELECT day, address, node_days.sent AS sent, node_days.received AS received"
    " FROM node_days JOIN nodes ON nodes.id = node_days.node_id",
    "PRAGMA application_id = 1298756179",
    "PRAGMA user_version = 1",
};
static_assert(kApplicationId == 1298756179 && kHistoryVersion == 1, "the schema's pragmas say the same");

constexpr char kNotAHistory[] = "not a mirstat history";
constexpr char kNotARegularFile[] = "not a regular file";

#ifdef MIRSTAT_KILL_POINTS
// The tests' hook, compiled into their own build of the program only:
// MIRSTAT_KILL_AT=NAME:N ends the process by SIGKILL the Nth time that it
// passes the point NAME, MIRSTAT_STOP_AT=NAME:N stops it there (SIGSTOP)
// until a SIGCONT.
bool nthPass(const char* variable, const char* name, long* passes) {
  const char* wanted = std::getenv(variable);
  if (wanted == nullptr) return false;
  const size_t length = std::strlen(name);
  if (std::strncmp(wanted, name, length) != 0 || wanted[length] != ':') return false;
  return ++*passes == std::atol(wanted + length + 1);
}

void killPoint(const char* name) {
  static long killPasses = 0, stopPasses = 0;
  if (nthPass("MIRSTAT_KILL_AT", name, &killPasses)) ::raise(SIGKILL);
  if (nthPass("MIRSTAT_STOP_AT", name, &stopPasses)) ::raise(SIGSTOP);
}

int killAtCommit(void*) {
  killPoint("commit");
  return 0;
}
#else
inline void killPoint(const char*) {}
#endif

// A prepared statement, finalized with its scope.
struct Statement {
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
  sqlite3_stmt* stmt = nullptr;
};

std::string errorOf(const History& history) { return sqlite3_errmsg(history.db); }

bool prepare(History& history, const char* sql, Statement* statement, std::string* failure) {
  if (sqlite3_prepare_v2(history.db, sql, -1, &statement->stmt, nullptr) == SQLITE_OK) return true;
  *failure = errorOf(history);
  return false;
}

bool execute(History& history, const char* sql, std::string* failure) {
  if (sqlite3_exec(history.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *failure = errorOf(history);
  return false;
}

// A zero-length blob is a blob, not NULL: the empty address is a key.
void bindBytes(Statement& statement, int index, std::string_view bytes) {
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(statement.stmt, index, 0);
  } else {
    sqlite3_bind_blob(statement.stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
}

void bindInteger(Statement& statement, int index, int64_t value) {
  sqlite3_bind_int64(statement.stmt, index, static_cast<sqlite3_int64>(value));
}

void bindDigest(Statement& statement, int index, Digest digest) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(digest.high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<unsigned char>(digest.low >> (56 - 8 * i));
  }
  sqlite3_bind_blob(statement.stmt, index, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

// A day's text, or NULL for the lines without a date.
void bindDay(Statement& statement, int index, uint32_t stamp) {
  if (stamp == kUndatedStamp) {
    sqlite3_bind_null(statement.stmt, index);
    return;
  }
  const std::string name = dayName(dayOfStamp(stamp));
  sqlite3_bind_text(statement.stmt, index, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

std::string_view columnBytes(Statement& statement, int index) {
  const void* data = sqlite3_column_blob(statement.stmt, index);
  const int size = sqlite3_column_bytes(statement.stmt, index);
  if (data == nullptr || size <= 0) return std::string_view();
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}

int64_t columnInteger(Statement& statement, int index) {
  return static_cast<int64_t>(sqlite3_column_int64(statement.stmt, index));
}

bool columnIsNull(Statement& statement, int index) {
  return sqlite3_column_type(statement.stmt, index) == SQLITE_NULL;
}

Digest columnDigest(Statement& statement, int index) {
  std::string_view bytes = columnBytes(statement, index);
  Digest digest;
  if (bytes.size() != 16) return digest;
  for (int i = 0; i < 8; ++i) {
    digest.high = digest.high << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    digest.low = digest.low << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(8 + i)]);
  }
  return digest;
}

// A day's stamp from its text "YYYY-MM-DD"; false for any other text.
bool stampOfText(std::string_view text, uint32_t* stamp) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  auto number = [&](size_t from, size_t count, int* value) {
    *value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      *value = *value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year, month, day;
  if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day)) return false;
  if (year < kFirstYear || !isCalendarDay(year, month, day)) return false;
  *stamp = stampOfDay(dayOf(year, month, day));
  return true;
}

// The stamp of a day column: kUndatedStamp for NULL. False when it holds
// anything but a day.
bool columnStamp(Statement& statement, int index, uint32_t* stamp) {
  if (columnIsNull(statement, index)) {
    *stamp = kUndatedStamp;
    return true;
  }
  const unsigned char* text = sqlite3_column_text(statement.stmt, index);
  const int size = sqlite3_column_bytes(statement.stmt, index);
  if (text == nullptr) return false;
  return stampOfText(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)), stamp);
}

// Steps a statement that returns no row (or whose row is not wanted).
bool run(History& history, Statement& statement, std::string* failure) {
  const int status = sqlite3_step(statement.stmt);
  sqlite3_reset(statement.stmt);
  if (status == SQLITE_DONE || status == SQLITE_ROW) return true;
  *failure = errorOf(history);
  return false;
}

// SQLITE_ROW, SQLITE_DONE, or false with `*failure` set.
bool step(History& history, Statement& statement, bool* row, std::string* failure) {
  const int status = sqlite3_step(statement.stmt);
  if (status == SQLITE_ROW || status == SQLITE_DONE) {
    *row = status == SQLITE_ROW;
    return true;
  }
  *failure = errorOf(history);
  return false;
}

bool queryInteger(History& history, const char* sql, int64_t* value, std::string* failure) {
  Statement statement;
  if (!prepare(history, sql, &statement, failure)) return false;
  bool row = false;
  if (!step(history, statement, &row, failure)) return false;
  *value = row ? columnInteger(statement, 0) : 0;
  return true;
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
};

constexpr char kLogColumns[] = "SELECT id, head, length, counted, end_digest, first_day, last_day FROM logs";

bool readLogRow(Statement& statement, LogRow* log) {
  log->id = columnInteger(statement, 0);
  log->head = columnInteger(statement, 1);
  log->length = columnInteger(statement, 2);
  log->counted = columnInteger(statement, 3);
  log->endDigest = columnDigest(statement, 4);
  return columnStamp(statement, 5, &log->firstDay) && columnStamp(statement, 6, &log->lastDay) &&
         log->head >= 0 && log->counted >= 0 && log->counted <= log->length;
}

// The fingerprints that `head`, a log's first bytes, has for each number of
// first bytes that `sql` (SELECT DISTINCT head ... ORDER BY head) finds in a
// table: a log shorter than 64 KiB when counted has a fingerprint of its
// length. One pass over `head` makes them all.
bool fingerprintsOf(History& history, const char* sql, const std::string& head,
                    std::vector<std::pair<int64_t, Digest>>* fingerprints, std::string* failure) {
  Statement heads;
  if (!prepare(history, sql, &heads, failure)) return false;
  std::vector<size_t> lengths;
  bool row = false;
  bool ok;
  while ((ok = step(history, heads, &row, failure)) && row) {
    const int64_t length = columnInteger(heads, 0);
    if (length >= 0 && static_cast<uint64_t>(length) <= head.size())
      lengths.push_back(static_cast<size_t>(length));
  }
  if (!ok) return false;
  const std::vector<Digest> digests = digestsOfPrefixes(head, lengths);
  for (size_t i = 0; i < lengths.size(); ++i)
    fingerprints->emplace_back(static_cast<int64_t>(lengths[i]), digests[i]);
  return true;
}

// The logs whose first bytes are those of `head` (or of its beginning, for
// logs that were shorter than the fingerprint's bytes when counted).
bool findCandidates(History& history, const std::string& head, std::vector<LogRow>* logs,
                    std::string* failure) {
  std::vector<std::pair<int64_t, Digest>> fingerprints;
  if (!fingerprintsOf(history, "SELECT DISTINCT head FROM logs ORDER BY head", head, &fingerprints,
                      failure)) {
    return false;
  }
  Statement byFingerprint;
  const std::string sql = std::string(kLogColumns) + " WHERE head = ?1 AND fingerprint = ?2";
  if (!prepare(history, sql.c_str(), &byFingerprint, failure)) return false;
  for (const auto& [length, fingerprint] : fingerprints) {
    bindInteger(byFingerprint, 1, length);
    bindDigest(byFingerprint, 2, fingerprint);
    bool row = false;
    bool ok;
    while ((ok = step(history, byFingerprint, &row, failure)) && row) {
      LogRow log;
      if (!readLogRow(byFingerprint, &log)) {
        *failure = "malformed log row";
        return false;
      }
      logs->push_back(log);
    }
    if (!ok) return false;
    sqlite3_reset(byFingerprint.stmt);
  }
  return true;
}

// A point that a log was counted to before its last reading.
struct EarlierPoint {
  int64_t log = 0;
  int64_t length = 0;
  Digest endDigest;
};

// The points, of any log, that this log may end at, by the fingerprint that
// the log had there: for a plain log, those at its length; for a compressed
// one, whose length is not known yet, all of them.
bool findEarlierPoints(History& history, const LogSource& source, std::vector<EarlierPoint>* points,
                       std::string* failure) {
  std::vector<std::pair<int64_t, Digest>> fingerprints;
  if (!fingerprintsOf(history, "SELECT DISTINCT head FROM log_points ORDER BY head", source.head,
                      &fingerprints, failure)) {
    return false;
  }
  Statement byFingerprint;
  if (!prepare(history,
               "SELECT log_id, length, end_digest FROM log_points WHERE head = ?1 AND fingerprint = ?2"
               " AND (?3 IS NULL OR length = ?3)",
               &byFingerprint, failure)) {
    return false;
  }
  for (const auto& [length, fingerprint] : fingerprints) {
    bindInteger(byFingerprint, 1, length);
    bindDigest(byFingerprint, 2, fingerprint);
    if (!source.compressed) bindInteger(byFingerprint, 3, static_cast<int64_t>(source.fileSize));
    bool row = false;
    bool ok;
    while ((ok = step(history, byFingerprint, &row, failure)) && row) {
      points->push_back(EarlierPoint{columnInteger(byFingerprint, 0), columnInteger(byFingerprint, 1),
                                     columnDigest(byFingerprint, 2)});
    }
    if (!ok) return false;
    sqlite3_reset(byFingerprint.stmt);
  }
  return true;
}

// The log that a compressed file, by its size and last bytes, was counted
// to its end as; 0 when none.
bool findCompressed(History& history, const LogSource& source, int64_t* id, std::string* failure) {
  Statement statement;
  if (!prepare(history, "SELECT log_id FROM gzip_files WHERE size = ?1 AND end_digest = ?2", &statement,
               failure)) {
    return false;
  }
  bindInteger(statement, 1, static_cast<int64_t>(source.fileSize));
  bindDigest(statement, 2, source.fileEnd);
  bool row = false;
  if (!step(history, statement, &row, failure)) return false;
  *id = row ? columnInteger(statement, 0) : 0;
  return true;
}

// The amounts of a record in the order the stamped sums keep them.
int64_t firstOf(const EchoStat& record) { return record.msgs; }
int64_t secondOf(const EchoStat& record) { return record.size; }
int64_t firstOf(const NodeStat& record) { return record.received; }
int64_t secondOf(const NodeStat& record) { return record.sent; }

// The statements of one kind of key, areas or nodes; columns come in the
// stamped sums' order (msgs, size; received, sent).
struct KeySql {
  const char* findKey;
  const char* insertKey;
  const char* updateKey;
  const char* findDay;
  const char* insertDay;
  const char* updateDay;
  const char* loadKeys;
  const char* loadDays;
};

constexpr KeySql kAreaSql = {
    "SELECT id, msgs, size, met_log, met_order FROM areas WHERE area = ?1",
    "INSERT INTO areas (area, msgs, size, met_log, met_order) VALUES (?1, ?2, ?3, ?4, ?5)",
    "UPDATE areas SET msgs = ?2, size = ?3, met_log = ?4, met_order = ?5 WHERE id = ?1",
    "SELECT area_id, rowid, msgs, size FROM area_days WHERE day IS ?1",
    "INSERT INTO area_days (day, area_id, msgs, size) VALUES (?1, ?2, ?3, ?4)",
    "UPDATE area_days SET msgs = ?2, size = ?3 WHERE rowid = ?1",
    "SELECT id, area, msgs, size, met_log FROM areas ORDER BY met_log, met_order",
    "SELECT day, area_id, msgs, size FROM area_days",
};

constexpr KeySql kNodeSql = {
    "SELECT id, received, sent, met_log, met_order FROM nodes WHERE address = ?1",
    "INSERT INTO nodes (address, received, sent, met_log, met_order) VALUES (?1, ?2, ?3, ?4, ?5)",
    "UPDATE nodes SET received = ?2, sent = ?3, met_log = ?4, met_order = ?5 WHERE id = ?1",
    "SELECT node_id, rowid, received, sent FROM node_days WHERE day IS ?1",
    "INSERT INTO node_days (day, node_id, received, sent) VALUES (?1, ?2, ?3, ?4)",
    "UPDATE node_days SET received = ?2, sent = ?3 WHERE rowid = ?1",
    "SELECT id, address, received, sent, met_log FROM nodes ORDER BY met_log, met_order",
    "SELECT day, node_id, received, sent FROM node_days",
};

const KeySql& sqlFor(const EchoStat*) { return kAreaSql; }
const KeySql& sqlFor(const NodeStat*) { return kNodeSql; }

// Adds one log's new part, its stamped sums, to the keys and the days.
template <typename Record>
bool storePart(History& history, int64_t logId, const StampedSums<Record>& sums, std::string* failure) {
  const KeySql& sql = sqlFor(static_cast<const Record*>(nullptr));
  Statement findKey, insertKey, updateKey, findDay, insertDay, updateDay;
  if (!prepare(history, sql.findKey, &findKey, failure) ||
      !prepare(history, sql.insertKey, &insertKey, failure) ||
      !prepare(history, sql.updateKey, &updateKey, failure) ||
      !prepare(history, sql.findDay, &findDay, failure) ||
      !prepare(history, sql.insertDay, &insertDay, failure) ||
      !prepare(history, sql.updateDay, &updateDay, failure)) {
    return false;
  }

  // The keys, in the order this part met them: the first entry of each.
  std::unordered_map<const Record*, int64_t> ids;
  for (const auto& entry : sums.entries) {
    const Record& record = *entry.record;
    if (ids.count(&record) != 0) continue;
    bindBytes(findKey, 1, keyOf(record));
    bool row = false;
    if (!step(history, findKey, &row, failure)) return false;
    if (!row) {
      sqlite3_reset(findKey.stmt);
      bindBytes(insertKey, 1, keyOf(record));
      bindInteger(insertKey, 2, firstOf(record));
      bindInteger(insertKey, 3, secondOf(record));
      bindInteger(insertKey, 4, logId);
      bindInteger(insertKey, 5, ++history.lastMetOrder);
      if (!run(history, insertKey, failure)) return false;
      ids[&record] = sqlite3_last_insert_rowid(history.db);
    } else {
      const int64_t id = columnInteger(findKey, 0);
      const int64_t first = wrappingAdd(columnInteger(findKey, 1), firstOf(record));
      const int64_t second = wrappingAdd(columnInteger(findKey, 2), secondOf(record));
      int64_t metLog = columnInteger(findKey, 3);
      int64_t metOrder = columnInteger(findKey, 4);
      sqlite3_reset(findKey.stmt);
      // Met in an earlier log than where it was met first so far: that
      // log grew since, and the key orders after what that log met before.
      if (logId < metLog) {
        metLog = logId;
        metOrder = ++history.lastMetOrder;
      }
      bindInteger(updateKey, 1, id);
      bindInteger(updateKey, 2, first);
      bindInteger(updateKey, 3, second);
      bindInteger(updateKey, 4, metLog);
      bindInteger(updateKey, 5, metOrder);
      ids[&record] = id;
      if (!run(history, updateKey, failure)) return false;
    }
    killPoint("insert");
  }

  // The days, one at a time: what each already holds, then the sums added.
  std::map<uint32_t, std::vector<const typename StampedSums<Record>::Entry*>> byDay;
  for (const auto& entry : sums.entries) byDay[entry.stamp].push_back(&entry);
  struct Held {
    int64_t rowid;
    int64_t first;
    int64_t second;
  };
  std::unordered_map<int64_t, Held> held;
  for (const auto& [stamp, entries] : byDay) {
    held.clear();
    bindDay(findDay, 1, stamp);
    bool row = false;
    bool ok;
    while ((ok = step(history, findDay, &row, failure)) && row) {
      held[columnInteger(findDay, 0)] =
          Held{columnInteger(findDay, 1), columnInteger(findDay, 2), columnInteger(findDay, 3)};
    }
    if (!ok) return false;
    sqlite3_reset(findDay.stmt);
    for (const auto* entry : entries) {
      const int64_t id = ids[entry->record];
      auto found = held.find(id);
      if (found == held.end()) {
        bindDay(insertDay, 1, stamp);
        bindInteger(insertDay, 2, id);
        bindInteger(insertDay, 3, entry->first);
        bindInteger(insertDay, 4, entry->second);
        if (!run(history, insertDay, failure)) return false;
      } else {
        bindInteger(updateDay, 1, found->second.rowid);
        bindInteger(updateDay, 2, wrappingAdd(found->second.first, entry->first));
        bindInteger(updateDay, 3, wrappingAdd(found->second.second, entry->second));
        if (!run(history, updateDay, failure)) return false;
      }
      killPoint("insert");
    }
  }
  return true;
}

// The traffic of a log's unfinished last line, kept in its row.
struct Pending {
  int64_t log = 0;
  bool isEcho = false;
  std::string key;
  uint32_t stamp = kUndatedStamp;
  int64_t first = 0;
  int64_t second = 0;
};

// The one line of `part`, if it recorded one.
bool pendingOf(DailyTraffic& part, Pending* pending) {
  if (!part.echoDays.entries.empty()) {
    const auto& entry = part.echoDays.entries.front();
    *pending = Pending{0, true, entry.record->name, entry.stamp, entry.first, entry.second};
    return true;
  }
  if (!part.nodeDays.entries.empty()) {
    const auto& entry = part.nodeDays.entries.front();
    *pending = Pending{0, false, entry.record->addressText, entry.stamp, entry.first, entry.second};
    return true;
  }
  return false;
}

// The earliest and latest day of the stamped sums, widening `first` and
// `last` (kUndatedStamp: none yet).
template <typename Record>
void widenDays(const StampedSums<Record>& sums, uint32_t* first, uint32_t* last) {
  for (const auto& entry : sums.entries) {
    if (entry.stamp == kUndatedStamp) continue;
    if (*first == kUndatedStamp || entry.stamp < *first) *first = entry.stamp;
    if (*last == kUndatedStamp || entry.stamp > *last) *last = entry.stamp;
  }
}

bool createSchema(History& history, std::string* failure) {
  for (const char* sql : kSchema) {
    if (!execute(history, sql, failure)) return false;
  }
  return true;
}

// Tells a mirstat history from every other file, inside the transaction:
// an empty database becomes one (unless only read).
bool checkSchema(History& history, bool mayCreate, bool* empty, std::string* failure) {
  int64_t application = 0, version = 0, objects = 0;
  if (!queryInteger(history, "PRAGMA application_id", &application, failure) ||
      !queryInteger(history, "PRAGMA user_version", &version, failure) ||
      !queryInteger(history, "SELECT count(*) FROM sqlite_master", &objects, failure)) {
    if (sqlite3_errcode(history.db) == SQLITE_NOTADB)
      *failure = std::string(kNotAHistory) + " (" + *failure + ")";
    return false;
  }
  *empty = application == 0 && version == 0 && objects == 0;
  if (*empty) return !mayCreate || createSchema(history, failure);
  if (application != kApplicationId) {
    *failure = kNotAHistory;
    return false;
  }
  if (version > kHistoryVersion) {
    *failure = "history version " + std::to_string(version) + " is newer than this mirstat-export's (" +
               std::to_string(kHistoryVersion) + ")";
    return false;
  }
  // Later versions upgrade older files here, step by step, in this
  // transaction; version 1 is the first.
  if (version < 1) {
    *failure = kNotAHistory;
    return false;
  }
  return true;
}

bool openDatabase(History& history, const std::string& path, HistoryOpen mode, int waitSeconds, bool* empty,
                  std::string* failure) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT || mode == HistoryOpen::kReadOnly) {
      *failure = std::strerror(errno);
      return false;
    }
  } else if (S_ISDIR(info.st_mode)) {
    *failure = std::strerror(EISDIR);
    return false;
  } else if (!S_ISREG(info.st_mode)) {
    // A device or a FIFO keeps no history, and SQLite would put its
    // journal beside it (/dev/null-journal).
    *failure = kNotARegularFile;
    return false;
  }
  // A path is a path: never a "file:" URI with options of its own, nor
  // ":memory:", SQLite's database that no file keeps.
  const bool special = path.compare(0, 5, "file:") == 0 || path == ":memory:";
  const std::string name = special ? "./" + path : path;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == HistoryOpen::kRecording) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(name.c_str(), &history.db, flags, nullptr) != SQLITE_OK) {
    // SQLite says "unable to open database file" whatever open(2) met: the
    // system's reason (a missing folder, a permission) says more.
    const int systemError = history.db != nullptr ? sqlite3_system_errno(history.db) : ENOMEM;
    *failure = systemError != 0 ? std::strerror(systemError) : errorOf(history);
    return false;
  }
  sqlite3_busy_timeout(history.db, waitSeconds > INT_MAX / 1000 ? INT_MAX : waitSeconds * 1000);
  sqlite3_db_config(history.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
#ifdef MIRSTAT_KILL_POINTS
  // A small page cache spills the run's changes into the file before the
  // commit, so that the kills also meet a hot journal.
  if (!execute(history, "PRAGMA cache_size = 2", failure)) return false;
  sqlite3_commit_hook(history.db, &killAtCommit, nullptr);
#endif
  history.readOnly = sqlite3_db_readonly(history.db, "main") == 1;
  // A run that records takes the file for writing at once, so that a second
  // run waits here and then sees all that the first one counted.
  const bool recording = mode == HistoryOpen::kRecording && !history.readOnly;
  if (!execute(history, recording ? "BEGIN IMMEDIATE" : "BEGIN", failure)) {
    if (sqlite3_errcode(history.db) == SQLITE_NOTADB)
      *failure = std::string(kNotAHistory) + " (" + *failure + ")";
    return false;
  }
  history.inTransaction = true;
  return checkSchema(history, recording, empty, failure);
}

}  // namespace

bool openHistory(History& history, const std::string& path, HistoryOpen mode, int waitSeconds,
                 std::string* failure) {
  history.path = path;
  bool empty = false;
  if (!openDatabase(history, path, mode, waitSeconds, &empty, failure)) {
    closeHistory(history);
    return false;
  }
  history.empty = empty && (mode == HistoryOpen::kReadOnly || history.readOnly);
  if (history.empty) return true;
  int64_t areas = 0, nodes = 0;
  if (!queryInteger(history, "SELECT coalesce(max(met_order), 0) FROM areas", &areas, failure) ||
      !queryInteger(history, "SELECT coalesce(max(met_order), 0) FROM nodes", &nodes, failure)) {
    closeHistory(history);
    return false;
  }
  history.lastMetOrder = std::max(areas, nodes);
  return true;
}

bool commitHistory(History& history, std::string* failure) {
  if (!execute(history, "COMMIT", failure)) {
    closeHistory(history);
    return false;
  }
  history.inTransaction = false;
  killPoint("committed");
  return true;
}

void closeHistory(History& history) {
  if (history.db == nullptr) return;
  if (history.inTransaction) sqlite3_exec(history.db, "ROLLBACK", nullptr, nullptr, nullptr);
  history.inTransaction = false;
  sqlite3_close_v2(history.db);
  history.db = nullptr;
}

namespace {

// A compressed file that is now counted to its end, as part of the log `id`.
bool rememberCompressed(History& history, const LogSource& source, int64_t id, std::string* failure) {
  Statement statement;
  if (!prepare(history, "INSERT OR REPLACE INTO gzip_files (size, end_digest, log_id) VALUES (?1, ?2, ?3)",
               &statement, failure)) {
    return false;
  }
  bindInteger(statement, 1, static_cast<int64_t>(source.fileSize));
  bindDigest(statement, 2, source.fileEnd);
  bindInteger(statement, 3, id);
  return run(history, statement, failure);
}

// A log with nothing new, or a copy of one counted before.
void passOver(History& history, int64_t id, RecordedLog* recorded) {
  recorded->kind = RecordedLog::Kind::kNothingNew;
  auto counted = history.countedBy.find(id);
  if (counted != history.countedBy.end()) recorded->countedAs = counted->second;
}

// The same for a log that was read to its end to tell it: a compressed one
// is remembered, so that the next run passes it over without inflating it
// (unless the file can only be read).
bool passOverRead(History& history, const LogSource& source, int64_t id, RecordedLog* recorded,
                  std::string* failure) {
  passOver(history, id, recorded);
  return !source.compressed || history.readOnly || rememberCompressed(history, source, id, failure);
}

bool historyFailure(RecordFailure* failure, std::string text) {
  failure->inHistory = true;
  failure->text = std::move(text);
  return false;
}

bool logFailure(RecordFailure* failure, std::string text) {
  failure->inHistory = false;
  failure->text = std::move(text);
  return false;
}

// Writes the row of a log that was read to `scanned`: a new one when `id`
// is 0, which is then set.
bool storeLogRow(History& history, const std::string& path, const LogSource& source,
                 const ResumedScan& scanned, const LogRow& before, DailyTraffic& finished,
                 DailyTraffic& unfinished, int64_t* id, std::string* failure) {
  uint32_t firstDay = before.firstDay, lastDay = before.lastDay;
  widenDays(finished.echoDays, &firstDay, &lastDay);
  widenDays(finished.nodeDays, &firstDay, &lastDay);
  widenDays(unfinished.echoDays, &firstDay, &lastDay);
  widenDays(unfinished.nodeDays, &firstDay, &lastDay);
  const size_t head = static_cast<size_t>(std::min<uint64_t>(source.head.size(), scanned.length));

  Statement statement;
  const char* sql =
      *id == 0
          ? "INSERT INTO logs (path, head, fingerprint, length, counted, end_digest, first_day, last_day,"
            " pending_area, pending_node, pending_day, pending_first, pending_second)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"
          : "UPDATE logs SET path = ?1, head = ?2, fingerprint = ?3, length = ?4, counted = ?5,"
            " end_digest = ?6, first_day = ?7, last_day = ?8, pending_area = ?9, pending_node = ?10,"
            " pending_day = ?11, pending_first = ?12, pending_second = ?13 WHERE id = ?14";
  if (!prepare(history, sql, &statement, failure)) return false;
  bindBytes(statement, 1, path);
  bindInteger(statement, 2, static_cast<int64_t>(head));
  bindDigest(statement, 3, digestOf(std::string_view(source.head).substr(0, head)));
  bindInteger(statement, 4, static_cast<int64_t>(scanned.length));
  bindInteger(statement, 5, static_cast<int64_t>(scanned.unfinishedFrom));
  bindDigest(statement, 6, scanned.end);
  if (firstDay != kUndatedStamp) bindDay(statement, 7, firstDay);
  if (lastDay != kUndatedStamp) bindDay(statement, 8, lastDay);
  Pending pending;
  if (pendingOf(unfinished, &pending)) {
    bindBytes(statement, pending.isEcho ? 9 : 10, pending.key);
    bindDay(statement, 11, pending.stamp);
    bindInteger(statement, 12, pending.first);
    bindInteger(statement, 13, pending.second);
  }
  if (*id != 0) bindInteger(statement, 14, *id);
  if (!run(history, statement, failure)) return false;
  if (*id == 0) *id = sqlite3_last_insert_rowid(history.db);
  Statement point;
  if (!prepare(history,
               "INSERT OR REPLACE INTO log_points (log_id, length, head, fingerprint, end_digest)"
               " VALUES (?1, ?2, ?3, ?4, ?5)",
               &point, failure)) {
    return false;
  }
  bindInteger(point, 1, *id);
  bindInteger(point, 2, static_cast<int64_t>(scanned.length));
  bindInteger(point, 3, static_cast<int64_t>(head));
  bindDigest(point, 4, digestOf(std::string_view(source.head).substr(0, head)));
  bindDigest(point, 5, scanned.end);
  return run(history, point, failure) &&
         (!source.compressed || rememberCompressed(history, source, *id, failure));
}

}  // namespace

bool recordLog(History& history, const std::string& path, int fd, const DateFormat& dates, ScanCounts* counts,
               RecordedLog* recorded, RecordFailure* failure) {
  *recorded = RecordedLog();
  std::string text;
  // A pipe cannot be read again from an offset: what it holds is copied to
  // a temporary file first, which is then the log.
  struct Copy {
    ~Copy() {
      if (fd >= 0) ::close(fd);
    }
    int fd = -1;
  } copy;
  struct stat info;
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    copy.fd = copyToTemporaryFile(fd, &text);
    if (copy.fd < 0) return logFailure(failure, text);
    fd = copy.fd;
  }
  LogSource source;
  if (!openLogSource(fd, &source, &text)) return logFailure(failure, text);
  // A compressed file read to its end before is passed over uninflated.
  if (source.compressed && !history.empty) {
    int64_t id = 0;
    if (!findCompressed(history, source, &id, &text)) return historyFailure(failure, text);
    if (id != 0) {
      passOver(history, id, recorded);
      return true;
    }
  }
  if (!readLogHead(source, &text)) return logFailure(failure, text);
  // Nothing to count in an empty log, nor anything to know it by.
  if (source.lengthKnown && source.length == 0) {
    recorded->kind = RecordedLog::Kind::kNothingNew;
    return true;
  }
  if (history.empty) {
    // A file read only, that holds nothing yet: everything would be new.
    return historyFailure(failure, sqlite3_errstr(SQLITE_READONLY));
  }

  std::vector<LogRow> candidates;
  if (!findCandidates(history, source.head, &candidates, &text)) return historyFailure(failure, text);
  std::vector<EarlierPoint> points;
  if (!findEarlierPoints(history, source, &points, &text)) return historyFailure(failure, text);
  std::vector<WindowProbe> probes(candidates.size() + points.size());
  for (size_t i = 0; i < candidates.size(); ++i) probes[i].end = static_cast<uint64_t>(candidates[i].length);
  for (size_t i = 0; i < points.size(); ++i)
    probes[candidates.size() + i].end = static_cast<uint64_t>(points[i].length);
  if (!probes.empty() && !probeWindows(source, probes, &text)) return logFailure(failure, text);
  // The log is the one counted before whose end it still holds; of several,
  // the one counted furthest.
  const LogRow* match = nullptr;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!probes[i].reached || probes[i].digest != candidates[i].endDigest) continue;
    if (match == nullptr || candidates[i].length > match->length) match = &candidates[i];
  }
  if (match != nullptr && source.lengthKnown && source.length == static_cast<uint64_t>(match->length)) {
    return passOverRead(history, source, match->id, recorded, &text) || historyFailure(failure, text);
  }
  // A copy of a log as it was at an earlier reading.
  for (size_t i = 0; match == nullptr && i < points.size(); ++i) {
    const WindowProbe& probe = probes[candidates.size() + i];
    if (probe.reached && probe.digest == points[i].endDigest && source.lengthKnown &&
        source.length == static_cast<uint64_t>(points[i].length)) {
      return passOverRead(history, source, points[i].log, recorded, &text) || historyFailure(failure, text);
    }
  }
  if (history.readOnly) return historyFailure(failure, sqlite3_errstr(SQLITE_READONLY));

  DailyTraffic finished, unfinished;
  const Stamping finishedDays = dayStamping(dates, finished);
  const Stamping unfinishedDays = dayStamping(dates, unfinished);
  ScanTarget finishedTarget{&finished.echoes, &finished.nodes, ScanOptions()};
  finishedTarget.options.stamping = &finishedDays;
  ScanTarget unfinishedTarget{&unfinished.echoes, &unfinished.nodes, ScanOptions()};
  unfinishedTarget.options.stamping = &unfinishedDays;
  const uint64_t from = match != nullptr ? static_cast<uint64_t>(match->counted) : 0;
  ResumedScan scanned;
  if (!scanFrom(source, from, finishedTarget, unfinishedTarget, counts, &scanned, &text)) {
    return logFailure(failure, text);
  }
  killPoint("scan");

  int64_t id = match != nullptr ? match->id : 0;
  const LogRow before = match != nullptr ? *match : LogRow();
  if (!storeLogRow(history, path, source, scanned, before, finished, unfinished, &id, &text) ||
      !storePart(history, id, finished.echoDays, &text) ||
      !storePart(history, id, finished.nodeDays, &text)) {
    return historyFailure(failure, text);
  }
  history.countedBy.emplace(id, path);
  recorded->kind = match != nullptr ? RecordedLog::Kind::kGrown : RecordedLog::Kind::kNew;
  return true;
}

namespace {

bool loadPending(History& history, std::vector<Pending>* pending, std::string* failure) {
  Statement statement;
  if (!prepare(history,
               "SELECT id, pending_area, pending_node, pending_day, pending_first, pending_second FROM logs"
               " WHERE pending_area IS NOT NULL OR pending_node IS NOT NULL ORDER BY id",
               &statement, failure)) {
    return false;
  }
  bool row = false;
  bool ok;
  while ((ok = step(history, statement, &row, failure)) && row) {
    Pending line;
    line.log = columnInteger(statement, 0);
    line.isEcho = !columnIsNull(statement, 1);
    line.key = std::string(columnBytes(statement, line.isEcho ? 1 : 2));
    if (!columnStamp(statement, 3, &line.stamp)) {
      *failure = "malformed day in the logs table";
      return false;
    }
    line.first = columnInteger(statement, 4);
    line.second = columnInteger(statement, 5);
    pending->push_back(std::move(line));
  }
  return ok;
}

EchoStat* addTraffic(EchoTable& table, std::string_view key, int64_t first, int64_t second) {
  return addEchoTraffic(table, key, first, second);
}
NodeStat* addTraffic(NodeTable& table, std::string_view key, int64_t first, int64_t second) {
  return addNodeTraffic(table, key, first, second);
}

void addToRecord(EchoStat& record, int64_t first, int64_t second) {
  record.msgs = wrappingAdd(record.msgs, first);
  record.size = wrappingAdd(record.size, second);
}
void addToRecord(NodeStat& record, int64_t first, int64_t second) {
  record.received = wrappingAdd(record.received, first);
  record.sent = wrappingAdd(record.sent, second);
}

// The keys of one kind in first-met order, each log's unfinished line after
// the keys that log met, then with `days` every day's sums.
template <typename Table, typename Record>
bool loadKind(History& history, bool days, bool echo, const std::vector<Pending>& pending, Table& table,
              StampedSums<Record>& sums, std::string* failure) {
  const KeySql& sql = sqlFor(static_cast<const Record*>(nullptr));
  std::unordered_map<int64_t, Record*> byId;
  std::vector<std::pair<const Pending*, Record*>> pendingDays;
  size_t next = 0;
  auto addPending = [&](const Pending& line) {
    if (line.isEcho != echo) return;
    Record* record = addTraffic(table, line.key, line.first, line.second);
    if (days) pendingDays.emplace_back(&line, record);
  };
  Statement keys;
  if (!prepare(history, sql.loadKeys, &keys, failure)) return false;
  bool row = false;
  bool ok;
  while ((ok = step(history, keys, &row, failure)) && row) {
    const int64_t metLog = columnInteger(keys, 4);
    while (next < pending.size() && pending[next].log < metLog) addPending(pending[next++]);
    byId[columnInteger(keys, 0)] = addTraffic(table, columnBytes(keys, 1), days ? 0 : columnInteger(keys, 2),
                                              days ? 0 : columnInteger(keys, 3));
  }
  if (!ok) return false;
  while (next < pending.size()) addPending(pending[next++]);
  if (!days) return true;

  Statement rows;
  if (!prepare(history, sql.loadDays, &rows, failure)) return false;
  // Each row is a (day, key) pair of its own: its entry goes in as it is,
  // without the index, which the sums rebuild when next asked (as after a
  // caller dropped it). The unfinished lines, which may share an entry with
  // a row, are added after the rows.
  sums.slots.clear();
  sums.recent.slots.clear();
  // Rows of one day mostly follow each other.
  std::string lastDay;
  bool lastNull = false;
  uint32_t stamp = kUndatedStamp;
  bool haveStamp = false;
  while ((ok = step(history, rows, &row, failure)) && row) {
    const bool null = columnIsNull(rows, 0);
    std::string_view text;
    if (!null) {
      const unsigned char* bytes = sqlite3_column_text(rows.stmt, 0);
      if (bytes != nullptr)
        text = std::string_view(reinterpret_cast<const char*>(bytes),
                                static_cast<size_t>(sqlite3_column_bytes(rows.stmt, 0)));
    }
    if (!haveStamp || null != lastNull || (!null && text != lastDay)) {
      if (!columnStamp(rows, 0, &stamp)) {
        *failure = "malformed day in the day tables";
        return false;
      }
      lastNull = null;
      lastDay.assign(text.data(), text.size());
      haveStamp = true;
    }
    auto found = byId.find(columnInteger(rows, 1));
    if (found == byId.end()) {
      *failure = "a day's row names no key";
      return false;
    }
    const int64_t first = columnInteger(rows, 2);
    const int64_t second = columnInteger(rows, 3);
    addToRecord(*found->second, first, second);
    sums.entries.push_back({found->second, stamp, first, second});
  }
  if (!ok) return false;
  for (const auto& [line, record] : pendingDays)
    addStamped(sums, line->stamp, record, line->first, line->second);
  return true;
}

}  // namespace

bool loadTraffic(History& history, bool days, DailyTraffic* traffic, std::string* failure) {
  if (history.empty) return true;
  std::vector<Pending> pending;
  return loadPending(history, &pending, failure) &&
         loadKind(history, days, true, pending, traffic->echoes, traffic->echoDays, failure) &&
         loadKind(history, days, false, pending, traffic->nodes, traffic->nodeDays, failure);
}

}  // namespace mirstat
