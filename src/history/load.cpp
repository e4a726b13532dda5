// Loading the history back: its keys in first-met order and their sums per
// day, with each log's unfinished last line.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "history/history.h"
#include "history/sqlite.h"
#include "history/stored.h"
#include "tables/number.h"

namespace mirstat {

using namespace db;

namespace {

bool loadPending(History& history, std::vector<Pending>* pending, std::string* failure) {
  Statement statement;
  if (!prepare(history,
               history.version >= 3
                   ? "SELECT id, pending_area, pending_node, pending_day, pending_first, pending_second,"
                     " pending_hour FROM logs WHERE pending_area IS NOT NULL OR pending_node IS NOT NULL "
                     "ORDER BY id"
                   : "SELECT id, pending_area, pending_node, pending_day, pending_first, pending_second, NULL"
                     " FROM logs WHERE pending_area IS NOT NULL OR pending_node IS NOT NULL ORDER BY id",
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
    if (!columnIsNull(statement, 6)) {
      const int64_t hour = columnInteger(statement, 6);
      if (hour < 0 || hour > 24 || line.stamp == kUndatedStamp) {
        *failure = "malformed hour in the logs table";
        return false;
      }
      line.hour = static_cast<int>(hour);
    }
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
// the keys that log met; with `days`, the keys' amounts are left to their
// days' rows, and each unfinished line's record goes to `pendingDays`.
template <typename Table, typename Record>
bool loadKeys(History& history, bool days, bool echo, const std::vector<Pending>& pending, Table& table,
              std::unordered_map<int64_t, Record*>* byId,
              std::vector<std::pair<const Pending*, Record*>>* pendingDays, std::string* failure) {
  const KeySql& sql = sqlFor(static_cast<const Record*>(nullptr));
  size_t next = 0;
  auto addPending = [&](const Pending& line) {
    if (line.isEcho != echo) return;
    Record* record = addTraffic(table, line.key, line.first, line.second);
    if (days) pendingDays->emplace_back(&line, record);
  };
  Statement keys;
  if (!prepare(history, sql.loadKeys, &keys, failure)) return false;
  bool row = false;
  bool ok;
  while ((ok = step(history, keys, &row, failure)) && row) {
    const int64_t metLog = columnInteger(keys, 4);
    while (next < pending.size() && pending[next].log < metLog) addPending(pending[next++]);
    (*byId)[columnInteger(keys, 0)] = addTraffic(
        table, columnBytes(keys, 1), days ? 0 : columnInteger(keys, 2), days ? 0 : columnInteger(keys, 3));
  }
  if (!ok) return false;
  while (next < pending.size()) addPending(pending[next++]);
  return true;
}

// The stamp of the day column of the rows that follow each other, read
// again only where the day's text changes.
struct DayColumn {
  std::string lastDay;
  bool lastNull = false;
  uint32_t stamp = kUndatedStamp;
  bool haveStamp = false;
};

bool readDay(Statement& rows, DayColumn& column) {
  const bool null = columnIsNull(rows, 0);
  std::string_view text;
  if (!null) {
    const unsigned char* bytes = sqlite3_column_text(rows.stmt, 0);
    if (bytes != nullptr)
      text = std::string_view(reinterpret_cast<const char*>(bytes),
                              static_cast<size_t>(sqlite3_column_bytes(rows.stmt, 0)));
  }
  if (column.haveStamp && null == column.lastNull && (null || text == column.lastDay)) return true;
  if (!columnStamp(rows, 0, &column.stamp)) return false;
  column.lastNull = null;
  column.lastDay.assign(text.data(), text.size());
  column.haveStamp = true;
  return true;
}

// Every day's sums of one kind, added to the keys of `byId`. Each row is a
// (day, key) pair of its own: its entry goes in as it is, without the
// index, which the sums rebuild when next asked (as after a caller dropped
// it).
// Each key's hours of the days from `from` on, added to the keys and their
// stamped sums by hour.
template <typename Record>
bool loadKeyHours(History& history, Day from, const std::unordered_map<int64_t, Record*>& byId,
                  StampedSums<Record>& sums, std::string* failure) {
  Statement rows;
  if (!prepare(history, hourSqlFor(static_cast<const Record*>(nullptr)).load, &rows, failure)) return false;
  bindDay(rows, 1, stampOfDay(from));
  bool row = false;
  bool ok;
  while ((ok = step(history, rows, &row, failure)) && row) {
    uint32_t stamp = kUndatedStamp;
    const int64_t hour = columnInteger(rows, 1);
    if (!columnStamp(rows, 0, &stamp) || stamp == kUndatedStamp || hour < 0 || hour > 24) {
      *failure = "malformed day or hour in the hour tables";
      return false;
    }
    auto found = byId.find(columnInteger(rows, 2));
    if (found == byId.end()) {
      *failure = "an hour's row names no key";
      return false;
    }
    const int64_t first = columnInteger(rows, 3);
    const int64_t second = columnInteger(rows, 4);
    addToRecord(*found->second, first, second);
    sums.entries.push_back(
        {found->second, stampInDay(dayOfStamp(stamp), static_cast<uint32_t>(hour)), first, second});
  }
  return ok;
}

// With `hoursFrom`, the days from `*hoursFrom` on come by the hour, each
// key's hours a stamped entry of their own (loadKeyHours).
template <typename Record>
bool loadDays(History& history, const std::unordered_map<int64_t, Record*>& byId, StampedSums<Record>& sums,
              const Day* hoursFrom, std::string* failure) {
  const KeySql& sql = sqlFor(static_cast<const Record*>(nullptr));
  Statement rows;
  if (!prepare(history, hoursFrom != nullptr ? sql.loadDaysBefore : sql.loadDays, &rows, failure))
    return false;
  if (hoursFrom != nullptr) bindDay(rows, 1, stampOfDay(*hoursFrom));
  sums.slots.clear();
  DayColumn day;  // rows of one day mostly follow each other
  bool row = false;
  bool ok;
  while ((ok = step(history, rows, &row, failure)) && row) {
    if (!readDay(rows, day)) {
      *failure = "malformed day in the day tables";
      return false;
    }
    auto found = byId.find(columnInteger(rows, 1));
    if (found == byId.end()) {
      *failure = "a day's row names no key";
      return false;
    }
    const int64_t first = columnInteger(rows, 2);
    const int64_t second = columnInteger(rows, 3);
    addToRecord(*found->second, first, second);
    sums.entries.push_back({found->second, day.stamp, first, second});
  }
  if (ok && hoursFrom != nullptr) return loadKeyHours(history, *hoursFrom, byId, sums, failure);
  return ok;
}

// The keys of one kind, then with `days` every day's sums; the unfinished
// lines, which may share an entry with a row, are added after the rows.
template <typename Table, typename Record>
bool loadKind(History& history, bool days, const Day* hoursFrom, bool echo,
              const std::vector<Pending>& pending, Table& table, StampedSums<Record>& sums,
              std::string* failure) {
  std::unordered_map<int64_t, Record*> byId;
  std::vector<std::pair<const Pending*, Record*>> pendingDays;
  if (!loadKeys(history, days, echo, pending, table, &byId, &pendingDays, failure)) return false;
  if (!days) return true;
  if (!loadDays(history, byId, sums, hoursFrom, failure)) return false;
  // By the hour, a line of a day whose hours are read gets its own.
  for (const auto& [line, record] : pendingDays) {
    const bool byHour = hoursFrom != nullptr && line->stamp != kUndatedStamp && line->hour >= 0 &&
                        dayOfStamp(line->stamp) >= *hoursFrom;
    const uint32_t stamp =
        byHour ? stampInDay(dayOfStamp(line->stamp), static_cast<uint32_t>(line->hour)) : line->stamp;
    addStamped(sums, stamp, record, line->first, line->second);
  }
  return true;
}

}  // namespace

namespace {

Failure loadAll(History& history, bool days, const Day* hoursFrom, DailyTraffic* traffic) {
  if (history.empty) return Failure();
  std::vector<Pending> pending;
  std::string text;
  if (!loadPending(history, &pending, &text) ||
      !loadKind(history, days, hoursFrom, true, pending, traffic->echoes, traffic->echoDays, &text) ||
      !loadKind(history, days, hoursFrom, false, pending, traffic->nodes, traffic->nodeDays, &text)) {
    return historyFailure(text);
  }
  return Failure();
}

}  // namespace

Failure loadTraffic(History& history, bool days, DailyTraffic* traffic) {
  return loadAll(history, days, nullptr, traffic);
}

Failure loadTrafficWithHours(History& history, bool keyHours, DailyTraffic* traffic) {
  bool all = false;
  const Day from = keyHoursFrom(history.hours, &all);
  const bool byHour = keyHours && history.version >= 3;
  const Day first = all ? dayOf(1, 1, 1) : from;
  Failure failure = loadAll(history, true, byHour ? &first : nullptr, traffic);
  std::string text;
  if (failure.ok() && !history.empty && !loadAllHours(history, traffic, &text))
    failure = historyFailure(text);
  // The unfinished lines, which go to the hours once finished, count in
  // them meanwhile as they do in the days.
  std::vector<Pending> pending;
  if (failure.ok() && !history.empty && !loadPending(history, &pending, &text))
    failure = historyFailure(text);
  const HourKeeping& keeping = history.hours;
  for (const Pending& line : pending) {
    if (line.hour < 0 || line.hour > 23) continue;
    if (keeping.hasHoursFrom && dayOfStamp(line.stamp) < keeping.hoursFrom) continue;
    HourAmounts& hour = traffic->hours[line.stamp][static_cast<size_t>(line.hour)];
    addHourAmounts(hour, line.isEcho ? HourAmounts{line.first, line.second, 0, 0}
                                     : HourAmounts{0, 0, line.first, line.second});
  }
  return failure;
}

}  // namespace mirstat

namespace mirstat {

using namespace db;

namespace {

// What a check reads of one kind, by the days' index on (day, key id).
struct RecentSql {
  const char* keyIds;
  const char* newestDay;
  const char* dayRows;   // every key's row of one day
  const char* lastDays;  // (day, key id) from a day on, newest first
  const char* keyDay;    // one key's row of one day
};

constexpr RecentSql kAreaRecent = {
    "SELECT id, area FROM areas",
    "SELECT max(day) FROM area_days WHERE day <= ?1",
    "SELECT area_id, msgs, size FROM area_days WHERE day = ?1",
    "SELECT day, area_id FROM area_days WHERE day >= ?1 AND day <= ?2 ORDER BY day DESC",
    "SELECT msgs, size FROM area_days WHERE day = ?1 AND area_id = ?2",
};

constexpr RecentSql kNodeRecent = {
    "SELECT id, address FROM nodes",
    "SELECT max(day) FROM node_days WHERE day <= ?1",
    "SELECT node_id, received, sent FROM node_days WHERE day = ?1",
    "SELECT day, node_id FROM node_days WHERE day >= ?1 AND day <= ?2 ORDER BY day DESC",
    "SELECT received, sent FROM node_days WHERE day = ?1 AND node_id = ?2",
};

EchoStat* findKey(EchoTable& table, std::string_view key) { return findEcho(table, key); }
NodeStat* findKey(NodeTable& table, std::string_view key) { return findNode(table, key); }

bool newestRowDay(History& history, const RecentSql& sql, uint32_t until, uint32_t* newest,
                  std::string* failure) {
  Statement statement;
  bool row = false;
  if (!prepare(history, sql.newestDay, &statement, failure)) return false;
  bindDay(statement, 1, until);
  if (!step(history, statement, &row, failure)) return false;
  uint32_t stamp = kUndatedStamp;
  if (row && !columnStamp(statement, 0, &stamp)) {
    *failure = "malformed day in the day tables";
    return false;
  }
  *newest = std::max(*newest, stamp);
  return true;
}

// One kind's keys of a check by their ids, and each key's last day.
template <typename Record>
struct RecentKeys {
  std::unordered_map<int64_t, Record*> byId;
  std::unordered_map<const Record*, int64_t> idOf;
  std::unordered_map<const Record*, uint32_t> last;
};

template <typename Record>
bool recordOf(const RecentKeys<Record>& keys, int64_t id, Record** record, std::string* failure) {
  auto found = keys.byId.find(id);
  if (found == keys.byId.end()) {
    *failure = "a day's row names no key";
    return false;
  }
  *record = found->second;
  return true;
}

// The ids of the keys, which the tables hold already.
template <typename Table, typename Record>
bool loadKeyIds(History& history, const RecentSql& sql, Table& table, RecentKeys<Record>* keys,
                std::string* failure) {
  Statement statement;
  if (!prepare(history, sql.keyIds, &statement, failure)) return false;
  bool row = false;
  bool ok;
  while ((ok = step(history, statement, &row, failure)) && row) {
    Record* record = findKey(table, columnBytes(statement, 1));
    if (record == nullptr) {
      *failure = "a key is missing from the keys' tables";
      return false;
    }
    keys->byId[columnInteger(statement, 0)] = record;
    keys->idOf[record] = columnInteger(statement, 0);
  }
  return ok;
}

// Each key's last day from `firstDay` to `newest`, from its newest row and
// its unfinished lines.
template <typename Table, typename Record>
bool findLastDays(History& history, const RecentSql& sql, bool echo, uint32_t newest, uint32_t firstDay,
                  const std::vector<Pending>& pending, Table& table, RecentKeys<Record>* keys,
                  std::string* failure) {
  Statement walk;
  if (!prepare(history, sql.lastDays, &walk, failure)) return false;
  bindDay(walk, 1, firstDay);
  bindDay(walk, 2, newest);
  bool row = false;
  bool ok = true;
  while (keys->last.size() < keys->byId.size() && (ok = step(history, walk, &row, failure)) && row) {
    Record* record = nullptr;
    uint32_t stamp = kUndatedStamp;
    if (!columnStamp(walk, 0, &stamp) || stamp == kUndatedStamp) {
      *failure = "malformed day in the day tables";
      return false;
    }
    if (!recordOf(*keys, columnInteger(walk, 1), &record, failure)) return false;
    keys->last.emplace(record, stamp);
  }
  if (!ok) return false;
  for (const Pending& line : pending) {
    if (line.isEcho != echo || line.stamp < firstDay || line.stamp > newest) continue;
    uint32_t& stamp = keys->last[findKey(table, line.key)];
    stamp = std::max(stamp, line.stamp);
  }
  return true;
}

// The rows of the newest day and of `day`, then each key's of its last day
// where that is another one.
template <typename Record>
bool loadRecentRows(History& history, const RecentSql& sql, uint32_t newest, uint32_t day,
                    const RecentKeys<Record>& keys, StampedSums<Record>& sums, std::string* failure) {
  Statement rows;
  if (!prepare(history, sql.dayRows, &rows, failure)) return false;
  bool row = false;
  bool ok;
  for (uint32_t stamp : {newest, day == newest ? kUndatedStamp : day}) {
    if (stamp == kUndatedStamp) continue;
    bindDay(rows, 1, stamp);
    while ((ok = step(history, rows, &row, failure)) && row) {
      Record* record = nullptr;
      if (!recordOf(keys, columnInteger(rows, 0), &record, failure)) return false;
      addStamped(sums, stamp, record, columnInteger(rows, 1), columnInteger(rows, 2));
    }
    if (!ok) return false;
    sqlite3_reset(rows.stmt);
  }
  Statement keyDay;
  if (!prepare(history, sql.keyDay, &keyDay, failure)) return false;
  for (const auto& [record, stamp] : keys.last) {
    if (stamp == newest || stamp == day) continue;
    auto id = keys.idOf.find(record);
    if (id == keys.idOf.end()) continue;  // a key of an unfinished line alone
    bindDay(keyDay, 1, stamp);
    bindInteger(keyDay, 2, id->second);
    if (!step(history, keyDay, &row, failure)) return false;
    if (row) addStamped(sums, stamp, record, columnInteger(keyDay, 0), columnInteger(keyDay, 1));
    sqlite3_reset(keyDay.stmt);
  }
  return true;
}

// One kind's entries of a check (see loadRecentTraffic); the tables hold
// its keys already.
template <typename Table, typename Record>
bool loadRecentKind(History& history, const RecentSql& sql, bool echo, bool lastDays, uint32_t newest,
                    uint32_t day, uint32_t firstDay, const std::vector<Pending>& pending, Table& table,
                    StampedSums<Record>& sums, std::string* failure) {
  RecentKeys<Record> keys;
  if (!loadKeyIds(history, sql, table, &keys, failure)) return false;
  if (lastDays && !findLastDays(history, sql, echo, newest, firstDay, pending, table, &keys, failure))
    return false;
  if (!loadRecentRows(history, sql, newest, day, keys, sums, failure)) return false;
  for (const Pending& line : pending) {
    if (line.isEcho != echo || line.stamp == kUndatedStamp) continue;
    const Record* record = findKey(table, line.key);
    auto found = keys.last.find(record);
    if (line.stamp == newest || line.stamp == day ||
        (found != keys.last.end() && found->second == line.stamp))
      addStamped(sums, line.stamp, record, line.first, line.second);
  }
  return true;
}

bool loadRecent(History& history, const RecentRequest& request, DailyTraffic* traffic, std::string* failure) {
  std::vector<Pending> pending;
  if (!loadPending(history, &pending, failure) ||
      !loadKind(history, false, nullptr, true, pending, traffic->echoes, traffic->echoDays, failure) ||
      !loadKind(history, false, nullptr, false, pending, traffic->nodes, traffic->nodeDays, failure)) {
    return false;
  }
  uint32_t newest = kUndatedStamp;
  const Day until = std::clamp(request.until, dayOf(kFirstYear, 1, 1), dayOf(kLastYear, 12, 31));
  if (!newestRowDay(history, kAreaRecent, stampOfDay(until), &newest, failure) ||
      !newestRowDay(history, kNodeRecent, stampOfDay(until), &newest, failure)) {
    return false;
  }
  for (const Pending& line : pending) {
    if (line.stamp <= stampOfDay(until)) newest = std::max(newest, line.stamp);
  }
  if (newest == kUndatedStamp) return true;
  const int64_t first = std::max<int64_t>(
      int64_t{dayOfStamp(newest)} - std::max<int64_t>(request.lookbackDays, 1) + 1, dayOf(kFirstYear, 1, 1));
  const uint32_t firstDay = stampOfDay(static_cast<Day>(first));
  const bool dayStampable = request.day >= dayOf(kFirstYear, 1, 1) && request.day <= dayOf(kLastYear, 12, 31);
  const uint32_t day = dayStampable ? stampOfDay(request.day) : kUndatedStamp;
  return loadRecentKind(history, kAreaRecent, true, request.areas, newest, day, firstDay, pending,
                        traffic->echoes, traffic->echoDays, failure) &&
         loadRecentKind(history, kNodeRecent, false, request.nodes, newest, day, firstDay, pending,
                        traffic->nodes, traffic->nodeDays, failure);
}

}  // namespace

Failure loadRecentTraffic(History& history, const RecentRequest& request, DailyTraffic* traffic) {
  std::string text;
  if (!history.empty && !loadRecent(history, request, traffic, &text)) return historyFailure(text);
  return Failure();
}

Failure loadNewestDay(History& history, bool* dated, Day* day) {
  *dated = false;
  if (history.empty) return Failure();
  std::vector<Pending> pending;
  uint32_t newest = kUndatedStamp;
  const uint32_t last = stampOfDay(dayOf(kLastYear, 12, 31));
  std::string text;
  if (!loadPending(history, &pending, &text) || !newestRowDay(history, kAreaRecent, last, &newest, &text) ||
      !newestRowDay(history, kNodeRecent, last, &newest, &text)) {
    return historyFailure(text);
  }
  for (const Pending& line : pending) newest = std::max(newest, line.stamp);
  *dated = newest != kUndatedStamp;
  if (*dated) *day = dayOfStamp(newest);
  return Failure();
}

namespace {

// The rows of the weeks that --unusual compares, and the first day of
// the history; see loadUsualDays.
struct UsualSql {
  const char* keyIds;
  const char* firstDay;
  const char* rows;    // (day, key id, first, second) of the days from ?1 to ?2
  const char* recent;  // (day, key id) before ?1, newest first
  // The ids, among those bound from ?2 on, of the keys with a row before
  // ?1; the list of parameters and ")" follow.
  const char* before;
};

constexpr UsualSql kAreaUsual = {
    "SELECT id, area FROM areas",
    "SELECT min(day) FROM area_days",
    "SELECT day, area_id, msgs, size FROM area_days WHERE day >= ?1 AND day <= ?2",
    "SELECT day, area_id FROM area_days WHERE day < ?1 ORDER BY day DESC",
    "SELECT DISTINCT area_id FROM area_days WHERE day < ?1 AND area_id IN (",
};

constexpr UsualSql kNodeUsual = {
    "SELECT id, address FROM nodes",
    "SELECT min(day) FROM node_days",
    "SELECT day, node_id, received, sent FROM node_days WHERE day >= ?1 AND day <= ?2",
    "SELECT day, node_id FROM node_days WHERE day < ?1 ORDER BY day DESC",
    "SELECT DISTINCT node_id FROM node_days WHERE day < ?1 AND node_id IN (",
};

// Gives each key of `open` that has a row before `from` an entry of no
// amount on the history's `first` day. Most have one in the weeks just
// before, which a walk back finds; the rest, new keys mostly, are looked
// for a few hundred at a time, one scan of the days' index each.
template <typename Record>
bool markKeysBefore(History& history, const UsualSql& sql, uint32_t from, uint32_t first,
                    const std::unordered_map<int64_t, Record*>& byId, std::vector<int64_t>* open,
                    StampedSums<Record>& sums, std::string* failure) {
  constexpr uint32_t kWalkedDays = 28;
  std::unordered_set<int64_t> left(open->begin(), open->end());
  auto mark = [&](int64_t id) {
    auto found = byId.find(id);
    if (left.erase(id) == 1 && found != byId.end() && found->second != nullptr)
      addStamped(sums, first, found->second, 0, 0);
  };
  Statement recent;
  bool row = false, ok = true;
  if (!prepare(history, sql.recent, &recent, failure)) return false;
  bindDay(recent, 1, from);
  uint32_t stamp = from;
  while (!left.empty() && stamp + kWalkedDays >= from && (ok = step(history, recent, &row, failure)) && row) {
    if (!columnStamp(recent, 0, &stamp)) return false;
    mark(columnInteger(recent, 1));
  }
  if (!ok) return false;
  open->assign(left.begin(), left.end());
  constexpr size_t kChunk = 500;
  for (size_t at = 0; at < open->size(); at += kChunk) {
    const size_t count = std::min(kChunk, open->size() - at);
    std::string text = sql.before;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
    Statement before;
    if (!prepare(history, (text + ")").c_str(), &before, failure)) return false;
    bindDay(before, 1, from);
    for (size_t i = 0; i < count; ++i) bindInteger(before, static_cast<int>(i) + 2, (*open)[at + i]);
    while ((ok = step(history, before, &row, failure)) && row) mark(columnInteger(before, 0));
    if (!ok) return false;
  }
  return true;
}

template <typename Table, typename Record>
bool loadUsualKind(History& history, const UsualSql& sql, bool echo, uint32_t from, uint32_t until,
                   uint32_t first, const std::vector<Pending>& pending, Table& table,
                   StampedSums<Record>& sums, std::string* failure) {
  std::unordered_map<int64_t, Record*> byId;
  Statement keys, rows;
  bool row = false, ok;
  if (!prepare(history, sql.keyIds, &keys, failure)) return false;
  while ((ok = step(history, keys, &row, failure)) && row)
    byId[columnInteger(keys, 0)] = findKey(table, columnBytes(keys, 1));
  if (!ok || !prepare(history, sql.rows, &rows, failure)) return false;
  bindDay(rows, 1, from);
  bindDay(rows, 2, until);
  // Each key's first day within the weeks; those after `from` are looked
  // for before it, and where found, the key's first entry is `first`.
  std::unordered_map<Record*, uint32_t> earliest;
  auto add = [&](Record* record, uint32_t stamp, int64_t one, int64_t two) {
    if (record == nullptr) return;
    addStamped(sums, stamp, record, one, two);
    auto [at, fresh] = earliest.emplace(record, stamp);
    if (!fresh) at->second = std::min(at->second, stamp);
  };
  while ((ok = step(history, rows, &row, failure)) && row) {
    uint32_t stamp = kUndatedStamp;
    if (!columnStamp(rows, 0, &stamp)) return false;
    auto found = byId.find(columnInteger(rows, 1));
    add(found == byId.end() ? nullptr : found->second, stamp, columnInteger(rows, 2), columnInteger(rows, 3));
  }
  if (!ok) return false;
  for (const Pending& line : pending) {
    if (line.isEcho != echo || line.stamp == kUndatedStamp || line.stamp > until) continue;
    Record* record = findKey(table, line.key);
    if (line.stamp >= from)
      add(record, line.stamp, line.first, line.second);
    else if (record != nullptr)
      addStamped(sums, first, record, 0, 0), earliest[record] = first;
  }
  std::vector<int64_t> open;
  for (const auto& [id, record] : byId) {
    auto found = earliest.find(record);
    if (found != earliest.end() && found->second > from) open.push_back(id);
  }
  return markKeysBefore(history, sql, from, first, byId, &open, sums, failure);
}

bool usualDays(History& history, Day from, Day until, DailyTraffic* traffic, std::string* failure) {
  if (history.empty) return true;
  std::vector<Pending> pending;
  if (!loadPending(history, &pending, failure) ||
      !loadKind(history, false, nullptr, true, pending, traffic->echoes, traffic->echoDays, failure) ||
      !loadKind(history, false, nullptr, false, pending, traffic->nodes, traffic->nodeDays, failure)) {
    return false;
  }
  uint32_t first = kUndatedStamp;
  for (const UsualSql* sql : {&kAreaUsual, &kNodeUsual}) {
    Statement statement;
    bool row = false;
    uint32_t stamp = kUndatedStamp;
    if (!prepare(history, sql->firstDay, &statement, failure) || !step(history, statement, &row, failure))
      return false;
    if (row && !columnIsNull(statement, 0) && columnStamp(statement, 0, &stamp) && stamp != kUndatedStamp)
      first = first == kUndatedStamp ? stamp : std::min(first, stamp);
  }
  for (const Pending& line : pending) {
    if (line.stamp != kUndatedStamp)
      first = first == kUndatedStamp ? line.stamp : std::min(first, line.stamp);
  }
  if (first == kUndatedStamp) return true;
  const Day lowest = dayOf(kFirstYear, 1, 1), highest = dayOf(kLastYear, 12, 31);
  const uint32_t start = stampOfDay(std::clamp(from, lowest, highest));
  const uint32_t end = stampOfDay(std::clamp(until, lowest, highest));
  // The history's first day, where it lies before the weeks, on a key of
  // its own: the rule's frame of the data begins there.
  NodeStat* anyNode = nullptr;
  walk(traffic->nodes, [&](NodeStat& node) { anyNode = anyNode != nullptr ? anyNode : &node; });
  EchoStat* anyArea = nullptr;
  walk(traffic->echoes, [&](EchoStat& area) { anyArea = anyArea != nullptr ? anyArea : &area; });
  if (first < start && anyArea != nullptr)
    addStamped(traffic->echoDays, first, anyArea, 0, 0);
  else if (first < start && anyNode != nullptr)
    addStamped(traffic->nodeDays, first, anyNode, 0, 0);
  return loadUsualKind(history, kAreaUsual, true, start, end, first, pending, traffic->echoes,
                       traffic->echoDays, failure) &&
         loadUsualKind(history, kNodeUsual, false, start, end, first, pending, traffic->nodes,
                       traffic->nodeDays, failure);
}

}  // namespace

Failure loadUsualDays(History& history, Day from, Day until, DailyTraffic* traffic) {
  std::string text;
  if (!usualDays(history, from, until, traffic, &text)) return historyFailure(text);
  return Failure();
}

}  // namespace mirstat
