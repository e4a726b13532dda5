#include "days/changes.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "tables/number.h"

namespace mirstat {

namespace {

int64_t wrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

struct Key {
  std::string_view text;
  int64_t bytes;
};

std::vector<Key> keysOf(std::vector<EchoRow> rows) {
  sortLargestFirst(rows);
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const EchoRow& row : rows) keys.push_back({row.area, row.size});
  return keys;
}

std::vector<Key> keysOf(std::vector<NodeRow> rows) {
  sortLargestFirst(rows);
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const NodeRow& row : rows) keys.push_back({row.address, wrappingAdd(row.sent, row.received)});
  return keys;
}

template <typename Row>
TableChanges compareRows(const std::vector<Row>& beforeRows, const std::vector<Row>& lastRows) {
  const std::vector<Key> lastKeys = keysOf(lastRows);
  const std::vector<Key> beforeKeys = keysOf(beforeRows);
  std::unordered_map<std::string_view, int64_t> beforeBytes;
  beforeBytes.reserve(beforeKeys.size() * 2);
  for (const Key& key : beforeKeys) beforeBytes.emplace(key.text, key.bytes);
  std::unordered_map<std::string_view, bool> inLast;
  inLast.reserve(lastKeys.size() * 2);
  for (const Key& key : lastKeys) inLast.emplace(key.text, true);

  TableChanges changes;
  changes.changed.reserve(lastKeys.size());
  for (const Key& key : lastKeys) {
    auto found = beforeBytes.find(key.text);
    const bool isNew = found == beforeBytes.end();
    const int64_t was = isNew ? 0 : found->second;
    changes.changed.push_back({key.text, isNew, was, key.bytes, wrappingSub(key.bytes, was)});
  }
  std::stable_sort(changes.changed.begin(), changes.changed.end(),
                   [](const KeyChange& a, const KeyChange& b) {
                     return magnitude(a.difference) > magnitude(b.difference);
                   });
  for (const Key& key : beforeKeys) {
    if (inLast.find(key.text) == inLast.end()) changes.quiet.push_back({key.text, key.bytes, false, 0});
  }
  return changes;
}

// The whole tables of the days from `first` to `last` within the range.
void tablesOfDays(const ChangeDays& days, Day first, Day last, PeriodTables* tables) {
  Selection selection;
  selection.hasSince = selection.hasUntil = true;
  selection.since = days.range.hasSince ? std::max(first, days.range.since) : first;
  selection.until = days.range.hasUntil ? std::min(last, days.range.until) : last;
  if (selection.since > selection.until) {
    *tables = PeriodTables();
    return;
  }
  PeriodPlan plan;
  planPeriods(*days.whole, selection, &plan);
  buildWhole(plan, tables);
}

// Gives each quiet key the last day in the range with a recorded line of it.
template <typename Stamps, typename NameOf>
void findLastDays(const Stamps& stamps, const Selection& range, NameOf nameOf,
                  std::unordered_map<std::string_view, QuietKey*>& quiet) {
  for (const auto& entry : stamps.entries) {
    if (entry.stamp == kUndatedStamp) continue;
    const Day day = dayOfStamp(entry.stamp);
    if ((range.hasSince && day < range.since) || (range.hasUntil && day > range.until)) continue;
    auto found = quiet.find(nameOf(*entry.record));
    if (found == quiet.end()) continue;
    QuietKey& key = *found->second;
    key.lastDay = key.hasLastDay ? std::max(key.lastDay, day) : day;
    key.hasLastDay = true;
  }
}

void findLastDays(const ChangeDays& days, Changes* changes) {
  std::vector<DailyTraffic*> sources = days.logs;
  if (days.whole != nullptr) sources.push_back(days.whole);
  std::unordered_map<std::string_view, QuietKey*> echoes, nodes;
  for (QuietKey& key : changes->echoes.quiet) echoes.emplace(key.key, &key);
  for (QuietKey& key : changes->nodes.quiet) nodes.emplace(key.key, &key);
  for (const DailyTraffic* source : sources) {
    if (!echoes.empty()) {
      findLastDays(
          source->echoDays, days.range, [](const EchoStat& area) -> std::string_view { return area.name; },
          echoes);
    }
    if (!nodes.empty()) {
      findLastDays(
          source->nodeDays, days.range,
          [](const NodeStat& node) -> std::string_view { return node.addressText; }, nodes);
    }
  }
}

}  // namespace

size_t lastWithTraffic(const std::vector<const PeriodTables*>& dated) {
  for (size_t i = dated.size(); i-- > 0;) {
    if (hasTraffic(*dated[i])) return i;
  }
  return dated.size();
}

Changes compareLastPeriods(size_t datedPeriods, const PeriodTables* before, const PeriodTables* last,
                           const ChangeDays& days) {
  Changes changes;
  if (datedPeriods == 0) return changes;
  if (last == nullptr) {
    changes.outcome = ChangesOutcome::kNoTraffic;
    return changes;
  }
  changes.last = last->name;
  if (before == nullptr) {
    changes.outcome = ChangesOutcome::kOnlyPeriod;
    return changes;
  }
  changes.before = before->name;
  // A week or a month whose days go on past the newest line.
  PeriodTables lastDays, beforeDays;
  if (days.whole != nullptr && days.logs.empty() && days.dated && last->first < last->last &&
      last->first <= days.newest && days.newest < last->last) {
    changes.partial = true;
    changes.lastFirst = last->first;
    changes.lastLast = days.newest;
    changes.beforeFirst = before->first;
    changes.beforeLast = std::min(before->last, before->first + (days.newest - last->first));
    tablesOfDays(days, changes.lastFirst, changes.lastLast, &lastDays);
    tablesOfDays(days, changes.beforeFirst, changes.beforeLast, &beforeDays);
    last = &lastDays;
    before = &beforeDays;
  }
  if (!hasTraffic(*before)) {
    changes.outcome = ChangesOutcome::kNothingBefore;
    return changes;
  }
  changes.outcome = ChangesOutcome::kCompared;
  changes.echoes = compareRows(before->echoes, last->echoes);
  changes.nodes = compareRows(before->nodes, last->nodes);
  findLastDays(days, &changes);
  return changes;
}

bool perCentTenths(int64_t part, int64_t whole, int64_t* tenths) {
  if (whole <= 0) return false;
  const double rounded = std::round(static_cast<double>(part) * 1000.0 / static_cast<double>(whole));
  *tenths = static_cast<int64_t>(std::max(-1e17, std::min(1e17, rounded)));
  return true;
}

}  // namespace mirstat
