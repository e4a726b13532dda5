// Identifying a log: the logs whose first bytes it has, the points it may
// end at, and compressed files counted to their end.
#include <sqlite3.h>

#include "history/sqlite.h"
#include "history/stored.h"

namespace mirstat::db {

namespace {

bool readLogRow(Statement& statement, LogRow* log) {
  log->id = columnInteger(statement, 0);
  log->head = columnInteger(statement, 1);
  log->length = columnInteger(statement, 2);
  log->counted = columnInteger(statement, 3);
  log->endDigest = columnDigest(statement, 4);
  log->pieceEnd = sqlite3_column_type(statement.stmt, 7) == SQLITE_NULL ? -1 : columnInteger(statement, 7);
  return log->pieceEnd >= -1 && log->pieceEnd <= log->counted && columnStamp(statement, 5, &log->firstDay) &&
         columnStamp(statement, 6, &log->lastDay) && log->head >= 0 && log->counted >= 0 &&
         log->counted <= log->length;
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

}  // namespace

bool findCandidates(History& history, const std::string& head, std::vector<LogRow>* logs,
                    std::string* failure) {
  std::vector<std::pair<int64_t, Digest>> fingerprints;
  if (!fingerprintsOf(history, "SELECT DISTINCT head FROM logs ORDER BY head", head, &fingerprints,
                      failure)) {
    return false;
  }
  Statement byFingerprint;
  // A history of version 1, which is only read, keeps no pieces.
  const std::string sql = std::string("SELECT id, head, length, counted, end_digest, first_day, last_day, ") +
                          (history.version >= 2 ? "piece_end" : "NULL") +
                          " FROM logs WHERE head = ?1 AND fingerprint = ?2";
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

bool findCompressed(History& history, const LogSource& source, int64_t* id, std::string* failure) {
  Statement statement;
  if (!prepare(history, "SELECT log_id FROM gzip_files WHERE size = ?1 AND digest = ?2", &statement,
               failure)) {
    return false;
  }
  bindInteger(statement, 1, static_cast<int64_t>(source.fileSize));
  bindDigest(statement, 2, source.fileDigest);
  bool row = false;
  if (!step(history, statement, &row, failure)) return false;
  *id = row ? columnInteger(statement, 0) : 0;
  return true;
}

bool knownTail(History& history, uint64_t length, Digest tail, bool* known, std::string* failure) {
  *known = false;
  if (length == 0 || history.version < 2) return true;
  Statement statement;
  if (!prepare(
          history,
          "SELECT 1 FROM logs WHERE piece_end IS NOT NULL AND counted - piece_end = ?1 AND tail_digest = ?2"
          " LIMIT 1",
          &statement, failure)) {
    return false;
  }
  bindInteger(statement, 1, static_cast<int64_t>(length));
  bindDigest(statement, 2, tail);
  return step(history, statement, known, failure);
}

}  // namespace mirstat::db
