#include "days/periods.h"

#include <algorithm>

#include "tables/number.h"

namespace mirstat {

namespace {

constexpr int64_t kStampBias = int64_t{1} << 31;

// The records of one kind and where DailyTraffic and PeriodPlan keep them,
// so that one template serves both tables.
EchoTable& tableOf(DailyTraffic& traffic, const EchoStat*) { return traffic.echoes; }
NodeTable& tableOf(DailyTraffic& traffic, const NodeStat*) { return traffic.nodes; }
EchoStamps& stampsOf(DailyTraffic& traffic, const EchoStat*) { return traffic.echoDays; }
NodeStamps& stampsOf(DailyTraffic& traffic, const NodeStat*) { return traffic.nodeDays; }
std::unordered_map<const EchoStat*, uint32_t>& ordinalsOf(PeriodPlan& plan, const EchoStat*) {
  return plan.echoOrdinals;
}
std::unordered_map<const NodeStat*, uint32_t>& ordinalsOf(PeriodPlan& plan, const NodeStat*) {
  return plan.nodeOrdinals;
}
std::vector<PeriodPlan::Placed>& placedOf(PeriodPlan& plan, const EchoStat*) { return plan.echoPlaced; }
std::vector<PeriodPlan::Placed>& placedOf(PeriodPlan& plan, const NodeStat*) { return plan.nodePlaced; }
std::vector<size_t>& startsOf(PeriodPlan& plan, const EchoStat*) { return plan.echoStarts; }
std::vector<size_t>& startsOf(PeriodPlan& plan, const NodeStat*) { return plan.nodeStarts; }
const EchoStat* findRecord(const EchoTable& table, const EchoStat& record) {
  return findEcho(table, record.name);
}
const NodeStat* findRecord(const NodeTable& table, const NodeStat& record) {
  return findNode(table, record.addressText);
}

// The amounts in the order of addEchoTraffic and addNodeTraffic, as the
// stamped sums keep them.
int64_t firstOf(const EchoStat& area) { return area.msgs; }
int64_t secondOf(const EchoStat& area) { return area.size; }
int64_t firstOf(const NodeStat& node) { return node.received; }
int64_t secondOf(const NodeStat& node) { return node.sent; }

// An area gets a row where its messages are not 0, a node wherever it is.
void addRow(PeriodTables* tables, const EchoStat& area, int64_t msgs, int64_t size) {
  if (msgs != 0) tables->echoes.push_back({area.name, size, msgs});
}
void addRow(PeriodTables* tables, const NodeStat& node, int64_t received, int64_t sent) {
  tables->nodes.push_back({node.addressText, sent, received});
}

bool inRange(const Selection& selection, uint32_t stamp) {
  if (stamp == kUndatedStamp) return !hasRange(selection);
  const Day day = dayOfStamp(stamp);
  return (!selection.hasSince || day >= selection.since) && (!selection.hasUntil || day <= selection.until);
}

Day periodStart(PeriodKind by, Day day) {
  if (by == PeriodKind::kWeek) return isoWeekStart(day);
  if (by == PeriodKind::kMonth) return monthStart(day);
  return day;
}

int64_t monthNumber(Day day) {
  CivilDate date = civilDate(day);
  return int64_t{date.year} * 12 + date.month - 1;
}

// The dated period that holds `day`, counted from the span's first.
size_t periodIndex(const PeriodPlan& plan, Day day) {
  if (plan.selection.by == PeriodKind::kWeek)
    return static_cast<size_t>((isoWeekStart(day) - plan.spanFirst) / 7);
  if (plan.selection.by == PeriodKind::kMonth) {
    return static_cast<size_t>(monthNumber(day) - monthNumber(plan.spanFirst));
  }
  return static_cast<size_t>(day - plan.spanFirst);
}

Day periodStartAt(const PeriodPlan& plan, size_t index) {
  if (plan.selection.by == PeriodKind::kWeek) return plan.spanFirst + static_cast<Day>(index) * 7;
  if (plan.selection.by == PeriodKind::kMonth) {
    const int64_t month = monthNumber(plan.spanFirst) + static_cast<int64_t>(index);
    return dayOf(static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1);
  }
  return plan.spanFirst + static_cast<Day>(index);
}

void nameDatedPeriod(PeriodKind by, Day start, PeriodTables* tables) {
  tables->first = start;
  if (by == PeriodKind::kWeek) {
    tables->name = weekName(start);
    tables->last = start + 6;
  } else if (by == PeriodKind::kMonth) {
    tables->name = monthName(start);
    tables->last = nextMonthStart(start) - 1;
  } else {
    tables->name = dayName(start);
    tables->last = start;
  }
}

template <typename Table, typename Record>
void orderRecords(Table& table, std::unordered_map<const Record*, uint32_t>* ordinals) {
  ordinals->clear();
  uint32_t next = 0;
  walk(table, [&](const Record& record) { ordinals->emplace(&record, next++); });
}

template <typename Record>
void rowsOfTable(DailyTraffic& traffic, PeriodTables* tables) {
  walk(tableOf(traffic, static_cast<const Record*>(nullptr)),
       [&](const Record& record) { addRow(tables, record, firstOf(record), secondOf(record)); });
}

// The rows of `target`'s table, in its order, from the stamped traffic of
// the range's days in `sources`: `target` itself, or the logs whose tables
// were merged into it. `known`, when not null, holds the table's ordinals.
template <typename Record>
void rangedRows(DailyTraffic& target, const std::vector<DailyTraffic*>& sources, const Selection& selection,
                const std::unordered_map<const Record*, uint32_t>* known, PeriodTables* tables) {
  const Record* const kind = nullptr;
  auto& table = tableOf(target, kind);
  std::unordered_map<const Record*, uint32_t> own;
  if (known == nullptr) orderRecords(table, &own);
  const auto& ordinals = known == nullptr ? own : *known;
  struct Sums {
    int64_t first = 0;
    int64_t second = 0;
    bool met = false;
  };
  std::vector<Sums> sums(ordinals.size());
  for (DailyTraffic* source : sources) {
    const bool sameTable = source == &target;
    for (const auto& entry : stampsOf(*source, kind).entries) {
      if (!inRange(selection, entry.stamp)) continue;
      // The merged tables hold every key of the logs merged into them.
      const Record* record = sameTable ? entry.record : findRecord(table, *entry.record);
      Sums& sum = sums[ordinals.find(record)->second];
      sum.first = wrappingAdd(sum.first, entry.first);
      sum.second = wrappingAdd(sum.second, entry.second);
      sum.met = true;
    }
  }
  size_t ordinal = 0;
  walk(table, [&](const Record& record) {
    const Sums& sum = sums[ordinal++];
    if (sum.met) addRow(tables, record, sum.first, sum.second);
  });
}

// The whole tables of one traffic: as they stand, or over the range's days.
void tablesOf(DailyTraffic& target, const std::vector<DailyTraffic*>& sources, PeriodPlan& plan,
              PeriodTables* tables) {
  if (!hasRange(plan.selection)) {
    rowsOfTable<EchoStat>(target, tables);
    rowsOfTable<NodeStat>(target, tables);
    return;
  }
  // The plan holds the ordinals of its whole tables once it has periods.
  const bool planned = &target == plan.whole && !plan.echoStarts.empty();
  rangedRows<EchoStat>(target, sources, plan.selection, planned ? &plan.echoOrdinals : nullptr, tables);
  rangedRows<NodeStat>(target, sources, plan.selection, planned ? &plan.nodeOrdinals : nullptr, tables);
}

// Groups the entries of the stamped sums by their period: counted first,
// then placed, so that each period's entries lie side by side.
template <typename Record>
void placeEntries(PeriodPlan& plan, size_t periods) {
  const Record* const kind = nullptr;
  const auto& entries = stampsOf(*plan.whole, kind).entries;
  const auto& ordinals = ordinalsOf(plan, kind);
  std::vector<size_t>& starts = startsOf(plan, kind);
  std::vector<PeriodPlan::Placed>& placed = placedOf(plan, kind);
  // The period of an entry, or `periods` when it is out of the range.
  // Entries of one day mostly follow each other.
  uint32_t lastStamp = kUndatedStamp;
  size_t lastPeriod = periods;
  bool held = false;
  auto periodOf = [&](uint32_t stamp) {
    if (held && stamp == lastStamp) return lastPeriod;
    held = true;
    lastStamp = stamp;
    if (!inRange(plan.selection, stamp)) {
      lastPeriod = periods;
    } else {
      lastPeriod = stamp == kUndatedStamp ? plan.datedPeriods : periodIndex(plan, dayOfStamp(stamp));
    }
    return lastPeriod;
  };
  starts.assign(periods + 2, 0);
  for (const auto& entry : entries) ++starts[periodOf(entry.stamp) + 1];
  starts.pop_back();  // those out of the range
  for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  placed.resize(starts.back());
  std::vector<size_t> next(starts.begin(), starts.end() - 1);
  // An entry's position fits 32 bits: four billion entries would take more
  // than 100 GiB.
  uint32_t position = 0;
  for (const auto& entry : entries) {
    const size_t period = periodOf(entry.stamp);
    if (period < periods) placed[next[period]++] = {ordinals.find(entry.record)->second, position};
    ++position;
  }
}

// A period's rows from its placed entries, in table order: those of one
// record (one per day of a week or month) are summed.
template <typename Record>
void rowsOfPeriod(PeriodPlan& plan, size_t index, PeriodTables* tables) {
  const Record* const kind = nullptr;
  const auto& entries = stampsOf(*plan.whole, kind).entries;
  const std::vector<size_t>& starts = startsOf(plan, kind);
  std::vector<PeriodPlan::Placed>& placed = placedOf(plan, kind);
  auto begin = placed.begin() + static_cast<ptrdiff_t>(starts[index]);
  auto end = placed.begin() + static_cast<ptrdiff_t>(starts[index + 1]);
  std::sort(begin, end,
            [](const PeriodPlan::Placed& a, const PeriodPlan::Placed& b) { return a.ordinal < b.ordinal; });
  for (auto run = begin; run != end;) {
    const auto& entry = entries[run->entry];
    int64_t first = entry.first;
    int64_t second = entry.second;
    auto next = run + 1;
    for (; next != end && next->ordinal == run->ordinal; ++next) {
      first = wrappingAdd(first, entries[next->entry].first);
      second = wrappingAdd(second, entries[next->entry].second);
    }
    addRow(tables, *entry.record, first, second);
    run = next;
  }
}

// The totals over every row, then --top: the largest rows in falling order,
// ties in the report's order, and the sums of those cut.
void finishTables(size_t top, PeriodTables* tables) {
  for (const EchoRow& row : tables->echoes) {
    tables->echoTotals.size = wrappingAdd(tables->echoTotals.size, row.size);
    tables->echoTotals.msgs = wrappingAdd(tables->echoTotals.msgs, row.msgs);
  }
  for (const NodeRow& row : tables->nodes) {
    tables->nodeTotals.sent = wrappingAdd(tables->nodeTotals.sent, row.sent);
    tables->nodeTotals.received = wrappingAdd(tables->nodeTotals.received, row.received);
  }
  if (top == 0) return;
  sortLargestFirst(tables->echoes);
  sortLargestFirst(tables->nodes);
  for (size_t i = top; i < tables->echoes.size(); ++i) {
    ++tables->echoOthers.rows;
    tables->echoOthers.size = wrappingAdd(tables->echoOthers.size, tables->echoes[i].size);
    tables->echoOthers.msgs = wrappingAdd(tables->echoOthers.msgs, tables->echoes[i].msgs);
  }
  for (size_t i = top; i < tables->nodes.size(); ++i) {
    ++tables->nodeOthers.rows;
    tables->nodeOthers.sent = wrappingAdd(tables->nodeOthers.sent, tables->nodes[i].sent);
    tables->nodeOthers.received = wrappingAdd(tables->nodeOthers.received, tables->nodes[i].received);
  }
  if (tables->echoes.size() > top) tables->echoes.resize(top);
  if (tables->nodes.size() > top) tables->nodes.resize(top);
}

// Empties `tables`, keeping the room of its rows for the next period.
void clearTables(PeriodTables* tables) {
  tables->name.clear();
  tables->undated = false;
  tables->first = tables->last = 0;
  tables->echoes.clear();
  tables->nodes.clear();
  tables->echoTotals = EchoTotals();
  tables->nodeTotals = NodeTotals();
  tables->echoOthers = EchoOthers();
  tables->nodeOthers = NodeOthers();
}

template <typename Stamps>
void widenSpan(const Stamps& stamps, const PeriodPlan& plan, bool* dated, Day* low, Day* high,
               bool* undated) {
  uint32_t lastStamp = kUndatedStamp;
  bool held = false;
  for (const auto& entry : stamps.entries) {
    if (held && entry.stamp == lastStamp) continue;
    held = true;
    lastStamp = entry.stamp;
    if (!inRange(plan.selection, entry.stamp)) continue;
    if (entry.stamp == kUndatedStamp) {
      *undated = true;
      continue;
    }
    const Day start = periodStart(plan.selection.by, dayOfStamp(entry.stamp));
    *low = *dated ? std::min(*low, start) : start;
    *high = *dated ? std::max(*high, start) : start;
    *dated = true;
  }
}

}  // namespace

__extension__ typedef __int128 WideSum;

void sortLargestFirst(std::vector<EchoRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const EchoRow& a, const EchoRow& b) {
    return a.size != b.size ? a.size > b.size : a.msgs > b.msgs;
  });
}

void sortLargestFirst(std::vector<NodeRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const NodeRow& a, const NodeRow& b) {
    return WideSum{a.sent} + a.received > WideSum{b.sent} + b.received;
  });
}

void widenDatedSpan(const DailyTraffic& traffic, const Selection& selection, bool* dated, Day* first,
                    Day* last) {
  auto widen = [&](const auto& entries) {
    uint32_t lastStamp = kUndatedStamp;
    for (const auto& entry : entries) {
      if (entry.stamp == kUndatedStamp || entry.stamp == lastStamp) continue;
      lastStamp = entry.stamp;
      if (!inRange(selection, entry.stamp)) continue;
      const Day day = dayOfStamp(entry.stamp);
      *first = *dated ? std::min(*first, day) : day;
      *last = *dated ? std::max(*last, day) : day;
      *dated = true;
    }
  };
  widen(traffic.echoDays.entries);
  widen(traffic.nodeDays.entries);
}

PeriodKind defaultPeriods(bool dated, Day first, Day last) {
  if (!dated) return PeriodKind::kNone;
  return int64_t{last} - first < kMostDaysByDay ? PeriodKind::kDay : PeriodKind::kWeek;
}

PeriodKind fitPeriods(PeriodKind by, Day low, Day high) {
  if (high < low) return by;
  const auto count = [&](PeriodKind kind) -> int64_t {
    if (kind == PeriodKind::kWeek) return (int64_t{isoWeekStart(high)} - isoWeekStart(low)) / 7 + 1;
    if (kind == PeriodKind::kMonth) return monthNumber(high) - monthNumber(low) + 1;
    return int64_t{high} - low + 1;
  };
  const int64_t most = static_cast<int64_t>(kMostPeriods);
  if (by == PeriodKind::kDay && count(by) > most) by = PeriodKind::kWeek;
  if (by == PeriodKind::kWeek && count(by) > most) by = PeriodKind::kMonth;
  return by;
}

uint32_t stampOfDay(Day day) { return static_cast<uint32_t>(int64_t{day} + kStampBias); }

Day dayOfStamp(uint32_t stamp) { return static_cast<Day>(int64_t{stamp} - kStampBias); }

uint32_t stampLeadingField(const void* context, std::string_view leadingField) {
  Day day;
  return readDate(*static_cast<const DateFormat*>(context), leadingField, &day) ? stampOfDay(day)
                                                                                : kUndatedStamp;
}

Stamping dayStamping(const DateFormat& format, DailyTraffic& traffic) {
  Stamping stamping;
  stamping.stamp = &stampLeadingField;
  stamping.context = &format;
  stamping.prefixLength = format.width;
  stamping.echoes = &traffic.echoDays;
  stamping.nodes = &traffic.nodeDays;
  return stamping;
}

void mergeTables(DailyTraffic& whole, DailyTraffic& part) {
  walk(part.echoes,
       [&](const EchoStat& area) { addEchoTraffic(whole.echoes, area.name, area.msgs, area.size); });
  walk(part.nodes, [&](const NodeStat& node) {
    addNodeTraffic(whole.nodes, node.addressText, node.received, node.sent);
  });
}

std::string_view periodKindName(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::kDay:
      return "day";
    case PeriodKind::kWeek:
      return "week";
    case PeriodKind::kMonth:
      return "month";
    case PeriodKind::kLog:
      return "log";
    case PeriodKind::kNone:
      break;
  }
  return "";
}

void planPeriods(DailyTraffic& traffic, const Selection& selection, PeriodPlan* plan) {
  *plan = PeriodPlan();
  plan->selection = selection;
  plan->whole = &traffic;
  const PeriodKind by = selection.by;
  if (by != PeriodKind::kDay && by != PeriodKind::kWeek && by != PeriodKind::kMonth) return;
  orderRecords(traffic.echoes, &plan->echoOrdinals);
  orderRecords(traffic.nodes, &plan->nodeOrdinals);

  // The span: from the first period with traffic to the last, or from the
  // ends that --since and --until name.
  bool dated = false;
  Day low = 0;
  Day high = 0;
  widenSpan(traffic.echoDays, *plan, &dated, &low, &high, &plan->undated);
  widenSpan(traffic.nodeDays, *plan, &dated, &low, &high, &plan->undated);
  if (selection.hasSince) low = periodStart(by, selection.since);
  if (selection.hasUntil) high = periodStart(by, selection.until);
  if ((dated || (selection.hasSince && selection.hasUntil)) && low <= high) {
    plan->spanFirst = low;
    plan->datedPeriods = periodIndex(*plan, high) + 1;
  }
  const size_t periods = plan->datedPeriods + (plan->undated ? 1 : 0);

  // The index of the stamped sums makes room for the placed entries (an
  // add after this would build it again).
  std::vector<uint32_t>().swap(traffic.echoDays.slots);
  std::vector<uint32_t>().swap(traffic.nodeDays.slots);
  decltype(traffic.echoDays.recent.slots)().swap(traffic.echoDays.recent.slots);
  decltype(traffic.nodeDays.recent.slots)().swap(traffic.nodeDays.recent.slots);
  placeEntries<EchoStat>(*plan, periods);
  placeEntries<NodeStat>(*plan, periods);
}

void planLogPeriods(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                    const std::vector<std::string>& names, const Selection& selection, PeriodPlan* plan) {
  *plan = PeriodPlan();
  plan->selection = selection;
  plan->whole = &whole;
  plan->logs = logs;
  plan->names = names;
}

void buildWhole(PeriodPlan& plan, PeriodTables* tables) {
  clearTables(tables);
  const bool byLog = plan.selection.by == PeriodKind::kLog;
  tablesOf(*plan.whole, byLog ? plan.logs : std::vector<DailyTraffic*>{plan.whole}, plan, tables);
  finishTables(plan.selection.top, tables);
}

size_t periodCount(const PeriodPlan& plan) {
  if (plan.selection.by == PeriodKind::kLog) return plan.logs.size();
  return plan.datedPeriods + (plan.undated ? 1 : 0);
}

void buildPeriod(PeriodPlan& plan, size_t index, PeriodTables* tables) {
  clearTables(tables);
  if (plan.selection.by == PeriodKind::kLog) {
    DailyTraffic& log = *plan.logs[index];
    tables->name = plan.names[index];
    tablesOf(log, {&log}, plan, tables);
  } else {
    if (index == plan.datedPeriods) {
      tables->undated = true;
    } else {
      nameDatedPeriod(plan.selection.by, periodStartAt(plan, index), tables);
    }
    rowsOfPeriod<EchoStat>(plan, index, tables);
    rowsOfPeriod<NodeStat>(plan, index, tables);
  }
  finishTables(plan.selection.top, tables);
}

SelectedTraffic selectTraffic(DailyTraffic& traffic, const Selection& selection) {
  PeriodPlan plan;
  planPeriods(traffic, selection, &plan);
  SelectedTraffic selected;
  buildWhole(plan, &selected.whole);
  selected.periods.resize(periodCount(plan));
  for (size_t i = 0; i < selected.periods.size(); ++i) buildPeriod(plan, i, &selected.periods[i]);
  return selected;
}

SelectedTraffic selectLogTraffic(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                                 const std::vector<std::string>& names, const Selection& selection) {
  PeriodPlan plan;
  planLogPeriods(whole, logs, names, selection, &plan);
  SelectedTraffic selected;
  buildWhole(plan, &selected.whole);
  selected.periods.resize(periodCount(plan));
  for (size_t i = 0; i < selected.periods.size(); ++i) buildPeriod(plan, i, &selected.periods[i]);
  return selected;
}

}  // namespace mirstat
