// Recording a log: what it holds that the history has not counted yet,
// added to the keys and their days, and the log's row moved on.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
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
  failure->what = InputFailure{std::move(text), nullptr};
  return false;
}

bool logFailure(RecordFailure* failure, InputFailure what) {
  failure->inHistory = false;
  failure->what = std::move(what);
  return false;
}

bool logFailure(RecordFailure* failure, std::string text) {
  return logFailure(failure, InputFailure{std::move(text), nullptr});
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
  InputFailure opening;
  if (!openLogSource(fd, &source, &opening)) return logFailure(failure, opening);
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
  // A copy is said to be counted already only when what it holds counted:
  // new logs that hold only their banner are no copies of each other.
  const bool traffic = !finished.echoDays.entries.empty() || !finished.nodeDays.entries.empty() ||
                       !unfinished.echoDays.entries.empty() || !unfinished.nodeDays.entries.empty();
  if (traffic) history.countedBy.emplace(id, path);
  recorded->kind = match != nullptr ? RecordedLog::Kind::kGrown : RecordedLog::Kind::kNew;
  return true;
}

}  // namespace mirstat
