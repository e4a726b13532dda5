// The history's file: its schema, telling it from every other file, and
// the run's transaction from the open to the commit or the rollback.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "history/history.h"
#include "history/sqlite.h"
#include "history/stored.h"

namespace mirstat {

using namespace db;

namespace {

// PRAGMA application_id of a mirstat history: "MirS".
constexpr int kApplicationId = 0x4D697253;

// The digest of every piece of decoded bytes counted (pieceDigestOf): a
// line is counted only when its piece is not among them.
constexpr char kPiecesTable[] = "CREATE TABLE pieces (digest BLOB PRIMARY KEY) WITHOUT ROWID";
// Compressed files known to be counted to their end, by their size and the
// digest of all their stored bytes: passed over without inflating them.
constexpr char kCompressedTable[] =
    "CREATE TABLE gzip_files (size INTEGER NOT NULL, digest BLOB NOT NULL,"
    " log_id INTEGER NOT NULL REFERENCES logs (id), PRIMARY KEY (size, digest)) WITHOUT ROWID";

// Version 2. Keys (areas, nodes) are kept once, with their whole sums and
// where they were first met: the log (in the order logs were first
// counted) and a counter that grows across runs, so that keys that compare
// equal (2:5020/1234 and 2:5020/1234.0) come back in first-met order. A
// log's unfinished last line is kept apart, in its row of `logs`, until the
// log grows past it and the line is counted whole.
#define MIRSTAT_HOUR_TABLES                                                                                \
  "CREATE TABLE hours (day TEXT NOT NULL, hour INTEGER NOT NULL, msgs INTEGER NOT NULL,"                   \
  " size INTEGER NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL,"                              \
  " PRIMARY KEY (day, hour)) WITHOUT ROWID",                                                               \
      "CREATE TABLE area_hours (day TEXT NOT NULL, hour INTEGER NOT NULL,"                                 \
      " area_id INTEGER NOT NULL REFERENCES areas (id), msgs INTEGER NOT NULL, size INTEGER NOT NULL,"     \
      " PRIMARY KEY (day, hour, area_id)) WITHOUT ROWID",                                                  \
      "CREATE TABLE node_hours (day TEXT NOT NULL, hour INTEGER NOT NULL,"                                 \
      " node_id INTEGER NOT NULL REFERENCES nodes (id), received INTEGER NOT NULL, sent INTEGER NOT NULL," \
      " PRIMARY KEY (day, hour, node_id)) WITHOUT ROWID",                                                  \
      "CREATE TABLE hour_keeping (keep_days INTEGER NOT NULL, hours_from TEXT, key_hours_from TEXT,"       \
      " newest_time INTEGER)",                                                                             \
      "CREATE VIEW echoes_by_hour AS SELECT day, hour, area, area_hours.size AS size,"                     \
      " area_hours.msgs AS msgs FROM area_hours JOIN areas ON areas.id = area_hours.area_id",              \
      "CREATE VIEW nodes_by_hour AS SELECT day, hour, address, node_hours.sent AS sent,"                   \
      " node_hours.received AS received FROM node_hours JOIN nodes ON nodes.id = node_hours.node_id"

// Version 3 adds the hours: `hours` holds all keys' traffic per hour of
// the lines whose time reads, for every day from hours_from on (NULL: every
// day); area_hours and node_hours each key's per hour, hour 24 being the
// lines whose time does not read, for the days from key_hours_from on
// (NULL: every day), folded away at the end of a run past the keep_days
// days that end at the newest day. newest_time is the newest dated line's
// time, in seconds since 1970-01-01 of the log's clock.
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
    " pending_first INTEGER, pending_second INTEGER,"           //   (msgs, size or received, sent)
    " piece_end INTEGER,"      // where its last piece ends (NULL: counted before pieces were kept)
    " tail_digest BLOB,"       // pieceDigestOf its finished lines after that, up to counted
    " pending_hour INTEGER)",  // the unfinished line's hour, 24 where its time does not read
    "CREATE INDEX logs_by_fingerprint ON logs (head, fingerprint)",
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
    kPiecesTable,
    kCompressedTable,
    MIRSTAT_HOUR_TABLES,
    "INSERT INTO hour_keeping (keep_days) VALUES (62)",
    "PRAGMA application_id = 1298756179",
    "PRAGMA user_version = 3",
};
static_assert(kApplicationId == 1298756179 && kHistoryVersion == 3, "the schema's pragmas say the same");

// From version 1: the pieces, where each log's last one ends (none yet:
// its bytes stay known by its fingerprints and points), and compressed
// files known by a digest of all their stored bytes; those of version 1,
// known by their last 64 KiB, are inflated once more and then known so.
constexpr const char* kUpgradeFrom1[] = {
    "ALTER TABLE logs ADD COLUMN piece_end INTEGER",
    "ALTER TABLE logs ADD COLUMN tail_digest BLOB",
    kPiecesTable,
    "DROP TABLE gzip_files",
    kCompressedTable,
    "PRAGMA user_version = 2",
};

// From version 2: the days counted so far have no hours, which begin on
// the day after the newest one.
constexpr const char* kUpgradeFrom2[] = {
    MIRSTAT_HOUR_TABLES,
    "ALTER TABLE logs ADD COLUMN pending_hour INTEGER",
    "INSERT INTO hour_keeping (keep_days, hours_from, key_hours_from)"
    " SELECT 62, date(newest, '+1 day'), date(newest, '+1 day') FROM (SELECT max(day) AS newest FROM"
    " (SELECT max(day) AS day FROM area_days UNION ALL SELECT max(day) FROM node_days"
    " UNION ALL SELECT max(pending_day) FROM logs))",
    "PRAGMA user_version = 3",
};
#undef MIRSTAT_HOUR_TABLES

constexpr char kNotAHistory[] = "not a mirstat history";
constexpr char kNotARegularFile[] = "not a regular file";

}  // namespace

#ifdef MIRSTAT_KILL_POINTS
namespace db {

namespace {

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

}  // namespace

void killPoint(const char* name) {
  static long killPasses = 0, stopPasses = 0;
  if (nthPass("MIRSTAT_KILL_AT", name, &killPasses)) ::raise(SIGKILL);
  if (nthPass("MIRSTAT_STOP_AT", name, &stopPasses)) ::raise(SIGSTOP);
}

}  // namespace db

namespace {

int killAtCommit(void*) {
  killPoint("commit");
  return 0;
}

}  // namespace
#endif

namespace {

// Rolls back what was not committed and closes the file.
void closeHistory(History& history) {
  if (history.db == nullptr) return;
  // Removed while the run still holds it, so that no other run can have
  // counted into it meanwhile.
  if (history.created && history.inTransaction) ::unlink(history.fileName.c_str());
  if (history.inTransaction) sqlite3_exec(history.db, "ROLLBACK", nullptr, nullptr, nullptr);
  history.inTransaction = false;
  sqlite3_close_v2(history.db);
  history.db = nullptr;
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
    if (sqlite3_extended_errcode(history.db) == SQLITE_READONLY_ROLLBACK) *failure = kHotJournal;
    return false;
  }
  *empty = application == 0 && version == 0 && objects == 0;
  history.version = kHistoryVersion;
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
  if (version < 1) {
    *failure = kNotAHistory;
    return false;
  }
  // An older file is upgraded in this transaction by a run that records; a
  // run that only reads reads it as it is.
  history.version = static_cast<int>(version);
  if (version == 1 && mayCreate) {
    for (const char* sql : kUpgradeFrom1) {
      if (!execute(history, sql, failure)) return false;
    }
    history.version = 2;
  }
  if (history.version == 2 && mayCreate) {
    for (const char* sql : kUpgradeFrom2) {
      if (!execute(history, sql, failure)) return false;
    }
    history.version = 3;
  }
  return true;
}

// Why a new file cannot be made at `path`: SQLite, refused the folder,
// tries to open the file for reading instead and leaves that attempt's
// ENOENT. 0 when the folder takes new files.
int folderRefusal(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Opens the file at `path`, `*absent` when there was none yet.
bool openFile(History& history, const std::string& path, HistoryOpen mode, bool* absent,
              std::string* failure) {
  struct stat info;
  *absent = false;
  if (::stat(path.c_str(), &info) != 0) {
    *absent = true;
    if (errno != ENOENT || mode != HistoryOpen::kRecording) {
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
  history.fileName = special ? "./" + path : path;
  int flags = SQLITE_OPEN_NOMUTEX;
  flags |= mode == HistoryOpen::kUnchanged ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (mode == HistoryOpen::kRecording) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(history.fileName.c_str(), &history.db, flags, nullptr) != SQLITE_OK) {
    // SQLite says "unable to open database file" whatever open(2) met: the
    // system's reason (a missing folder, a permission) says more.
    int systemError = history.db != nullptr ? sqlite3_system_errno(history.db) : ENOMEM;
    if (*absent && systemError == ENOENT) {
      if (const int refusal = folderRefusal(path); refusal != 0) systemError = refusal;
    }
    *failure = systemError != 0 ? std::strerror(systemError) : errorOf(history);
    return false;
  }
  return true;
}

// Begins the run's transaction on the open database and checks what it
// holds.
bool beginRun(History& history, HistoryOpen mode, int waitSeconds, bool* empty, std::string* failure) {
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

namespace {

// What the open database holds once the run has begun.
bool finishOpen(History& history, HistoryOpen mode, bool empty, std::string* failure) {
  history.empty = empty && (mode != HistoryOpen::kRecording || history.readOnly);
  if (history.empty) return true;
  int64_t areas = 0, nodes = 0;
  if (!queryInteger(history, "SELECT coalesce(max(met_order), 0) FROM areas", &areas, failure) ||
      !queryInteger(history, "SELECT coalesce(max(met_order), 0) FROM nodes", &nodes, failure)) {
    return false;
  }
  history.lastMetOrder = std::max(areas, nodes);
  // mirstat-check reads days alone.
  return mode == HistoryOpen::kUnchanged || loadHourKeeping(history, failure);
}

}  // namespace

bool openHistory(History& history, const std::string& path, HistoryOpen mode, int waitSeconds,
                 std::string* failure) {
  history.path = path;
  // A run that made a new file and then recorded nothing removes it again,
  // while it holds it: a run that opened the file meanwhile and finds it
  // gone opens the path again.
  bool empty = false;
  for (int attempt = 0;; ++attempt) {
    bool absent = false;
    if (!openFile(history, path, mode, &absent, failure) ||
        !beginRun(history, mode, waitSeconds, &empty, failure)) {
      closeHistory(history);
      return false;
    }
    struct stat info;
    if (empty && attempt < 3 && ::stat(history.fileName.c_str(), &info) != 0 && errno == ENOENT) {
      closeHistory(history);
      continue;
    }
    history.created = absent && empty && mode == HistoryOpen::kRecording && !history.readOnly;
    break;
  }
  if (!finishOpen(history, mode, empty, failure)) {
    closeHistory(history);
    return false;
  }
  return true;
}

bool openHistoryInMemory(History& history, std::string* failure) {
  history.path = ":memory:";
  bool empty = false;
  if (sqlite3_open_v2(":memory:", &history.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) !=
          SQLITE_OK ||
      !beginRun(history, HistoryOpen::kRecording, 0, &empty, failure) ||
      !finishOpen(history, HistoryOpen::kRecording, empty, failure)) {
    if (failure->empty()) *failure = history.db != nullptr ? errorOf(history) : std::strerror(ENOMEM);
    closeHistory(history);
    return false;
  }
  return true;
}

Failure commitHistory(History& history) {
  std::string text;
  if (!execute(history, "COMMIT", &text)) {
    closeHistory(history);
    return failedIn(FailedPart::kHistory, failureOf(FailureKind::kDatabase, text));
  }
  history.inTransaction = false;
  killPoint("committed");
  return Failure();
}

History::~History() { closeHistory(*this); }

}  // namespace mirstat
