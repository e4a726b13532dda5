// Recording a log: what it holds that the history has not counted yet,
// added to the keys and their days, and the log's row moved on.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "history/history.h"
#include "history/sqlite.h"
#include "history/stored.h"
#include "tables/number.h"

namespace mirstat {

using namespace db;

namespace {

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

  // The days, one at a time: what each already holds is added to; the
  // rows that are new are inserted after, in the order of the days' index,
  // many at once.
  std::map<uint32_t, std::vector<const typename StampedSums<Record>::Entry*>> byDay;
  for (const auto& entry : sums.entries) byDay[entry.stamp].push_back(&entry);
  struct Held {
    int64_t rowid;
    int64_t first;
    int64_t second;
  };
  std::unordered_map<int64_t, Held> held;
  struct NewRow {
    uint32_t stamp;
    int64_t id;
    int64_t first;
    int64_t second;
  };
  std::vector<NewRow> fresh;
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
    const size_t firstFresh = fresh.size();
    for (const auto* entry : entries) {
      const int64_t id = ids[entry->record];
      auto found = held.find(id);
      if (found == held.end()) {
        fresh.push_back(NewRow{stamp, id, entry->first, entry->second});
        continue;
      }
      bindInteger(updateDay, 1, found->second.rowid);
      bindInteger(updateDay, 2, wrappingAdd(found->second.first, entry->first));
      bindInteger(updateDay, 3, wrappingAdd(found->second.second, entry->second));
      if (!run(history, updateDay, failure)) return false;
      killPoint("insert");
    }
    std::sort(fresh.begin() + static_cast<long>(firstFresh), fresh.end(),
              [](const NewRow& a, const NewRow& b) { return a.id < b.id; });
  }
  Statement insertDays;
  if (fresh.size() >= static_cast<size_t>(kBulkRows) &&
      !prepareBulk(history, sql.insertDays, 4, "", &insertDays, failure)) {
    return false;
  }
  size_t done = 0;
  for (; fresh.size() - done >= static_cast<size_t>(kBulkRows); done += kBulkRows) {
    for (int r = 0; r < kBulkRows; ++r) {
      const NewRow& row = fresh[done + static_cast<size_t>(r)];
      bindDay(insertDays, 4 * r + 1, row.stamp);
      bindInteger(insertDays, 4 * r + 2, row.id);
      bindInteger(insertDays, 4 * r + 3, row.first);
      bindInteger(insertDays, 4 * r + 4, row.second);
      killPoint("insert");
    }
    if (!run(history, insertDays, failure)) return false;
  }
  for (; done < fresh.size(); ++done) {
    const NewRow& row = fresh[done];
    bindDay(insertDay, 1, row.stamp);
    bindInteger(insertDay, 2, row.id);
    bindInteger(insertDay, 3, row.first);
    bindInteger(insertDay, 4, row.second);
    if (!run(history, insertDay, failure)) return false;
    killPoint("insert");
  }
  return true;
}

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

// A compressed file that is now counted to its end, as part of the log `id`.
bool rememberCompressed(History& history, const LogSource& source, int64_t id, std::string* failure) {
  Statement statement;
  if (!prepare(history, "INSERT OR REPLACE INTO gzip_files (size, digest, log_id) VALUES (?1, ?2, ?3)",
               &statement, failure)) {
    return false;
  }
  bindInteger(statement, 1, static_cast<int64_t>(source.fileSize));
  bindDigest(statement, 2, source.fileDigest);
  bindInteger(statement, 3, id);
  return run(history, statement, failure);
}

// A log with nothing new, or a copy of one counted before: once the run
// has recorded all its logs, it is said to be counted as the one that
// added to that log in this run, if any.
void passOver(History&, int64_t id, RecordedLog* recorded) {
  recorded->kind = RecordedLog::Kind::kNothingNew;
  recorded->knownAs = id;
}

// The same for a log that was read to its end to tell it: a compressed one
// is remembered, so that the next run passes it over without inflating it
// (unless the file can only be read).
bool passOverRead(History& history, const LogSource& source, int64_t id, RecordedLog* recorded,
                  std::string* failure) {
  passOver(history, id, recorded);
  return !source.compressed || history.readOnly || rememberCompressed(history, source, id, failure);
}

// What failed in recording a log: in the history, which ends the run, or
// in the log alone.
struct Failed {
  bool inHistory = false;
  Failure what;
};

bool historyFailure(Failed* failure, std::string text) {
  failure->inHistory = true;
  failure->what = failureOf(FailureKind::kSystem, std::move(text));
  return false;
}

bool logFailure(Failed* failure, Failure what) {
  failure->inHistory = false;
  failure->what = std::move(what);
  return false;
}

// Where a log's pieces end.
struct PiecesOf {
  PieceEnd end;
  bool known = false;  // its finished lines after the last piece were counted
};

bool addPoint(History& history, int64_t id, uint64_t length, const std::string& head, Digest end,
              std::string* failure) {
  const size_t covered = static_cast<size_t>(std::min<uint64_t>(head.size(), length));
  Statement point;
  if (!prepare(history,
               "INSERT OR REPLACE INTO log_points (log_id, length, head, fingerprint, end_digest)"
               " VALUES (?1, ?2, ?3, ?4, ?5)",
               &point, failure)) {
    return false;
  }
  bindInteger(point, 1, id);
  bindInteger(point, 2, static_cast<int64_t>(length));
  bindInteger(point, 3, static_cast<int64_t>(covered));
  bindDigest(point, 4, digestOf(std::string_view(head).substr(0, covered)));
  bindDigest(point, 5, end);
  return run(history, point, failure);
}

// Writes the row of a log that was read to `scanned`: a new one when `id`
// is 0, which is then set.
bool storeLogRow(History& history, const std::string& path, const LogSource& source,
                 const ResumedScan& scanned, const PiecesOf& pieces, const LogRow& before,
                 DailyTraffic& finished, DailyTraffic& unfinished, int64_t* id, std::string* failure) {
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
            " pending_area, pending_node, pending_day, pending_first, pending_second, piece_end, tail_digest)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?15, ?16)"
          : "UPDATE logs SET path = ?1, head = ?2, fingerprint = ?3, length = ?4, counted = ?5,"
            " end_digest = ?6, first_day = ?7, last_day = ?8, pending_area = ?9, pending_node = ?10,"
            " pending_day = ?11, pending_first = ?12, pending_second = ?13, piece_end = ?15,"
            " tail_digest = ?16 WHERE id = ?14";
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
  bindInteger(statement, 15, static_cast<int64_t>(pieces.end.unfinishedFrom));
  bindDigest(statement, 16, pieces.end.tail);
  if (!run(history, statement, failure)) return false;
  if (*id == 0) *id = sqlite3_last_insert_rowid(history.db);
  return addPoint(history, *id, scanned.length, source.head, scanned.end, failure) &&
         (!source.compressed || rememberCompressed(history, source, *id, failure));
}

// A log of the run, open.
struct RunLog {
  RunLog() = default;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog() = default;
  size_t index = 0;  // in the order given
  const std::string* path = nullptr;
  FileDescriptor copy;  // of a pipe: a temporary file
  LogSource source;
  Digest headDigest;
  bool ready = false;  // to be recorded; otherwise done, or failed
};

// Opens a log and tells what needs no reading of it: a compressed file
// counted to its end, an empty log. False when it failed.
bool openRunLog(History& history, RunLog& log, int fd, LogRecorded* result, Failed* failure) {
  std::string text;
  // A pipe cannot be read again from an offset: what it holds is copied to
  // a temporary file first, which is then the log.
  struct stat info;
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    Failure copying = copyToTemporaryFile(fd, &log.copy);
    if (!copying.ok()) return logFailure(failure, copying);
    fd = log.copy.get();
  }
  if (Failure opening = openLogSource(fd, &log.source); !opening.ok()) return logFailure(failure, opening);
  // A compressed file read to its end before is passed over uninflated.
  if (log.source.compressed && !history.empty && history.version >= 2) {
    int64_t id = 0;
    if (!findCompressed(history, log.source, &id, &text)) return historyFailure(failure, text);
    if (id != 0) {
      passOver(history, id, &result->recorded);
      return true;
    }
  }
  if (Failure head = readLogHead(log.source); !head.ok()) return logFailure(failure, head);
  // Nothing to count in an empty log, nor anything to know it by.
  if (log.source.lengthKnown && log.source.length == 0) {
    result->recorded.kind = RecordedLog::Kind::kNothingNew;
    return true;
  }
  if (history.empty) {
    // A file read only, that holds nothing yet: everything would be new.
    return historyFailure(failure, sqlite3_errstr(SQLITE_READONLY));
  }
  log.headDigest = digestOf(log.source.head);
  log.ready = true;
  return true;
}

// The order in which a run records its logs, whatever the order given:
// compressed files first, then by size (a log that begins with another is
// not shorter), by their first bytes, by path.
bool recordsBefore(const RunLog* a, const RunLog* b) {
  if (a->source.compressed != b->source.compressed) return a->source.compressed;
  if (a->source.fileSize != b->source.fileSize) return a->source.fileSize < b->source.fileSize;
  if (a->headDigest != b->headDigest) {
    return a->headDigest.high != b->headDigest.high ? a->headDigest.high < b->headDigest.high
                                                    : a->headDigest.low < b->headDigest.low;
  }
  return *a->path < *b->path;
}

// The log counted before whose first bytes `source` has and whose end it
// still holds, the one counted furthest; and the points of any log that it
// ends at. Null and 0 when none.
bool identify(History& history, LogSource& source, std::vector<LogRow>* candidates, const LogRow** match,
              int64_t* pointOf, Failed* failure) {
  std::string text;
  *match = nullptr;
  *pointOf = 0;
  if (!findCandidates(history, source.head, candidates, &text)) return historyFailure(failure, text);
  std::vector<EarlierPoint> points;
  if (!findEarlierPoints(history, source, &points, &text)) return historyFailure(failure, text);
  std::vector<WindowProbe> probes(candidates->size() + points.size());
  for (size_t i = 0; i < candidates->size(); ++i)
    probes[i].end = static_cast<uint64_t>((*candidates)[i].length);
  for (size_t i = 0; i < points.size(); ++i)
    probes[candidates->size() + i].end = static_cast<uint64_t>(points[i].length);
  if (!probes.empty()) {
    if (Failure probed = probeWindows(source, probes); !probed.ok()) return logFailure(failure, probed);
  }
  for (size_t i = 0; i < candidates->size(); ++i) {
    const LogRow& candidate = (*candidates)[i];
    if (!probes[i].reached || probes[i].digest != candidate.endDigest) continue;
    if (*match == nullptr || candidate.length > (*match)->length) *match = &candidate;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const WindowProbe& probe = probes[candidates->size() + i];
    if (probe.reached && probe.digest == points[i].endDigest && source.lengthKnown &&
        source.length == static_cast<uint64_t>(points[i].length)) {
      *pointOf = points[i].log;
    }
  }
  return true;
}

// The log of the history that holds all that the plain log `log` holds
// since `longer`, another log of the run, begins with it and holds the end
// of that log, counted at least as far: 0 when none.
bool heldByLonger(History& history, RunLog& log, RunLog& longer, int64_t* id, Failed* failure) {
  *id = 0;
  const size_t head = std::min(log.source.head.size(), longer.source.head.size());
  if (longer.source.compressed || longer.source.fileSize <= log.source.fileSize ||
      log.source.head.compare(0, head, longer.source.head, 0, head) != 0) {
    return true;
  }
  std::vector<LogRow> candidates;
  const LogRow* match = nullptr;
  int64_t pointOf = 0;
  if (!identify(history, longer.source, &candidates, &match, &pointOf, failure)) {
    if (failure->inHistory) return false;
    // That log's own failure is told when it is recorded.
    *failure = Failed();
    return true;
  }
  if (match == nullptr || static_cast<uint64_t>(match->counted) < log.source.fileSize) return true;
  std::string text;
  bool same = false;
  if (Failure compared = samePrefix(log.source, longer.source, log.source.fileSize, &same); !compared.ok())
    return logFailure(failure, compared);
  if (same) *id = match->id;
  return true;
}

// What a scan of a log's new bytes leaves: its finished lines and its
// unfinished last line, each dated into sums of their own.
struct ScannedParts {
  explicit ScannedParts(const DateFormat& dates)
      : finishedDays(dayStamping(dates, finished)), unfinishedDays(dayStamping(dates, unfinished)) {}
  ScanTarget finishedTarget() { return target(finished, finishedDays); }
  ScanTarget unfinishedTarget() { return target(unfinished, unfinishedDays); }
  static ScanTarget target(DailyTraffic& traffic, const Stamping& days) {
    ScanTarget target{&traffic.echoes, &traffic.nodes, ScanOptions()};
    target.options.stamping = &days;
    return target;
  }
  DailyTraffic finished, unfinished;
  const Stamping finishedDays, unfinishedDays;
};

// Records one log of the run; `others` are the run's logs still to come.
bool recordRunLog(History& history, RunLog& log, const std::vector<RunLog*>& others, const DateFormat& dates,
                  LogRecorded* result, Failed* failure) {
  LogSource& source = log.source;
  RecordedLog* recorded = &result->recorded;
  std::string text;
  std::vector<LogRow> candidates;
  const LogRow* match = nullptr;
  int64_t pointOf = 0;
  if (!identify(history, source, &candidates, &match, &pointOf, failure)) return false;
  if (match != nullptr && source.lengthKnown && source.length == static_cast<uint64_t>(match->length)) {
    return passOverRead(history, source, match->id, recorded, &text) || historyFailure(failure, text);
  }
  // A copy of a log as it was at an earlier reading.
  if (match == nullptr && pointOf != 0)
    return passOverRead(history, source, pointOf, recorded, &text) || historyFailure(failure, text);
  // The beginning of a log of this run whose bytes were counted further.
  if (!source.compressed && match == nullptr) {
    for (RunLog* other : others) {
      int64_t id = 0;
      if (!heldByLonger(history, log, *other, &id, failure)) return false;
      if (id == 0) continue;
      std::vector<WindowProbe> end(1);
      end[0].end = source.fileSize;
      if (Failure probed = probeWindows(source, end); !probed.ok()) return logFailure(failure, probed);
      passOver(history, id, recorded);
      // Its end is remembered, so that it is known when given alone.
      return history.readOnly || addPoint(history, id, source.fileSize, source.head, end[0].digest, &text) ||
             historyFailure(failure, text);
    }
  }
  if (history.readOnly) return historyFailure(failure, sqlite3_errstr(SQLITE_READONLY));

  // The pieces: those counted before are passed over, from where this log
  // was counted to on.
  const uint64_t from = match != nullptr ? static_cast<uint64_t>(match->counted) : 0;
  std::vector<ByteRange> skipped;
  // Pieces go in kBulkRows at a time, and the statement returns those that
  // were new; a batch's last statement is filled up with its last digest,
  // which then adds nothing.
  Statement insertPieces;
  if (!prepareBulk(history, "INSERT OR IGNORE INTO pieces (digest) VALUES", 1, " RETURNING digest",
                   &insertPieces, &text)) {
    return historyFailure(failure, text);
  }
  // Looked up in batches in the order of their digests, which keeps the
  // table's pages in the cache; the first of equal pieces is the new one.
  std::vector<Piece> batch;
  std::vector<size_t> byDigest;
  std::vector<char> known;
  std::vector<Digest> inserted;
  auto ordered = [](Digest x, Digest y) { return x.high != y.high ? x.high < y.high : x.low < y.low; };
  auto lookUp = [&]() {
    byDigest.resize(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) byDigest[i] = i;
    std::sort(byDigest.begin(), byDigest.end(), [&](size_t a, size_t b) {
      const Digest& x = batch[a].digest;
      const Digest& y = batch[b].digest;
      return x != y ? ordered(x, y) : a < b;
    });
    known.assign(batch.size(), 1);
    for (size_t first = 0; first < byDigest.size(); first += kBulkRows) {
      const size_t last = std::min(byDigest.size(), first + kBulkRows) - 1;
      for (size_t r = 0; r < kBulkRows; ++r)
        bindDigest(insertPieces, static_cast<int>(r) + 1, batch[byDigest[std::min(first + r, last)]].digest);
      inserted.clear();
      bool row = false;
      bool ok;
      std::string stepFailure;
      while ((ok = step(history, insertPieces, &row, &stepFailure)) && row)
        inserted.push_back(columnDigest(insertPieces, 0));
      sqlite3_reset(insertPieces.stmt);
      if (!ok) return failedIn(FailedPart::kHistory, failureOf(FailureKind::kSystem, stepFailure));
      std::sort(inserted.begin(), inserted.end(), ordered);
      size_t next = 0;
      for (size_t r = first; r <= last; ++r) {
        const Digest digest = batch[byDigest[r]].digest;
        while (next < inserted.size() && ordered(inserted[next], digest)) ++next;
        if (next < inserted.size() && inserted[next] == digest) {
          known[byDigest[r]] = 0;
          ++next;
        }
      }
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!known[i]) continue;
      const Piece& piece = batch[i];
      const ByteRange span{std::max(piece.offset, from), piece.offset + piece.length};
      if (span.from >= span.to) continue;
      if (!skipped.empty() && skipped.back().to == span.from) {
        skipped.back().to = span.to;
      } else {
        skipped.push_back(span);
      }
    }
    batch.clear();
    return Failure();
  };
  constexpr size_t kBatch = size_t{1} << 14;
  auto take = [&](const std::vector<Piece>& pieces) {
    batch.insert(batch.end(), pieces.begin(), pieces.end());
    return batch.size() < kBatch ? Failure() : lookUp();
  };
  // The log is scanned while it is cut, as if no piece were known: a log
  // that holds known pieces, the rarer case, is scanned again past them.
  PiecesOf pieces;
  const uint64_t piecesStart = match != nullptr ? static_cast<uint64_t>(piecesFrom(*match)) : 0;
  auto parts = std::make_unique<ScannedParts>(dates);
  ScanCounts counts;
  ResumedScan scanned;
  Failure cut = scanAndCutFrom(source, from, piecesStart, parts->finishedTarget(), parts->unfinishedTarget(),
                               &counts, &scanned, take, &pieces.end);
  if (cut.ok()) cut = lookUp();
  if (cut.part == FailedPart::kHistory) return historyFailure(failure, cut.text);
  if (!cut.ok()) return logFailure(failure, cut);
  if (!knownTail(history, pieces.end.tailLength, pieces.end.tail, &pieces.known, &text))
    return historyFailure(failure, text);
  const ByteRange tail{std::max(pieces.end.unfinishedFrom, from),
                       pieces.end.unfinishedFrom + pieces.end.tailLength};
  if (pieces.known && tail.from < tail.to) {
    if (!skipped.empty() && skipped.back().to == tail.from) {
      skipped.back().to = tail.to;
    } else {
      skipped.push_back(tail);
    }
  }
  if (!skipped.empty()) {
    parts = std::make_unique<ScannedParts>(dates);
    counts = ScanCounts();
    Failure rescanned = scanFrom(source, from, skipped, parts->finishedTarget(), parts->unfinishedTarget(),
                                 &counts, &scanned);
    if (!rescanned.ok()) return logFailure(failure, rescanned);
  }
  result->counts.lines += counts.lines;
  result->counts.recorded += counts.recorded;
  DailyTraffic& finished = parts->finished;
  DailyTraffic& unfinished = parts->unfinished;
  killPoint("scan");

  int64_t id = match != nullptr ? match->id : 0;
  const LogRow before = match != nullptr ? *match : LogRow();
  if (!storeLogRow(history, *log.path, source, scanned, pieces, before, finished, unfinished, &id, &text) ||
      !storePart(history, id, finished.echoDays, &text) ||
      !storePart(history, id, finished.nodeDays, &text)) {
    return historyFailure(failure, text);
  }
  // A copy is said to be counted already only when what it holds counted:
  // new logs that hold only their banner are no copies of each other.
  const bool traffic = !finished.echoDays.entries.empty() || !finished.nodeDays.entries.empty() ||
                       !unfinished.echoDays.entries.empty() || !unfinished.nodeDays.entries.empty();
  if (traffic) history.countedBy.emplace(id, *log.path);
  uint64_t skippedBytes = 0;
  for (const ByteRange& span : skipped) skippedBytes += span.to - span.from;
  const bool added = scanned.unfinishedFrom - from > skippedBytes ||
                     (scanned.length > scanned.unfinishedFrom &&
                      (match == nullptr || scanned.length != static_cast<uint64_t>(match->length)));
  recorded->kind = !added             ? RecordedLog::Kind::kNothingNew
                   : match != nullptr ? RecordedLog::Kind::kGrown
                                      : RecordedLog::Kind::kNew;
  return true;
}

}  // namespace

bool recordLogs(History& history, const std::vector<LogToRecord>& logs, const DateFormat& dates,
                std::vector<LogRecorded>* results, std::string* failure) {
  results->assign(logs.size(), LogRecorded());
  std::vector<std::unique_ptr<RunLog>> open(logs.size());
  std::vector<RunLog*> order;
  for (size_t i = 0; i < logs.size(); ++i) {
    open[i] = std::make_unique<RunLog>();
    RunLog& log = *open[i];
    log.index = i;
    log.path = &logs[i].path;
    Failed failed;
    LogRecorded& result = (*results)[i];
    result.ok = openRunLog(history, log, logs[i].fd, &result, &failed);
    if (!result.ok && failed.inHistory) {
      *failure = failed.what.text;
      return false;
    }
    result.failure = failed.what;
    if (log.ready) order.push_back(&log);
  }
  std::sort(order.begin(), order.end(), recordsBefore);
  for (size_t i = 0; i < order.size(); ++i) {
    RunLog& log = *order[i];
    LogRecorded& result = (*results)[log.index];
    // What a log that fails had written is taken back.
    if (!execute(history, "SAVEPOINT log", failure)) return false;
    Failed failed;
    result.ok = recordRunLog(history, log,
                             std::vector<RunLog*>(order.begin() + static_cast<long>(i) + 1, order.end()),
                             dates, &result, &failed);
    if (!result.ok && failed.inHistory) {
      *failure = failed.what.text;
      return false;
    }
    if (!result.ok) {
      result.failure = failed.what;
      result.recorded = RecordedLog();
      if (!execute(history, "ROLLBACK TO log", failure)) return false;
    }
    if (!execute(history, "RELEASE log", failure)) return false;
  }
  for (size_t i = 0; i < logs.size(); ++i) {
    RecordedLog& recorded = (*results)[i].recorded;
    auto counted = history.countedBy.find(recorded.knownAs);
    if (recorded.knownAs != 0 && counted != history.countedBy.end() && counted->second != logs[i].path)
      recorded.countedAs = counted->second;
  }
  return true;
}

bool recordLog(History& history, const std::string& path, int fd, const DateFormat& dates, ScanCounts* counts,
               RecordedLog* recorded, RecordFailure* failure) {
  std::vector<LogRecorded> results;
  std::string text;
  if (!recordLogs(history, {LogToRecord{path, fd}}, dates, &results, &text)) {
    failure->inHistory = true;
    failure->what = failureOf(FailureKind::kSystem, text);
    return false;
  }
  LogRecorded& result = results.front();
  *recorded = result.recorded;
  if (counts != nullptr) {
    counts->lines += result.counts.lines;
    counts->recorded += result.counts.recorded;
  }
  if (!result.ok) {
    failure->inHistory = false;
    failure->what = result.failure;
  }
  return result.ok;
}

}  // namespace mirstat
