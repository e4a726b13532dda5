// The history's hours: all keys' traffic per hour for good, each key's per
// hour for the days kept, folded away past them, and the newest line's time.
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "history/recording.h"
#include "history/sqlite.h"
#include "history/stored.h"
#include "tables/number.h"

namespace mirstat::db {

namespace {

// A day column that must hold a day; `*set` false for NULL.
bool columnDay(Statement& statement, int index, bool* set, Day* day) {
  uint32_t stamp = kUndatedStamp;
  // A NULL column leaves `stamp` undated and is no failure: `*set` becomes false and `*day` keeps
  // what the caller put there. False is returned only where columnStamp refuses the value.
  if (!columnStamp(statement, index, &stamp)) return false;
  *set = stamp != kUndatedStamp;
  if (*set) *day = dayOfStamp(stamp);
  return true;
}

// The hour column of a stamp: its hour, or 24 where its time does not read.
int64_t hourOfStamp(uint32_t stamp) {
  const uint32_t slot = slotOfStamp(stamp);
  // Hour 24 is stored for keys only; the table of all keys' hours takes 0 to 23, and its readers
  // refuse anything else.
  return slot < 24 ? slot : 24;
}

}  // namespace

// Starts from the defaults and overwrites all of history.hours, so a run's own keepDays has to be
// set after this call, or it is lost.
bool loadHourKeeping(History& history, std::string* failure) {
  HourKeeping& keeping = history.hours;
  keeping = HourKeeping();
  if (history.version < 3) {
    // Read as its upgrade would leave it: hours from the day after its newest.
    bool dated = false;
    Day newest = 0;
    const Failure found = loadNewestDay(history, &dated, &newest);
    if (!found.ok()) {
      *failure = found.text;
      return false;
    }
    // Without any dated traffic both bounds stay unset, which means hours from the first day; the
    // days assigned next then go unread.
    keeping.hasHoursFrom = keeping.hasKeyHoursFrom = dated;
    keeping.hoursFrom = keeping.keyHoursFrom = newest + 1;
    return true;
  }
  Statement statement;
  bool row = false;
  if (!prepare(history, "SELECT keep_days, hours_from, key_hours_from, newest_time FROM hour_keeping",
               &statement, failure) ||
      !step(history, statement, &row, failure)) {
    return false;
  }
  if (!row) {
    *failure = "the hour_keeping table holds no row";
    return false;
  }
  // Both fields start equal, so that keepHours can tell by their difference that the run asked for
  // another retention.
  keeping.keepDays = keeping.storedKeepDays = columnInteger(statement, 0);
  if (!columnDay(statement, 1, &keeping.hasHoursFrom, &keeping.hoursFrom) ||
      !columnDay(statement, 2, &keeping.hasKeyHoursFrom, &keeping.keyHoursFrom) || keeping.keepDays < 0) {
    *failure = "malformed hour_keeping table";
    return false;
  }
  keeping.hasNewestTime = !columnIsNull(statement, 3);
  keeping.newestTime = columnInteger(statement, 3);
  return true;
}

namespace {

// The history's hours of the day at `stamp` into `held`, `has` telling
// which hours hold a row.
bool readDayHours(History& history, Statement& find, uint32_t stamp, DayHours* held, bool (&has)[24],
                  std::string* text) {
  bindDay(find, 1, stamp);
  bool row = false;
  bool ok;
  // `ok` tells a failed step from the end of the rows, as both end the loop; it is kept until
  // after the reset, to be returned.
  while ((ok = step(history, find, &row, text)) && row) {
    const int64_t hour = columnInteger(find, 0);
    if (hour < 0 || hour > 23) {
      // The caller reuses this statement for the next day, and SQLite refuses to bind to one that
      // was stepped and not reset.
      sqlite3_reset(find.stmt);
      *text = "malformed hour in the hours table";
      return false;
    }
    (*held)[static_cast<size_t>(hour)] = HourAmounts{columnInteger(find, 1), columnInteger(find, 2),
                                                     columnInteger(find, 3), columnInteger(find, 4)};
    has[hour] = true;
  }
  sqlite3_reset(find.stmt);
  return ok;
}

// Adds `hours` to the rows of the day at `stamp`.
bool addDayHoursTo(History& history, Statement& find, Statement& insert, Statement& update, uint32_t stamp,
                   const DayHours& hours, std::string* text) {
  DayHours held = {};
  bool has[24] = {};
  if (!readDayHours(history, find, stamp, &held, has, text)) return false;
  for (size_t h = 0; h < 24; ++h) {
    const HourAmounts& added = hours[h];
    // An hour without a row gets none for zero amounts, so a quiet hour is simply absent. One that
    // has a row is written again even when nothing is added, with the same sums.
    if (!has[h] && added.msgs == 0 && added.size == 0 && added.received == 0 && added.sent == 0) continue;
    HourAmounts sum = held[h];
    addHourAmounts(sum, added);
    // Insert and update number their parameters alike (?1 day, ?2 hour, ?3 to ?6 the amounts), so
    // one set of binds serves both. What is bound is the new total, not the increase.
    Statement& statement = has[h] ? update : insert;
    bindDay(statement, 1, stamp);
    bindInteger(statement, 2, static_cast<int64_t>(h));
    bindInteger(statement, 3, sum.msgs);
    bindInteger(statement, 4, sum.size);
    bindInteger(statement, 5, sum.received);
    bindInteger(statement, 6, sum.sent);
    if (!run(history, statement, text)) return false;
    killPoint("insert");
  }
  return true;
}

// Keeps the newest dated line whose time reads, of `finished` and the
// unfinished lines, where it is newer than the one kept.
Failure storeNewestTime(History& history, const DailyTraffic& finished, const NewestTimes& unfinished) {
  HourKeeping& keeping = history.hours;
  bool newer = false;
  for (const NewestTimes* times : {&finished.newest, &unfinished})
    for (const auto& [stamp, second] : *times) {
      if (stamp == kUndatedStamp) continue;
      // Widened before multiplying, since seconds since 1970 pass 32 bits after day 24855. Day 1
      // with second 3661 of the day gives 90061, which loadAllHours takes apart again.
      const int64_t at = int64_t{dayOfStamp(stamp)} * 86400 + second;
      if (!keeping.hasNewestTime || at > keeping.newestTime) {
        keeping.hasNewestTime = newer = true;
        keeping.newestTime = at;
      }
    }
  // The time only moves forward: a log whose lines are all older, or as old as the one kept,
  // writes nothing here.
  if (!newer) return Failure();
  std::string text;
  Statement set;
  if (!prepare(history, "UPDATE hour_keeping SET newest_time = ?1", &set, &text)) return historyFailure(text);
  bindInteger(set, 1, keeping.newestTime);
  if (!run(history, set, &text)) return historyFailure(text);
  return Failure();
}

}  // namespace

// Gathers the finished lines' hours by day, adds them to the rows already stored, then moves the
// newest time on. The unfinished lines count for that time only; their amounts are not added to
// any hour.
Failure storeHours(History& history, const DailyTraffic& finished, const NewestTimes& unfinished) {
  const HourKeeping& keeping = history.hours;
  // By day, for the days that keep hours.
  std::map<uint32_t, DayHours> byDay;
  for (const auto& [stamp, hours] : finished.hours) {
    if (stamp == kUndatedStamp) continue;
    const Day day = dayOfStamp(stamp);
    // The days before hoursFrom have no complete hours, so adding some for a late log would make a
    // part of such a day look like the whole.
    if (keeping.hasHoursFrom && day < keeping.hoursFrom) continue;
    // Stamps that differ only in their slot meet under the one stamp of their day, so each day's
    // rows are read and written once.
    addDayHours(byDay[stampOfDay(day)], hours);
  }
  std::string text;
  Statement find, insert, update;
  if (!prepare(history, "SELECT hour, msgs, size, received, sent FROM hours WHERE day = ?1", &find, &text) ||
      !prepare(history,
               "INSERT INTO hours (day, hour, msgs, size, received, sent) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
               &insert, &text) ||
      !prepare(history,
               "UPDATE hours SET msgs = ?3, size = ?4, received = ?5, sent = ?6 WHERE day = ?1 AND hour = ?2",
               &update, &text)) {
    return historyFailure(text);
  }
  for (const auto& [stamp, hours] : byDay) {
    if (!addDayHoursTo(history, find, insert, update, stamp, hours, &text)) return historyFailure(text);
  }
  return storeNewestTime(history, finished, unfinished);
}

// Turns the stamped sums into rows of day, hour and key id, sorts them, and merges them day by day
// with the stored ones: a key already there is updated, the rest are collected and inserted at the
// end. Reading a whole day at once saves a lookup per row.
template <typename Record>
Failure storeKeyHours(History& history, const StampedSums<Record>& sums,
                      const std::unordered_map<const Record*, int64_t>& ids) {
  bool all = false;
  const Day from = keyHoursFrom(history.hours, &all);
  // What this part adds per (day, hour, key id), in that order.
  struct HourRow {
    uint32_t stamp;
    int64_t hour, id, first, second;
    // Only the key is compared, not the amounts: two rows of which neither is less than the other
    // are the same row of the table. The sorting, the merging and the search below all rest on
    // this.
    bool operator<(const HourRow& other) const {
      return std::tie(stamp, hour, id) < std::tie(other.stamp, other.hour, other.id);
    }
  };
  // Nor those that the end of the run folds away, before the retention's
  // days that end at this part's newest (or later).
  int64_t newest = INT64_MIN;
  for (const auto& entry : sums.entries) {
    if (entry.stamp != kUndatedStamp) newest = std::max<int64_t>(newest, dayOfStamp(entry.stamp));
  }
  // No dated entry: nothing is added, and `newest` is no day to count from.
  const int64_t kept = newest == INT64_MIN ? newest : newest + 1 - history.hours.keepDays;
  std::vector<HourRow> added;
  for (const auto& entry : sums.entries) {
    if (entry.stamp == kUndatedStamp) continue;
    const Day day = dayOfStamp(entry.stamp);
    // With keepDays 62 and newest day 100, `kept` is 39, and days 39 to 100 stay, 62 in all. With
    // keepDays 0 it is 101, and no row is added.
    if ((!all && day < from) || day < kept) continue;
    // `ids` must hold every record that gets this far, since at() throws for a missing one.
    added.push_back(
        HourRow{stampOfDay(day), hourOfStamp(entry.stamp), ids.at(entry.record), entry.first, entry.second});
  }
  std::sort(added.begin(), added.end());
  const KeyHourSql& sql = hourSqlFor(static_cast<const Record*>(nullptr));
  std::string text;
  Statement find, insert, update;
  if (!prepare(history, sql.findDay, &find, &text) || !prepare(history, sql.insert, &insert, &text) ||
      !prepare(history, sql.update, &update, &text)) {
    return historyFailure(text);
  }
  // Each day's rows are added to those it holds; the new ones go in many
  // at once.
  std::vector<HourRow> fresh, held;
  // Each pass handles one day; the inner loop moves `end` to the first row of the next day, where
  // the next pass begins.
  for (size_t begin = 0, end = 0; begin < added.size(); begin = end) {
    const uint32_t stamp = added[begin].stamp;
    HourRow sum = added[begin];
    held.clear();
    bindDay(find, 1, stamp);
    bool row = false;
    bool ok;
    // The day is read to its end into `held` before anything is updated, so no row changes under
    // an open read of the same table.
    while ((ok = step(history, find, &row, &text)) && row) {
      held.push_back(HourRow{stamp, columnInteger(find, 0), columnInteger(find, 1), columnInteger(find, 2),
                             columnInteger(find, 3)});
    }
    sqlite3_reset(find.stmt);
    if (!ok) return historyFailure(text);
    // The search below needs the order of HourRow, and sorting here keeps that independent of the
    // order in which the query returns its rows.
    std::sort(held.begin(), held.end());
    for (end = begin; end < added.size() && added[end].stamp == stamp;) {
      sum = added[end];
      // In sorted rows, "not less" means the same key, so its entries fold into one: 2 and 100
      // with 3 and 50 give 5 and 150. The scan cannot run into the next day, as the stamp is part
      // of the key.
      for (++end; end < added.size() && !(sum < added[end]); ++end) {
        sum.first = wrappingAdd(sum.first, added[end].first);
        sum.second = wrappingAdd(sum.second, added[end].second);
      }
      auto found = std::lower_bound(held.begin(), held.end(), sum);
      // lower_bound gives the first row not below `sum`, which may be a later key or the end; in
      // both cases the table has no row for this key yet.
      if (found == held.end() || sum < *found) {
        fresh.push_back(sum);
        continue;
      }
      bindDay(update, 1, stamp);
      bindInteger(update, 2, sum.hour);
      bindInteger(update, 3, sum.id);
      bindInteger(update, 4, wrappingAdd(found->first, sum.first));
      bindInteger(update, 5, wrappingAdd(found->second, sum.second));
      if (!run(history, update, &text)) return historyFailure(text);
      killPoint("insert");
    }
  }
  Statement inserts;
  // The many-row statement is prepared only when at least one full batch exists; a small log goes
  // through the single insert alone.
  if (fresh.size() >= static_cast<size_t>(kBulkRows) &&
      !prepareBulk(history, sql.inserts, 5, "", &inserts, &text))
    return historyFailure(text);
  // Binds one row's five values from parameter `first` on, in the column order that the single and
  // the many-row insert share.
  auto bindRow = [](Statement& statement, int first, const HourRow& row) {
    bindDay(statement, first, row.stamp);
    bindInteger(statement, first + 1, row.hour);
    bindInteger(statement, first + 2, row.id);
    bindInteger(statement, first + 3, row.first);
    bindInteger(statement, first + 4, row.second);
  };
  size_t done = 0;
  // `done` never passes fresh.size(), since a batch is taken only when that many rows are left, so
  // the unsigned difference cannot wrap.
  for (; fresh.size() - done >= static_cast<size_t>(kBulkRows); done += kBulkRows) {
    // Row r of the batch starts at parameter 5r + 1: row 0 fills 1 to 5, row 1 fills 6 to 10.
    for (int r = 0; r < kBulkRows; ++r) bindRow(inserts, 5 * r + 1, fresh[done + static_cast<size_t>(r)]);
    killPoint("insert");
    if (!run(history, inserts, &text)) return historyFailure(text);
  }
  // The rows left over, fewer than a batch, go in one by one.
  for (; done < fresh.size(); ++done) {
    bindRow(insert, 1, fresh[done]);
    if (!run(history, insert, &text)) return historyFailure(text);
    killPoint("insert");
  }
  return Failure();
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here. A further record type needs its line here and an hourSqlFor that accepts it.
template Failure storeKeyHours(History&, const EchoStamps&,
                               const std::unordered_map<const EchoStat*, int64_t>&);
template Failure storeKeyHours(History&, const NodeStamps&,
                               const std::unordered_map<const NodeStat*, int64_t>&);

bool loadAllHours(History& history, DailyTraffic* traffic, std::string* failure) {
  const HourKeeping& keeping = history.hours;
  // A time before 1970 is left out, because / and % round toward zero: -1 would give day 0 and
  // second -1. For 90061 they give day 1 and second 3661, filed under hour 1.
  if (keeping.hasNewestTime && keeping.newestTime >= 0) {
    const Day day = static_cast<Day>(keeping.newestTime / 86400);
    const uint32_t second = static_cast<uint32_t>(keeping.newestTime % 86400);
    traffic->newest[stampInDay(day, second / 3600)] = second;
  }
  // A schema before version 3 is read without any hours, which is no failure.
  if (history.version < 3) return true;
  Statement rows;
  if (!prepare(history, "SELECT day, hour, msgs, size, received, sent FROM hours", &rows, failure))
    return false;
  bool row = false;
  bool ok;
  while ((ok = step(history, rows, &row, failure)) && row) {
    uint32_t stamp = kUndatedStamp;
    const int64_t hour = columnInteger(rows, 1);
    // storeHours skips undated traffic and writes hours 0 to 23 only, so anything else in this
    // table is damage, and the hour must be checked before it indexes the array.
    if (!columnStamp(rows, 0, &stamp) || stamp == kUndatedStamp || hour < 0 || hour > 23) {
      *failure = "malformed day or hour in the hours table";
      return false;
    }
    addHourAmounts(traffic->hours[stamp][static_cast<size_t>(hour)],
                   HourAmounts{columnInteger(rows, 2), columnInteger(rows, 3), columnInteger(rows, 4),
                               columnInteger(rows, 5)});
  }
  return ok;
}

}  // namespace mirstat::db

namespace mirstat {

using namespace db;

Failure loadFirstDay(History& history, bool* dated, Day* day) {
  *dated = false;
  // Such a history has no tables yet, so the query would fail to prepare.
  if (history.empty) return Failure();
  Statement statement;
  std::string text;
  bool row = false;
  // min() passes over NULL and gives NULL for an empty table, so undated rows and empty tables
  // drop out of the outer min(), which is NULL only when no day exists anywhere.
  if (!prepare(history,
               "SELECT min(day) FROM (SELECT min(day) AS day FROM area_days UNION ALL SELECT min(day) FROM"
               " node_days UNION ALL SELECT min(pending_day) FROM logs)",
               &statement, &text) ||
      !step(history, statement, &row, &text)) {
    return historyFailure(text);
  }
  if (row && !columnDay(statement, 0, dated, day)) return historyFailure("malformed day in the day tables");
  return Failure();
}

// Has to run after all logs are recorded, since the retention is counted back from the newest day
// then in the history. A changed retention is stored even when no traffic is dated and nothing can
// be folded.
Failure keepHours(History& history) {
  HourKeeping& keeping = history.hours;
  std::string text;
  if (keeping.keepDays != keeping.storedKeepDays) {
    Statement set;
    if (!prepare(history, "UPDATE hour_keeping SET keep_days = ?1", &set, &text)) return historyFailure(text);
    bindInteger(set, 1, keeping.keepDays);
    if (!run(history, set, &text)) return historyFailure(text);
    keeping.storedKeepDays = keeping.keepDays;
  }
  bool dated = false;
  Day newest = 0;
  if (const Failure found = loadNewestDay(history, &dated, &newest); !found.ok()) return found;
  if (!dated) return Failure();
  const Day from =
      static_cast<Day>(std::max(int64_t{newest} + 1 - keeping.keepDays, int64_t{dayOf(1, 1, 1)}));
  // The bound only moves forward, as folded hours cannot come back. With newest day 100 and 62
  // days it is 39; raising the retention to 90 gives 11, and nothing changes until newer days
  // carry it past 39.
  if (keeping.hasKeyHoursFrom && from <= keeping.keyHoursFrom) return Failure();
  // Both kinds of key are folded up to the same day, because one key_hours_from speaks for both
  // tables.
  for (const KeyHourSql* sql : {&kAreaHourSql, &kNodeHourSql}) {
    Statement fold;
    if (!prepare(history, sql->fold, &fold, &text)) return historyFailure(text);
    bindDay(fold, 1, stampOfDay(from));
    if (!run(history, fold, &text)) return historyFailure(text);
  }
  Statement set;
  // Written in the same transaction as the folding, so a file never has folded days that its bound
  // still claims to hold by the hour.
  if (!prepare(history, "UPDATE hour_keeping SET key_hours_from = ?1", &set, &text))
    return historyFailure(text);
  bindDay(set, 1, stampOfDay(from));
  if (!run(history, set, &text)) return historyFailure(text);
  // Memory follows only once the row is written, so a failure above leaves the old bound in place.
  keeping.hasKeyHoursFrom = true;
  keeping.keyHoursFrom = from;
  killPoint("fold");
  return Failure();
}

}  // namespace mirstat
