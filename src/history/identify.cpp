// Identifying a log: the logs whose first bytes it has, the points it may
// end at, and compressed files counted to their end; and from them the one
// decision of what the history knows of a log and where its new part
// begins.
#include <sqlite3.h>

#include <algorithm>

#include "history/recording.h"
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

namespace {

// The log counted before whose first bytes `source` has and whose end it
// still holds, the one counted furthest; and the points of any log that it
// ends at. Null and 0 when none.
struct Match {
  std::vector<LogRow> candidates;
  const LogRow* log = nullptr;
  int64_t pointOf = 0;
};

// The probes of the ends of the candidates, then of the points.
std::vector<WindowProbe> probesOf(const std::vector<LogRow>& candidates,
                                  const std::vector<EarlierPoint>& points) {
  std::vector<WindowProbe> probes(candidates.size() + points.size());
  for (size_t i = 0; i < candidates.size(); ++i) probes[i].end = static_cast<uint64_t>(candidates[i].length);
  for (size_t i = 0; i < points.size(); ++i)
    probes[candidates.size() + i].end = static_cast<uint64_t>(points[i].length);
  return probes;
}

Failure findMatch(History& history, LogSource& source, Match* match) {
  std::string text;
  if (!findCandidates(history, source.head, &match->candidates, &text)) return historyFailure(text);
  std::vector<EarlierPoint> points;
  if (!findEarlierPoints(history, source, &points, &text)) return historyFailure(text);
  const std::vector<LogRow>& candidates = match->candidates;
  std::vector<WindowProbe> probes = probesOf(candidates, points);
  if (!probes.empty()) {
    if (Failure probed = probeWindows(source, probes); !probed.ok())
      return failedIn(FailedPart::kLog, probed);
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const LogRow& candidate = candidates[i];
    if (!probes[i].reached || probes[i].digest != candidate.endDigest) continue;
    if (match->log == nullptr || candidate.length > match->log->length) match->log = &candidate;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const WindowProbe& probe = probes[candidates.size() + i];
    if (probe.reached && probe.digest == points[i].endDigest && source.lengthKnown &&
        source.length == static_cast<uint64_t>(points[i].length)) {
      match->pointOf = points[i].log;
    }
  }
  return Failure();
}

// The log of the history that holds all that the plain log `log` holds
// since `longer`, another log of the run, begins with it and holds the end
// of that log, counted at least as far: 0 when none.
Failure heldByLonger(History& history, RunLog& log, RunLog& longer, int64_t* id) {
  *id = 0;
  const size_t head = std::min(log.source.head.size(), longer.source.head.size());
  if (longer.source.compressed || longer.source.fileSize <= log.source.fileSize ||
      log.source.head.compare(0, head, longer.source.head, 0, head) != 0) {
    return Failure();
  }
  Match match;
  const Failure found = findMatch(history, longer.source, &match);
  // That log's own failure is told when it is recorded.
  if (!found.ok()) return found.part == FailedPart::kHistory ? found : Failure();
  if (match.log == nullptr || static_cast<uint64_t>(match.log->counted) < log.source.fileSize)
    return Failure();
  bool same = false;
  if (Failure compared = samePrefix(log.source, longer.source, log.source.fileSize, &same); !compared.ok())
    return failedIn(FailedPart::kLog, compared);
  if (same) *id = match.log->id;
  return Failure();
}

// The beginning of one of `later` whose bytes were counted further, with
// the window before its own end.
Failure findLonger(History& history, RunLog& log, const std::vector<RunLog*>& later, Identity* identity) {
  for (RunLog* other : later) {
    int64_t id = 0;
    if (Failure held = heldByLonger(history, log, *other, &id); !held.ok()) return held;
    if (id == 0) continue;
    std::vector<WindowProbe> end(1);
    end[0].end = log.source.fileSize;
    if (Failure probed = probeWindows(log.source, end); !probed.ok())
      return failedIn(FailedPart::kLog, probed);
    identity->kind = Identity::Kind::kBeginning;
    identity->knownAs = id;
    identity->end = end[0].digest;
    break;
  }
  return Failure();
}

}  // namespace

Failure identify(History& history, RunLog& log, const std::vector<RunLog*>& later, Identity* identity) {
  *identity = Identity();
  LogSource& source = log.source;
  Match match;
  if (Failure found = findMatch(history, source, &match); !found.ok()) return found;
  if (match.log != nullptr) {
    identity->matched = true;
    identity->match = *match.log;
    // Read to where it was counted to: nothing new.
    if (source.lengthKnown && source.length == static_cast<uint64_t>(match.log->length)) {
      identity->kind = Identity::Kind::kCounted;
      identity->knownAs = match.log->id;
    }
    return Failure();
  }
  // A copy of a log as it was at an earlier reading.
  if (match.pointOf != 0) {
    identity->kind = Identity::Kind::kCounted;
    identity->knownAs = match.pointOf;
    return Failure();
  }
  if (source.compressed) return Failure();
  return findLonger(history, log, later, identity);
}

}  // namespace mirstat::db
