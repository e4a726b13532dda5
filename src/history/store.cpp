// Storing a log's new part: its traffic added to the keys and their days,
// and the log's row, its points and its compressed file moved on.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "history/recording.h"
#include "history/sqlite.h"
#include "history/stored.h"
#include "tables/number.h"

namespace mirstat::db {

namespace {

struct KeyStatements {
  Statement findKey, insertKey, updateKey, findDay, insertDay, updateDay, insertDays;
};

bool prepareKeys(History& history, const KeySql& sql, KeyStatements& s, std::string* failure) {
  return prepare(history, sql.findKey, &s.findKey, failure) &&
         prepare(history, sql.insertKey, &s.insertKey, failure) &&
         prepare(history, sql.updateKey, &s.updateKey, failure) &&
         prepare(history, sql.findDay, &s.findDay, failure) &&
         prepare(history, sql.insertDay, &s.insertDay, failure) &&
         prepare(history, sql.updateDay, &s.updateDay, failure);
}

// Adds a key's amounts to its row, which `findKey` holds, and sets where it
// was met first.
template <typename Record>
bool updateKey(History& history, int64_t logId, const Record& record, KeyStatements& s, int64_t* id,
               std::string* failure) {
  *id = columnInteger(s.findKey, 0);
  const int64_t first = wrappingAdd(columnInteger(s.findKey, 1), firstOf(record));
  const int64_t second = wrappingAdd(columnInteger(s.findKey, 2), secondOf(record));
  int64_t metLog = columnInteger(s.findKey, 3);
  int64_t metOrder = columnInteger(s.findKey, 4);
  sqlite3_reset(s.findKey.stmt);
  // Met in an earlier log than where it was met first so far: that log
  // grew since, and the key orders after what that log met before.
  if (logId < metLog) {
    metLog = logId;
    metOrder = ++history.lastMetOrder;
  }
  bindInteger(s.updateKey, 1, *id);
  bindInteger(s.updateKey, 2, first);
  bindInteger(s.updateKey, 3, second);
  bindInteger(s.updateKey, 4, metLog);
  bindInteger(s.updateKey, 5, metOrder);
  return run(history, s.updateKey, failure);
}

// The keys, in the order this part met them: the first entry of each,
// inserted or added to; their ids into `ids`.
template <typename Record>
bool storeKeys(History& history, int64_t logId, const StampedSums<Record>& sums, KeyStatements& s,
               std::unordered_map<const Record*, int64_t>* ids, std::string* failure) {
  for (const auto& entry : sums.entries) {
    const Record& record = *entry.record;
    if (ids->count(&record) != 0) continue;
    bindBytes(s.findKey, 1, keyOf(record));
    bool row = false;
    if (!step(history, s.findKey, &row, failure)) return false;
    int64_t id = 0;
    if (row) {
      if (!updateKey(history, logId, record, s, &id, failure)) return false;
    } else {
      sqlite3_reset(s.findKey.stmt);
      bindBytes(s.insertKey, 1, keyOf(record));
      bindInteger(s.insertKey, 2, firstOf(record));
      bindInteger(s.insertKey, 3, secondOf(record));
      bindInteger(s.insertKey, 4, logId);
      bindInteger(s.insertKey, 5, ++history.lastMetOrder);
      if (!run(history, s.insertKey, failure)) return false;
      id = sqlite3_last_insert_rowid(history.db);
    }
    (*ids)[&record] = id;
    killPoint("insert");
  }
  return true;
}

// A day's row that is new.
struct NewRow {
  uint32_t stamp;
  int64_t id;
  int64_t first;
  int64_t second;
};

// One day's entries: what the day already holds of a key is added to; the
// rows that are new go to `fresh`, in the order of the days' index.
// A key's amounts of one day, its hours summed.
struct DaySum {
  int64_t id;
  int64_t first;
  int64_t second;
};

bool storeDay(History& history, uint32_t stamp, const std::vector<DaySum>& entries, KeyStatements& s,
              std::vector<NewRow>* fresh, std::string* failure) {
  struct Held {
    int64_t rowid;
    int64_t first;
    int64_t second;
  };
  std::unordered_map<int64_t, Held> held;
  bindDay(s.findDay, 1, stamp);
  bool row = false;
  bool ok;
  while ((ok = step(history, s.findDay, &row, failure)) && row) {
    held[columnInteger(s.findDay, 0)] =
        Held{columnInteger(s.findDay, 1), columnInteger(s.findDay, 2), columnInteger(s.findDay, 3)};
  }
  if (!ok) return false;
  sqlite3_reset(s.findDay.stmt);
  const size_t firstFresh = fresh->size();
  for (const DaySum& entry : entries) {
    auto found = held.find(entry.id);
    if (found == held.end()) {
      fresh->push_back(NewRow{stamp, entry.id, entry.first, entry.second});
      continue;
    }
    bindInteger(s.updateDay, 1, found->second.rowid);
    bindInteger(s.updateDay, 2, wrappingAdd(found->second.first, entry.first));
    bindInteger(s.updateDay, 3, wrappingAdd(found->second.second, entry.second));
    if (!run(history, s.updateDay, failure)) return false;
    killPoint("insert");
  }
  std::sort(fresh->begin() + static_cast<long>(firstFresh), fresh->end(),
            [](const NewRow& a, const NewRow& b) { return a.id < b.id; });
  return true;
}

// The new rows of the days, many at once.
bool insertDays(History& history, const KeySql& sql, const std::vector<NewRow>& fresh, KeyStatements& s,
                std::string* failure) {
  if (fresh.size() >= static_cast<size_t>(kBulkRows) &&
      !prepareBulk(history, sql.insertDays, 4, "", &s.insertDays, failure)) {
    return false;
  }
  size_t done = 0;
  for (; fresh.size() - done >= static_cast<size_t>(kBulkRows); done += kBulkRows) {
    for (int r = 0; r < kBulkRows; ++r) {
      const NewRow& row = fresh[done + static_cast<size_t>(r)];
      bindDay(s.insertDays, 4 * r + 1, row.stamp);
      bindInteger(s.insertDays, 4 * r + 2, row.id);
      bindInteger(s.insertDays, 4 * r + 3, row.first);
      bindInteger(s.insertDays, 4 * r + 4, row.second);
      killPoint("insert");
    }
    if (!run(history, s.insertDays, failure)) return false;
  }
  for (; done < fresh.size(); ++done) {
    const NewRow& row = fresh[done];
    bindDay(s.insertDay, 1, row.stamp);
    bindInteger(s.insertDay, 2, row.id);
    bindInteger(s.insertDay, 3, row.first);
    bindInteger(s.insertDay, 4, row.second);
    if (!run(history, s.insertDay, failure)) return false;
    killPoint("insert");
  }
  return true;
}

// Adds one log's new part, its stamped sums, to the keys and the days, one
// day at a time.
template <typename Record>
Failure storePart(History& history, int64_t logId, const StampedSums<Record>& sums) {
  const KeySql& sql = sqlFor(static_cast<const Record*>(nullptr));
  KeyStatements s;
  std::unordered_map<const Record*, int64_t> ids;
  std::string text;
  if (!prepareKeys(history, sql, s, &text) || !storeKeys(history, logId, sums, s, &ids, &text))
    return historyFailure(text);
  // The entries are by the hour: each key's of a day summed.
  struct KeyDay {
    uint32_t stamp;
    DaySum sum;
  };
  std::vector<KeyDay> keyDays;
  keyDays.reserve(sums.entries.size());
  for (const auto& entry : sums.entries) {
    const uint32_t day = entry.stamp == kUndatedStamp ? kUndatedStamp : stampOfDay(dayOfStamp(entry.stamp));
    keyDays.push_back(KeyDay{day, DaySum{ids.at(entry.record), entry.first, entry.second}});
  }
  std::sort(keyDays.begin(), keyDays.end(), [](const KeyDay& a, const KeyDay& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.sum.id < b.sum.id;
  });
  std::vector<NewRow> fresh;
  std::vector<DaySum> day;
  for (size_t begin = 0, end = 0; begin < keyDays.size(); begin = end) {
    day.clear();
    for (end = begin; end < keyDays.size() && keyDays[end].stamp == keyDays[begin].stamp; ++end) {
      const DaySum& sum = keyDays[end].sum;
      if (!day.empty() && day.back().id == sum.id) {
        day.back().first = wrappingAdd(day.back().first, sum.first);
        day.back().second = wrappingAdd(day.back().second, sum.second);
      } else {
        day.push_back(sum);
      }
    }
    if (!storeDay(history, keyDays[begin].stamp, day, s, &fresh, &text)) return historyFailure(text);
  }
  if (!insertDays(history, sql, fresh, s, &text)) return historyFailure(text);
  return storeKeyHours(history, sums, ids);
}

// The one line of `part`, if it recorded one.
bool pendingOf(const DailyTraffic& part, Pending* pending) {
  if (!part.echoDays.entries.empty()) {
    const auto& entry = part.echoDays.entries.front();
    *pending = Pending{0, true, entry.record->name, entry.stamp, entry.first, entry.second};
    pending->hour = static_cast<int>(slotOfStamp(entry.stamp));
    return true;
  }
  if (!part.nodeDays.entries.empty()) {
    const auto& entry = part.nodeDays.entries.front();
    *pending = Pending{0, false, entry.record->addressText, entry.stamp, entry.first, entry.second};
    pending->hour = static_cast<int>(slotOfStamp(entry.stamp));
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

constexpr char kInsertLog[] =
    "INSERT INTO logs (path, head, fingerprint, length, counted, end_digest, first_day, last_day,"
    " pending_area, pending_node, pending_day, pending_first, pending_second, piece_end, tail_digest,"
    " pending_hour) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?15, ?16, ?17)";
constexpr char kUpdateLog[] =
    "UPDATE logs SET path = ?1, head = ?2, fingerprint = ?3, length = ?4, counted = ?5,"
    " end_digest = ?6, first_day = ?7, last_day = ?8, pending_area = ?9, pending_node = ?10,"
    " pending_day = ?11, pending_first = ?12, pending_second = ?13, piece_end = ?15,"
    " tail_digest = ?16, pending_hour = ?17 WHERE id = ?14";

// Binds the row of a log that was read to where `part` ends.
void bindLogRow(Statement& statement, const std::string& path, const LogSource& source, const NewPart& part,
                const LogRow& before, int64_t id) {
  const ScannedParts& parts = *part.parts;
  uint32_t firstDay = before.firstDay, lastDay = before.lastDay;
  widenDays(parts.finished.echoDays, &firstDay, &lastDay);
  widenDays(parts.finished.nodeDays, &firstDay, &lastDay);
  widenDays(parts.unfinished.echoDays, &firstDay, &lastDay);
  widenDays(parts.unfinished.nodeDays, &firstDay, &lastDay);
  const ResumedScan& scanned = part.scanned;
  const size_t head = static_cast<size_t>(std::min<uint64_t>(source.head.size(), scanned.length));
  bindBytes(statement, 1, path);
  bindInteger(statement, 2, static_cast<int64_t>(head));
  bindDigest(statement, 3, digestOf(std::string_view(source.head).substr(0, head)));
  bindInteger(statement, 4, static_cast<int64_t>(scanned.length));
  bindInteger(statement, 5, static_cast<int64_t>(scanned.unfinishedFrom));
  bindDigest(statement, 6, scanned.end);
  if (firstDay != kUndatedStamp) bindDay(statement, 7, firstDay);
  if (lastDay != kUndatedStamp) bindDay(statement, 8, lastDay);
  Pending pending;
  if (pendingOf(parts.unfinished, &pending)) {
    bindBytes(statement, pending.isEcho ? 9 : 10, pending.key);
    bindDay(statement, 11, pending.stamp);
    bindInteger(statement, 12, pending.first);
    bindInteger(statement, 13, pending.second);
    if (pending.stamp != kUndatedStamp) bindInteger(statement, 17, pending.hour);
  }
  if (id != 0) bindInteger(statement, 14, id);
  bindInteger(statement, 15, static_cast<int64_t>(part.pieces.unfinishedFrom));
  bindDigest(statement, 16, part.pieces.tail);
}

// Writes the row of a log: a new one when `*id` is 0, which is then set.
Failure storeLogRow(History& history, const std::string& path, const LogSource& source, const NewPart& part,
                    const LogRow& before, int64_t* id) {
  Statement statement;
  std::string text;
  if (!prepare(history, *id == 0 ? kInsertLog : kUpdateLog, &statement, &text)) return historyFailure(text);
  bindLogRow(statement, path, source, part, before, *id);
  if (!run(history, statement, &text)) return historyFailure(text);
  if (*id == 0) *id = sqlite3_last_insert_rowid(history.db);
  Failure failure = addPoint(history, *id, part.scanned.length, source.head, part.scanned.end);
  if (failure.ok() && source.compressed) failure = rememberCompressed(history, source, *id);
  return failure;
}

}  // namespace

Failure rememberCompressed(History& history, const LogSource& source, int64_t id) {
  Statement statement;
  std::string text;
  if (!prepare(history, "INSERT OR REPLACE INTO gzip_files (size, digest, log_id) VALUES (?1, ?2, ?3)",
               &statement, &text)) {
    return historyFailure(text);
  }
  bindInteger(statement, 1, static_cast<int64_t>(source.fileSize));
  bindDigest(statement, 2, source.fileDigest);
  bindInteger(statement, 3, id);
  if (!run(history, statement, &text)) return historyFailure(text);
  return Failure();
}

Failure addPoint(History& history, int64_t id, uint64_t length, const std::string& head, Digest end) {
  const size_t covered = static_cast<size_t>(std::min<uint64_t>(head.size(), length));
  Statement point;
  std::string text;
  if (!prepare(history,
               "INSERT OR REPLACE INTO log_points (log_id, length, head, fingerprint, end_digest)"
               " VALUES (?1, ?2, ?3, ?4, ?5)",
               &point, &text)) {
    return historyFailure(text);
  }
  bindInteger(point, 1, id);
  bindInteger(point, 2, static_cast<int64_t>(length));
  bindInteger(point, 3, static_cast<int64_t>(covered));
  bindDigest(point, 4, digestOf(std::string_view(head).substr(0, covered)));
  bindDigest(point, 5, end);
  if (!run(history, point, &text)) return historyFailure(text);
  return Failure();
}

Failure storeNewPart(History& history, const std::string& path, const LogSource& source, const NewPart& part,
                     const LogRow& before, int64_t* id) {
  Failure failure = storeLogRow(history, path, source, part, before, id);
  if (failure.ok()) failure = storePart(history, *id, part.parts->finished.echoDays);
  if (failure.ok()) failure = storePart(history, *id, part.parts->finished.nodeDays);
  if (failure.ok()) failure = storeHours(history, part.parts->finished, part.parts->unfinished.newest);
  return failure;
}

}  // namespace mirstat::db
