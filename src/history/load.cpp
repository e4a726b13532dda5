// Loading the history back: its keys in first-met order and their sums per
// day, with each log's unfinished last line.
#include <sqlite3.h>

#include <string>
#include <unordered_map>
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
