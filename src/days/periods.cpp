#include "days/periods.h"

#include <algorithm>

#include "tables/number.h"

namespace mirstat {

namespace {

// A multiple of 32: a stamp shifted right by 5 is the day plus kStampBias's.
constexpr uint32_t kStampBias = uint32_t{1} << 31;
constexpr uint32_t kSlotBits = 5;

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
const EchoStat* findRecord(const EchoTable& table, const EchoStat& record) {
  return findEcho(table, record.name);
}
const NodeStat* findRecord(const NodeTable& table, const NodeStat& record) {
  return findNode(table, record.addressText);
}

std::vector<bool>& inWholeOf(PeriodPlan& plan, const EchoStat*) { return plan.echoInWhole; }
std::vector<bool>& inWholeOf(PeriodPlan& plan, const NodeStat*) { return plan.nodeInWhole; }

// In the whole, an area gets a row where its messages are not 0, a node
// wherever it has a recorded line. In a period, a key gets a row where it
// has one in the whole and a recorded line in the period, whatever the
// period's amounts: so that the periods add up to the whole, also where a
// day's lines say "0 msgs" and carry bytes.
bool rowInWhole(const EchoStat*, int64_t msgs) { return msgs != 0; }
bool rowInWhole(const NodeStat*, int64_t) { return true; }

void pushRow(PeriodTables* tables, const EchoStat& area, int64_t msgs, int64_t size) {
  tables->echoes.push_back({area.name, size, msgs});
}
void pushRow(PeriodTables* tables, const NodeStat& node, int64_t received, int64_t sent) {
  tables->nodes.push_back({node.addressText, sent, received});
}

// A range's end inside a day takes the hours of that day from its first
// (--since) or up to its last (--until); the day's lines whose time does
// not read are not known to lie in it.
bool inRange(const Selection& selection, uint32_t stamp) {
  if (stamp == kUndatedStamp) return !hasRange(selection);
  const Day day = dayOfStamp(stamp);
  const uint32_t slot = slotOfStamp(stamp);
  const bool timed = slot < kTimelessSlot;
  if (selection.hasSince && (day < selection.since || (day == selection.since && selection.sinceHour != 0 &&
                                                       (!timed || slot < uint32_t(selection.sinceHour))))) {
    return false;
  }
  return !selection.hasUntil || day < selection.until ||
         (day == selection.until &&
          (selection.untilHour == 23 || (timed && slot <= uint32_t(selection.untilHour))));
}

// The day of an hourNumber.
Day dayOfHourNumber(int64_t hour) { return static_cast<Day>(hour >= 0 ? hour / 24 : -((-hour + 23) / 24)); }

size_t periodIndex(const PeriodPlan& plan, Day day) {
  return periodIndexFrom(plan.selection.by, plan.spanFirst, day);
}

Day periodStartAt(const PeriodPlan& plan, size_t index) {
  return periodStartAt(plan.selection.by, plan.spanFirst, index);
}

// The period of a stamp in range: "undated" (plan.datedPeriods) for one
// without a date, or in an hour kind without a time.
size_t periodOfStamp(const PeriodPlan& plan, uint32_t stamp) {
  if (stamp == kUndatedStamp) return plan.datedPeriods;
  const PeriodKind by = plan.selection.by;
  if (!isHourKind(by)) return periodIndex(plan, dayOfStamp(stamp));
  const uint32_t slot = slotOfStamp(stamp);
  if (slot >= kTimelessSlot) return plan.datedPeriods;
  if (by == PeriodKind::kHourOfDay) return slot;
  return static_cast<size_t>(hourNumber(dayOfStamp(stamp), static_cast<int>(slot)) - plan.spanFirstHour);
}

// Hour periods are named by their hour: "2026-12-20T14", or of the hours
// of the day "14"; those of the day cover the whole span.
void nameHourPeriod(const PeriodPlan& plan, size_t index, PeriodTables* tables) {
  if (plan.selection.by == PeriodKind::kHourOfDay) {
    tables->name = std::string{static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10)};
    return;
  }
  const int64_t hour = plan.spanFirstHour + static_cast<int64_t>(index);
  const Day day = dayOfHourNumber(hour);
  tables->name = hourName(day, static_cast<int>(hour - int64_t{day} * 24));
  tables->first = tables->last = day;
}

void nameDatedPeriod(PeriodKind by, Day start, PeriodTables* tables) {
  tables->first = start;
  tables->last = periodLastDay(by, start);
  tables->name = periodName(by, start);
}

template <typename Table, typename Record>
void orderRecords(Table& table, std::unordered_map<const Record*, uint32_t>* ordinals) {
  ordinals->clear();
  uint32_t next = 0;
  walk(table, [&](const Record& record) { ordinals->emplace(&record, next++); });
}

// A record's sums over the range's days.
struct RangedSums {
  int64_t first = 0;
  int64_t second = 0;
  bool met = false;
};

// The sums of each record of `target`'s table, by its ordinal, over the
// range's days in `sources`: `target` itself, or the logs whose tables were
// merged into it.
template <typename Record>
std::vector<RangedSums> rangedSums(DailyTraffic& target, const std::vector<DailyTraffic*>& sources,
                                   const Selection& selection,
                                   const std::unordered_map<const Record*, uint32_t>& ordinals) {
  const Record* const kind = nullptr;
  auto& table = tableOf(target, kind);
  std::vector<RangedSums> sums(ordinals.size());
  for (DailyTraffic* source : sources) {
    const bool sameTable = source == &target;
    for (const auto& entry : stampsOf(*source, kind).entries) {
      if (!inRange(selection, entry.stamp)) continue;
      // The merged tables hold every key of the logs merged into them.
      const Record* record = sameTable ? entry.record : findRecord(table, *entry.record);
      RangedSums& sum = sums[ordinals.find(record)->second];
      sum.first = wrappingAdd(sum.first, entry.first);
      sum.second = wrappingAdd(sum.second, entry.second);
      sum.met = true;
    }
  }
  return sums;
}

// The rows of `target`'s table, in its order: each record's traffic as it
// stands, or with a range over the range's days in `sources` (see
// rangedSums). `keep(record, first)` tells whether a record met gets a row.
// `known`, when not null, holds the table's ordinals.
template <typename Record, typename Keep>
void tableRows(DailyTraffic& target, const std::vector<DailyTraffic*>& sources, const Selection& selection,
               const std::unordered_map<const Record*, uint32_t>* known, Keep keep, PeriodTables* tables) {
  const Record* const kind = nullptr;
  auto& table = tableOf(target, kind);
  if (!hasRange(selection)) {
    walk(table, [&](const Record& record) {
      if (keep(record, firstOf(record))) pushRow(tables, record, firstOf(record), secondOf(record));
    });
    return;
  }
  std::unordered_map<const Record*, uint32_t> own;
  if (known == nullptr) orderRecords(table, &own);
  const std::vector<RangedSums> sums =
      rangedSums(target, sources, selection, known == nullptr ? own : *known);
  size_t ordinal = 0;
  walk(table, [&](const Record& record) {
    const RangedSums& sum = sums[ordinal++];
    if (sum.met && keep(record, sum.first)) pushRow(tables, record, sum.first, sum.second);
  });
}

// The rows of the plan's whole table, by the rule of the whole.
template <typename Record>
void wholeRows(PeriodPlan& plan, const std::vector<DailyTraffic*>& sources, PeriodTables* tables) {
  const Record* const kind = nullptr;
  const auto& ordinals = ordinalsOf(plan, kind);
  // The plan holds the ordinals of its whole table once it has periods.
  tableRows<Record>(
      *plan.whole, sources, plan.selection, ordinals.empty() ? nullptr : &ordinals,
      [](const Record&, int64_t first) { return rowInWhole(static_cast<const Record*>(nullptr), first); },
      tables);
}

// The rows of one log's table (--by=log): the keys that have a row in the
// whole.
template <typename Record>
void logRows(PeriodPlan& plan, DailyTraffic& log, PeriodTables* tables) {
  const Record* const kind = nullptr;
  const auto& wholeTable = tableOf(*plan.whole, kind);
  const auto& ordinals = ordinalsOf(plan, kind);
  const std::vector<bool>& inWhole = inWholeOf(plan, kind);
  tableRows<Record>(
      log, {&log}, plan.selection, nullptr,
      [&](const Record& record, int64_t) {
        return inWhole[ordinals.find(findRecord(wholeTable, record))->second];
      },
      tables);
}

// Which keys of the plan's whole table have a row in the whole, by ordinal,
// over `sources` as wholeRows reads them.
template <typename Record>
void markWholeRows(PeriodPlan& plan, const std::vector<DailyTraffic*>& sources) {
  const Record* const kind = nullptr;
  const auto& ordinals = ordinalsOf(plan, kind);
  std::vector<bool>& inWhole = inWholeOf(plan, kind);
  inWhole.assign(ordinals.size(), false);
  if (!hasRange(plan.selection)) {
    size_t ordinal = 0;
    walk(tableOf(*plan.whole, kind),
         [&](const Record& record) { inWhole[ordinal++] = rowInWhole(kind, firstOf(record)); });
    return;
  }
  const std::vector<RangedSums> sums = rangedSums(*plan.whole, sources, plan.selection, ordinals);
  for (size_t i = 0; i < sums.size(); ++i) inWhole[i] = sums[i].met && rowInWhole(kind, sums[i].first);
}

// Sorts `placed` by period, then ordinal: by two counting passes where the
// counts take no more room than the entries, else by comparisons.
void sortPlaced(std::vector<PeriodPlan::Placed>& placed, size_t ordinals, size_t periods) {
  const size_t room = 2 * placed.size() + 1024;
  if (ordinals > room || periods > room) {
    std::sort(placed.begin(), placed.end(), [](const PeriodPlan::Placed& a, const PeriodPlan::Placed& b) {
      return a.period != b.period ? a.period < b.period : a.ordinal < b.ordinal;
    });
    return;
  }
  std::vector<PeriodPlan::Placed> sorted(placed.size());
  std::vector<uint32_t> starts;
  auto pass = [&](auto field, size_t values, const std::vector<PeriodPlan::Placed>& from,
                  std::vector<PeriodPlan::Placed>& to) {
    starts.assign(values + 1, 0);
    for (const PeriodPlan::Placed& item : from) ++starts[field(item) + 1];
    for (size_t v = 0; v < values; ++v) starts[v + 1] += starts[v];
    for (const PeriodPlan::Placed& item : from) to[starts[field(item)]++] = item;
  };
  pass([](const PeriodPlan::Placed& item) { return item.ordinal; }, ordinals, placed, sorted);
  pass([](const PeriodPlan::Placed& item) { return item.period; }, periods, sorted, placed);
}

// Places the entries of the stamped sums in the order of their period, then
// their record's ordinal, so that each period's entries lie side by side.
template <typename Record>
void placeEntries(PeriodPlan& plan) {
  const Record* const kind = nullptr;
  const auto& entries = stampsOf(*plan.whole, kind).entries;
  const auto& ordinals = ordinalsOf(plan, kind);
  std::vector<PeriodPlan::Placed>& placed = placedOf(plan, kind);
  // The period of an entry, or kOutside when it is out of the range.
  // Entries of one day mostly follow each other.
  constexpr uint32_t kOutside = UINT32_MAX;
  uint32_t lastStamp = kUndatedStamp;
  uint32_t lastPeriod = kOutside;
  bool held = false;
  auto periodOf = [&](uint32_t stamp) {
    if (held && stamp == lastStamp) return lastPeriod;
    held = true;
    lastStamp = stamp;
    if (!inRange(plan.selection, stamp)) {
      lastPeriod = kOutside;
    } else {
      // Fewer than four million days, and 88 million hours, lie in the
      // years 1 to 9999.
      lastPeriod = static_cast<uint32_t>(periodOfStamp(plan, stamp));
    }
    return lastPeriod;
  };
  placed.clear();
  placed.reserve(entries.size());
  // An entry's position fits 32 bits: four billion entries would take more
  // than 100 GiB.
  uint32_t position = 0;
  for (const auto& entry : entries) {
    const uint32_t period = periodOf(entry.stamp);
    if (period != kOutside) placed.push_back({period, ordinals.find(entry.record)->second, position});
    ++position;
  }
  sortPlaced(placed, ordinals.size(), plan.datedPeriods + 1);
}

// A period's rows from its placed entries, in table order: those of one
// record (one per day of a week or month) are summed.
template <typename Record>
void rowsOfPeriod(PeriodPlan& plan, size_t index, PeriodTables* tables) {
  const Record* const kind = nullptr;
  const auto& entries = stampsOf(*plan.whole, kind).entries;
  const std::vector<PeriodPlan::Placed>& placed = placedOf(plan, kind);
  const std::vector<bool>& inWhole = inWholeOf(plan, kind);
  const auto begin =
      std::lower_bound(placed.begin(), placed.end(), index,
                       [](const PeriodPlan::Placed& a, size_t period) { return a.period < period; });
  const auto end =
      std::find_if(begin, placed.end(), [index](const PeriodPlan::Placed& a) { return a.period != index; });
  for (auto run = begin; run != end;) {
    const auto& entry = entries[run->entry];
    int64_t first = entry.first;
    int64_t second = entry.second;
    auto next = run + 1;
    for (; next != end && next->ordinal == run->ordinal; ++next) {
      first = wrappingAdd(first, entries[next->entry].first);
      second = wrappingAdd(second, entries[next->entry].second);
    }
    if (inWhole[run->ordinal]) pushRow(tables, *entry.record, first, second);
    run = next;
  }
}

// Seconds since 1970-01-01T00:00:00 of the log's clock.
int64_t secondsOf(Day day) { return int64_t{day} * 86400; }

// The newest line of the range among `traffic`'s latest times.
void findNewest(const DailyTraffic& traffic, PeriodPlan* plan) {
  for (const auto& [stamp, second] : traffic.newest) {
    if (stamp == kUndatedStamp) continue;
    const int64_t at = secondsOf(dayOfStamp(stamp)) + second;
    plan->newestOfAll = std::max(plan->newestOfAll, at);
    if (!inRange(plan->selection, stamp)) continue;
    if (!plan->hasNewest || at > plan->newest) plan->newest = at;
    plan->hasNewest = true;
  }
}

// The estimate of the last period, `index`, where it runs past the newest
// line (see PeriodTables::estimated).
void estimatePeriod(const PeriodPlan& plan, size_t index, PeriodTables* tables) {
  const PeriodKind by = plan.selection.by;
  if (!plan.hasNewest || index + 1 != plan.datedPeriods) return;
  int64_t start = 0;
  int64_t length = 0;
  if (by == PeriodKind::kHour) {
    start = (plan.spanFirstHour + static_cast<int64_t>(index)) * 3600;
    length = 3600;
  } else if (by == PeriodKind::kDay || by == PeriodKind::kWeek || by == PeriodKind::kMonth) {
    const Day first = periodStartAt(plan, index);
    start = secondsOf(first);
    length = by == PeriodKind::kDay    ? 86400
             : by == PeriodKind::kWeek ? 7 * 86400
                                       : secondsOf(nextMonthStart(first) - first);
  } else {
    return;
  }
  const Selection& selection = plan.selection;
  const int64_t end = start + length;
  const int64_t untilEnd = (hourNumber(selection.until, selection.untilHour) + 1) * 3600;
  if (plan.newest < start || plan.newest + 1 >= end || (selection.hasUntil && untilEnd < end)) return;
  // A period that the log went on past is over, whatever --until left out.
  if (plan.newestOfAll >= end) return;
  const int64_t elapsed = plan.newest - start + 1;
  tables->estimated =
      estimateTotal(tables->echoTotals.size, length, elapsed, &tables->echoEstimate.size) &&
      estimateTotal(tables->echoTotals.msgs, length, elapsed, &tables->echoEstimate.msgs) &&
      estimateTotal(tables->nodeTotals.sent, length, elapsed, &tables->nodeEstimate.sent) &&
      estimateTotal(tables->nodeTotals.received, length, elapsed, &tables->nodeEstimate.received);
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
  keepTop(top, tables);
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
  tables->estimated = false;
  tables->echoEstimate = EchoTotals();
  tables->nodeEstimate = NodeTotals();
}

template <typename Stamps>
void widenDays(const Stamps& stamps, const Selection& selection, DaySpan* span) {
  uint32_t lastStamp = kUndatedStamp;
  bool held = false;
  for (const auto& entry : stamps.entries) {
    if (held && entry.stamp == lastStamp) continue;
    held = true;
    lastStamp = entry.stamp;
    if (!inRange(selection, entry.stamp)) continue;
    if (entry.stamp == kUndatedStamp) {
      span->undated = true;
      continue;
    }
    const Day day = dayOfStamp(entry.stamp);
    span->first = span->dated ? std::min(span->first, day) : day;
    span->last = span->dated ? std::max(span->last, day) : day;
    span->dated = true;
    const uint32_t slot = slotOfStamp(entry.stamp);
    if (slot >= kTimelessSlot) {
      span->untimed = true;
      continue;
    }
    const int64_t hour = hourNumber(day, static_cast<int>(slot));
    span->firstHour = span->timed ? std::min(span->firstHour, hour) : hour;
    span->lastHour = span->timed ? std::max(span->lastHour, hour) : hour;
    span->timed = true;
  }
}

// The first and last period of a selection over `span`, false when it has
// no dated period.
bool datedPeriodsOf(const DaySpan& span, const Selection& selection, Day* low, Day* high) {
  const PeriodKind by = selection.by;
  if (isHourKind(by)) {
    *low = *high = 0;
    return false;
  }
  *low = periodStart(by, selection.hasSince ? selection.since : span.first);
  *high = periodStart(by, selection.hasUntil ? selection.until : span.last);
  const bool bounded = (span.dated || selection.hasSince) && (span.dated || selection.hasUntil);
  return isDatedKind(by) && bounded && *low <= *high;
}

// The hours of an hour kind over `span`, from `*first` (hourNumber); 0
// when there are none. By hour: from the first hour with traffic, or that
// of --since, to the last, or that of --until; of the day: always 24.
size_t hourPeriodsOf(const DaySpan& span, const Selection& selection, int64_t* first) {
  *first = 0;
  if (selection.by == PeriodKind::kHourOfDay) return 24;
  const int64_t low = selection.hasSince ? hourNumber(selection.since, selection.sinceHour) : span.firstHour;
  const int64_t high = selection.hasUntil ? hourNumber(selection.until, selection.untilHour) : span.lastHour;
  const bool bounded = (span.timed || selection.hasSince) && (span.timed || selection.hasUntil);
  if (!bounded || low > high) return 0;
  *first = low;
  return static_cast<size_t>(high - low + 1);
}

}  // namespace

void keepTop(size_t top, PeriodTables* tables) {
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

__extension__ typedef __int128 WideSum;

bool estimateTotal(int64_t total, int64_t length, int64_t elapsed, int64_t* estimate) {
  // round(t * l / e) = floor((2 * t * l + e) / (2 * e)); |t * l| < 2^63 * 2^40.
  const WideSum numerator = 2 * WideSum{total} * length + elapsed;
  const WideSum denominator = 2 * WideSum{elapsed};
  WideSum quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --quotient;
  if (quotient > INT64_MAX || quotient < INT64_MIN) return false;
  *estimate = static_cast<int64_t>(quotient);
  return true;
}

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
  DaySpan span;
  span.dated = *dated;
  span.first = *first;
  span.last = *last;
  widenDaySpan(traffic, selection, &span);
  *dated = span.dated;
  *first = span.first;
  *last = span.last;
}

uint32_t stampInDay(Day day, uint32_t slot) {
  return kStampBias + (static_cast<uint32_t>(day) << kSlotBits) + slot;
}

uint32_t stampOfDay(Day day) { return stampInDay(day, kDaySlot); }

Day dayOfStamp(uint32_t stamp) {
  return static_cast<Day>(int64_t{stamp >> kSlotBits} - int64_t{kStampBias >> kSlotBits});
}

uint32_t slotOfStamp(uint32_t stamp) { return stamp & ((uint32_t{1} << kSlotBits) - 1); }

std::string hourName(Day day, int hour) {
  std::string name = dayName(day);
  name += 'T';
  name += static_cast<char>('0' + hour / 10);
  name += static_cast<char>('0' + hour % 10);
  return name;
}

uint32_t stampLeadingField(const void* context, std::string_view leadingField) {
  Day day;
  return readDate(*static_cast<const DateFormat*>(context), leadingField, &day) ? stampOfDay(day)
                                                                                : kUndatedStamp;
}

uint32_t stampLeadingFieldHour(const void* context, std::string_view leadingField) {
  const DateFormat& format = *static_cast<const DateFormat*>(context);
  Day day;
  if (!readDate(format, leadingField, &day)) return kUndatedStamp;
  uint32_t second;
  return stampInDay(day, readTime(format, leadingField, &second) ? second / 3600 : kTimelessSlot);
}

namespace {

uint32_t stampHourOfDay(const void* context, std::string_view leadingField) {
  const DateFormat& format = *static_cast<const DateFormat*>(context);
  Day day;
  uint32_t second;
  return readDate(format, leadingField, &day) && readTime(format, leadingField, &second)
             ? stampInDay(0, second / 3600)
             : kUndatedStamp;
}

size_t fieldLengthOfLine(const void* context, std::string_view line) {
  return leadingFieldWidth(*static_cast<const DateFormat*>(context), line);
}

}  // namespace

Stamping dayStamping(const DateFormat& format, DailyTraffic& traffic) {
  Stamping stamping;
  stamping.stamp = &stampLeadingField;
  stamping.context = &format;
  stamping.prefixLength = format.width;
  if (format.pattern) stamping.fieldLength = &fieldLengthOfLine;
  stamping.echoes = &traffic.echoDays;
  stamping.nodes = &traffic.nodeDays;
  return stamping;
}

Stamping hourStamping(const DateFormat& format, DailyTraffic& traffic) {
  Stamping stamping = dayStamping(format, traffic);
  stamping.stamp = &stampLeadingFieldHour;
  // The date, its blank and HH:MM:SS.
  stamping.prefixLength = format.width + 9;
  return stamping;
}

Stamping hourOfDayStamping(const DateFormat& format, DailyTraffic& traffic) {
  Stamping stamping = hourStamping(format, traffic);
  stamping.stamp = &stampHourOfDay;
  return stamping;
}

Stamping newestDayStamping(const DateFormat& format, DailyTraffic& traffic) {
  Stamping stamping = dayStamping(format, traffic);
  stamping.echoes = nullptr;
  stamping.nodes = nullptr;
  stamping.newestStamp = &traffic.newestStamp;
  return stamping;
}

bool newestDay(const DailyTraffic& traffic, Day* day) {
  DaySpan span;
  widenDaySpan(traffic, Selection(), &span);
  if (traffic.newestStamp != kUndatedStamp) {
    const Day newest = dayOfStamp(traffic.newestStamp);
    span.last = span.dated ? std::max(span.last, newest) : newest;
    span.dated = true;
  }
  if (span.dated) *day = span.last;
  return span.dated;
}

void mergeTables(DailyTraffic& whole, DailyTraffic& part) {
  walk(part.echoes,
       [&](const EchoStat& area) { addEchoTraffic(whole.echoes, area.name, area.msgs, area.size); });
  walk(part.nodes, [&](const NodeStat& node) {
    addNodeTraffic(whole.nodes, node.addressText, node.received, node.sent);
  });
}

void widenDaySpan(const DailyTraffic& traffic, const Selection& selection, DaySpan* span) {
  widenDays(traffic.echoDays, selection, span);
  widenDays(traffic.nodeDays, selection, span);
}

DayHours hoursOfDay(const DailyTraffic& traffic, const Selection& selection) {
  DayHours sums;
  for (const auto& [stamp, hours] : traffic.hours) {
    if (stamp == kUndatedStamp) continue;
    const Day day = dayOfStamp(stamp);
    for (uint32_t h = 0; h < sums.size(); ++h) {
      if (inRange(selection, stampInDay(day, h))) addHourAmounts(sums[h], hours[h]);
    }
  }
  return sums;
}

size_t countDatedPeriods(const DaySpan& span, const Selection& selection) {
  if (isHourKind(selection.by)) {
    int64_t first;
    return hourPeriodsOf(span, selection, &first);
  }
  Day low;
  Day high;
  if (!datedPeriodsOf(span, selection, &low, &high)) return 0;
  return periodIndexFrom(selection.by, low, high) + 1;
}

void planPeriods(DailyTraffic& traffic, const Selection& selection, PeriodPlan* plan) {
  *plan = PeriodPlan();
  plan->selection = selection;
  plan->whole = &traffic;
  if (!isDatedKind(selection.by)) return;
  orderRecords(traffic.echoes, &plan->echoOrdinals);
  orderRecords(traffic.nodes, &plan->nodeOrdinals);

  DaySpan span;
  widenDaySpan(traffic, selection, &span);
  plan->undated = span.undated;
  Day low;
  Day high;
  if (isHourKind(selection.by)) {
    plan->datedPeriods = hourPeriodsOf(span, selection, &plan->spanFirstHour);
    plan->undated = span.undated || span.untimed;
  } else if (datedPeriodsOf(span, selection, &low, &high)) {
    plan->spanFirst = low;
    plan->datedPeriods = periodIndex(*plan, high) + 1;
  }
  findNewest(traffic, plan);

  // The index of the stamped sums makes room for the placed entries (an
  // add after this would build it again).
  std::vector<uint32_t>().swap(traffic.echoDays.slots);
  std::vector<uint32_t>().swap(traffic.nodeDays.slots);
  placeEntries<EchoStat>(*plan);
  placeEntries<NodeStat>(*plan);
  markWholeRows<EchoStat>(*plan, {&traffic});
  markWholeRows<NodeStat>(*plan, {&traffic});
}

void planSelection(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                   const std::vector<std::string>& names, const Selection& selection, PeriodPlan* plan) {
  if (selection.by == PeriodKind::kLog) {
    planLogPeriods(whole, logs, names, selection, plan);
  } else {
    planPeriods(whole, selection, plan);
  }
}

void planLogPeriods(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                    const std::vector<std::string>& names, const Selection& selection, PeriodPlan* plan) {
  *plan = PeriodPlan();
  plan->selection = selection;
  plan->whole = &whole;
  plan->logs = logs;
  plan->names = names;
  orderRecords(whole.echoes, &plan->echoOrdinals);
  orderRecords(whole.nodes, &plan->nodeOrdinals);
  markWholeRows<EchoStat>(*plan, logs);
  markWholeRows<NodeStat>(*plan, logs);
}

void buildWhole(PeriodPlan& plan, PeriodTables* tables) {
  clearTables(tables);
  const bool byLog = plan.selection.by == PeriodKind::kLog;
  const std::vector<DailyTraffic*> sources = byLog ? plan.logs : std::vector<DailyTraffic*>{plan.whole};
  wholeRows<EchoStat>(plan, sources, tables);
  wholeRows<NodeStat>(plan, sources, tables);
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
    logRows<EchoStat>(plan, log, tables);
    logRows<NodeStat>(plan, log, tables);
  } else {
    if (index == plan.datedPeriods) {
      tables->undated = true;
    } else if (isHourKind(plan.selection.by)) {
      nameHourPeriod(plan, index, tables);
    } else {
      nameDatedPeriod(plan.selection.by, periodStartAt(plan, index), tables);
    }
    rowsOfPeriod<EchoStat>(plan, index, tables);
    rowsOfPeriod<NodeStat>(plan, index, tables);
  }
  finishTables(plan.selection.top, tables);
  if (plan.selection.by != PeriodKind::kLog) estimatePeriod(plan, index, tables);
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
