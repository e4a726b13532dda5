// libFuzzer target for mirstat-export's periods: arbitrary bytes as a log
// (the first bytes choose the period, the range, --top, a date pattern and
// where the log is cut in two), scanned with day stamps, selected, and
// checked against sums taken independently from the stamped traffic:
//   - the stamped sums of every key add up to its record in the tables;
//   - each period holds exactly the keys with traffic on its days, summed,
//     in table order, but for areas without a row in the whole (their
//     messages sum to 0 there), which have none; the periods are in date
//     order, undated last, the gaps inside the span empty;
//   - the periods summed key by key equal the whole; the whole without a
//     range is the tables as they stand, and its JSON is that of today;
//   - --by=log over the two halves gives each half's own traffic by the
//     same rule, its nodes as a run on it alone, and the whole of one scan
//     of both;
//   - with --top the rows kept fall in order and, with "others", make the
//     totals;
//   - stamped by the hour, the entries of each day add up to that day's
//     entries stamped by the day, and the days are the same; each hour and
//     each hour of the day holds its entries' keys, summed, by the same
//     rule, the lines without a time undated; the stamps of the hours of
//     the day alone give the same hours of the day; a range that starts
//     and ends inside days holds the entries of its hours.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "days/periods.h"
#include "fuzz_common.h"
#include "input/input.h"
#include "model/model.h"
#include "writers/writers.h"

namespace {

using namespace mirstat;

using fuzz::check;

void scanBytes(std::string_view bytes, const DateFormat& format, DailyTraffic& traffic, ScanCounts* counts,
               Stamping (*stampingOf)(const DateFormat&, DailyTraffic&) = &dayStamping) {
  LogReader reader;
  fuzz::openSource(reader, bytes, kDefaultBlockSize);
  Stamping stamping = stampingOf(format, traffic);
  stamping.newest = &traffic.newest;
  ScanOptions options;
  options.stamping = &stamping;
  scanLogWith(traffic.echoes, traffic.nodes, reader, options, counts);
}

// Sums of one key: msgs and size, or received and sent.
struct Sums {
  uint64_t first = 0;
  uint64_t second = 0;
  bool operator==(const Sums& o) const { return first == o.first && second == o.second; }
};
using KeySums = std::map<std::string, Sums>;

void add(Sums& sums, int64_t first, int64_t second) {
  sums.first += static_cast<uint64_t>(first);
  sums.second += static_cast<uint64_t>(second);
}
void add(Sums& sums, const Sums& more) {
  sums.first += more.first;
  sums.second += more.second;
}

// A period's name by the plain calendar functions, "" for undated.
std::string periodOf(PeriodKind by, uint32_t stamp) {
  if (stamp == kUndatedStamp) return "";
  const Day day = dayOfStamp(stamp);
  if (by == PeriodKind::kWeek) return weekName(day);
  if (by == PeriodKind::kMonth) return dayName(day).substr(0, 7);
  return dayName(day);
}

bool inRange(const Selection& selection, uint32_t stamp) {
  if (stamp == kUndatedStamp) return !hasRange(selection);
  const Day day = dayOfStamp(stamp);
  return (!selection.hasSince || day >= selection.since) && (!selection.hasUntil || day <= selection.until);
}

// What the rows of a period give, key by key, and in order.
struct Shown {
  std::vector<std::pair<std::string, Sums>> echoes, nodes;
};

Shown shownOf(const PeriodTables& tables) {
  Shown shown;
  for (const EchoRow& row : tables.echoes) {
    Sums sums;
    add(sums, row.msgs, row.size);
    shown.echoes.emplace_back(std::string(row.area), sums);
  }
  for (const NodeRow& row : tables.nodes) {
    Sums sums;
    add(sums, row.received, row.sent);
    shown.nodes.emplace_back(std::string(row.address), sums);
  }
  return shown;
}

// The rows that the sums give, in table order: every node met, and the
// areas met whose messages in `whole` (the whole's sums, or these) are not 0.
Shown expectedRows(DailyTraffic& traffic, const KeySums& echoes, const KeySums& nodes,
                   const KeySums* whole = nullptr) {
  Shown shown;
  walk(traffic.echoes, [&](const EchoStat& area) {
    auto found = echoes.find(area.name);
    if (found == echoes.end()) return;
    const KeySums& rule = whole != nullptr ? *whole : echoes;
    auto inWhole = rule.find(area.name);
    if (inWhole != rule.end() && inWhole->second.first != 0)
      shown.echoes.emplace_back(area.name, found->second);
  });
  walk(traffic.nodes, [&](const NodeStat& node) {
    auto found = nodes.find(node.addressText);
    if (found != nodes.end()) shown.nodes.emplace_back(node.addressText, found->second);
  });
  return shown;
}

bool sameRows(const Shown& a, const Shown& b) { return a.echoes == b.echoes && a.nodes == b.nodes; }

// Every period's sums and the whole's, from the stamped traffic.
struct Expected {
  std::map<std::string, KeySums> echoes, nodes;
  KeySums wholeEchoes, wholeNodes;
};

Expected expectedOf(DailyTraffic& traffic, const Selection& selection) {
  Expected expected;
  for (const auto& entry : traffic.echoDays.entries) {
    if (!inRange(selection, entry.stamp)) continue;
    add(expected.echoes[periodOf(selection.by, entry.stamp)][entry.record->name], entry.first, entry.second);
    add(expected.wholeEchoes[entry.record->name], entry.first, entry.second);
  }
  for (const auto& entry : traffic.nodeDays.entries) {
    if (!inRange(selection, entry.stamp)) continue;
    add(expected.nodes[periodOf(selection.by, entry.stamp)][entry.record->addressText], entry.first,
        entry.second);
    add(expected.wholeNodes[entry.record->addressText], entry.first, entry.second);
  }
  return expected;
}

void checkTop(const PeriodTables& tables, size_t top) {
  check(tables.echoes.size() <= top && tables.nodes.size() <= top, "--top keeps at most N rows");
  check(tables.echoOthers.rows == 0 || tables.echoes.size() == top, "rows are cut only past N");
  check(std::is_sorted(tables.echoes.begin(), tables.echoes.end(),
                       [](const EchoRow& a, const EchoRow& b) {
                         return a.size != b.size ? a.size > b.size : a.msgs > b.msgs;
                       }),
        "top areas fall by size, then messages");
  __extension__ typedef __int128 Wide;
  check(std::is_sorted(tables.nodes.begin(), tables.nodes.end(),
                       [](const NodeRow& a, const NodeRow& b) {
                         return Wide{a.sent} + a.received > Wide{b.sent} + b.received;
                       }),
        "top nodes fall by sent plus received");
  uint64_t size = static_cast<uint64_t>(tables.echoOthers.size);
  uint64_t msgs = static_cast<uint64_t>(tables.echoOthers.msgs);
  for (const EchoRow& row : tables.echoes) {
    size += static_cast<uint64_t>(row.size);
    msgs += static_cast<uint64_t>(row.msgs);
  }
  check(size == static_cast<uint64_t>(tables.echoTotals.size) &&
            msgs == static_cast<uint64_t>(tables.echoTotals.msgs),
        "area rows and others make the totals");
  uint64_t sent = static_cast<uint64_t>(tables.nodeOthers.sent);
  uint64_t received = static_cast<uint64_t>(tables.nodeOthers.received);
  for (const NodeRow& row : tables.nodes) {
    sent += static_cast<uint64_t>(row.sent);
    received += static_cast<uint64_t>(row.received);
  }
  check(sent == static_cast<uint64_t>(tables.nodeTotals.sent) &&
            received == static_cast<uint64_t>(tables.nodeTotals.received),
        "node rows and others make the totals");
}

// Days around a year end, a leap day, and a few years before and after.
const Day kRangeDays[] = {dayOf(2026, 12, 20), dayOf(2026, 12, 28), dayOf(2027, 1, 1),   dayOf(2027, 1, 4),
                          dayOf(2020, 2, 29),  dayOf(2020, 3, 1),   dayOf(2019, 12, 31), dayOf(2031, 1, 1)};
const char* const kPatterns[] = {"%Y-%m-%d", "%d.%m.%y", "%b %e %Y", "%?%?%d%m%Y", "%%%y"};

void checkDated(const std::string& log, const Selection& given, const DateFormat& format) {
  DailyTraffic traffic;
  ScanCounts counts;
  scanBytes(log, format, traffic, &counts);

  // The stamped sums hold the tables' traffic.
  KeySums echoTable, nodeTable, echoStamped, nodeStamped;
  walk(traffic.echoes, [&](const EchoStat& r) { add(echoTable[r.name], r.msgs, r.size); });
  walk(traffic.nodes, [&](const NodeStat& r) { add(nodeTable[r.addressText], r.received, r.sent); });
  for (const auto& e : traffic.echoDays.entries) add(echoStamped[e.record->name], e.first, e.second);
  for (const auto& e : traffic.nodeDays.entries) add(nodeStamped[e.record->addressText], e.first, e.second);
  check(echoTable == echoStamped && nodeTable == nodeStamped, "the stamped sums hold the tables' traffic");

  std::string plainJson;
  OutStream out;
  out.memory = &plainJson;
  writeJson(traffic.echoes, traffic.nodes, {"log"}, counts, out);
  flush(out);

  // Dates from the year 1 to 9999 make millions of empty days between
  // them; such logs are read by the month.
  uint32_t low = UINT32_MAX;
  uint32_t high = 0;
  for (const auto& e : traffic.echoDays.entries) {
    if (e.stamp != kUndatedStamp) low = std::min(low, e.stamp), high = std::max(high, e.stamp);
  }
  for (const auto& e : traffic.nodeDays.entries) {
    if (e.stamp != kUndatedStamp) low = std::min(low, e.stamp), high = std::max(high, e.stamp);
  }
  Selection selection = given;
  if (low <= high && high - low > 20000 && selection.by != PeriodKind::kNone)
    selection.by = PeriodKind::kMonth;

  Expected expected = expectedOf(traffic, selection);
  Shown wholeWanted = expectedRows(traffic, expected.wholeEchoes, expected.wholeNodes);
  Selection uncut = selection;
  uncut.top = 0;
  SelectedTraffic selected = selectTraffic(traffic, uncut);
  check(sameRows(shownOf(selected.whole), wholeWanted), "the whole is the range's traffic");

  // Each period: its own keys, summed; in date order; gaps empty.
  size_t withTraffic = 0;
  std::string previous;
  for (size_t i = 0; i < selected.periods.size(); ++i) {
    const PeriodTables& period = selected.periods[i];
    check(period.undated == (i + 1 == selected.periods.size() && period.name.empty()), "undated comes last");
    check(period.undated || period.name > previous, "periods in date order");
    check(period.undated || periodOf(selection.by, stampOfDay(period.first)) == period.name,
          "a period's first day lies in it");
    previous = period.name;
    auto echoes = expected.echoes.find(period.name);
    auto nodes = expected.nodes.find(period.name);
    const KeySums none;
    Shown wanted = expectedRows(traffic, echoes == expected.echoes.end() ? none : echoes->second,
                                nodes == expected.nodes.end() ? none : nodes->second, &expected.wholeEchoes);
    check(sameRows(shownOf(period), wanted), "a period holds its days' traffic");
    if (echoes != expected.echoes.end() || nodes != expected.nodes.end()) ++withTraffic;
  }
  if (selection.by != PeriodKind::kNone) {
    // The periods add up to the whole, key by key.
    KeySums echoSums, nodeSums, wholeEchoes, wholeNodes;
    for (const PeriodTables& period : selected.periods) {
      const Shown rows = shownOf(period);
      for (const auto& row : rows.echoes) add(echoSums[row.first], row.second);
      for (const auto& row : rows.nodes) add(nodeSums[row.first], row.second);
    }
    const Shown whole = shownOf(selected.whole);
    for (const auto& row : whole.echoes) wholeEchoes[row.first] = row.second;
    for (const auto& row : whole.nodes) wholeNodes[row.first] = row.second;
    check(echoSums == wholeEchoes && nodeSums == wholeNodes, "the periods add up to the whole");
    std::map<std::string, KeySums> all = expected.echoes;
    for (const auto& period : expected.nodes) all[period.first];
    check(withTraffic == all.size(), "every period with traffic is listed");
  }
  size_t dated = selected.periods.size();
  if (dated > 0 && selected.periods.back().undated) --dated;
  if (dated > 0 && !hasRange(selection)) {
    for (const PeriodTables* end : {&selected.periods.front(), &selected.periods[dated - 1]}) {
      check(expected.echoes.count(end->name) || expected.nodes.count(end->name),
            "the span ends with traffic");
    }
  }

  // The whole without a range is the tables as they stand: today's JSON.
  if (!hasRange(selection)) {
    check(sameRows(shownOf(selected.whole), expectedRows(traffic, echoTable, nodeTable)),
          "the whole is the tables");
    // A model made by hand: the whole selected, where the model would
    // take the tables as they stand.
    Report report;
    planPeriods(traffic, uncut, &report.plan);
    buildWhole(report.plan, &report.whole);
    report.by = uncut.by;
    report.source.logs = {"log"};
    report.source.counts = counts;
    std::string json;
    out.memory = &json;
    writeJson(report, out);
    flush(out);
    const size_t head = plainJson.find(",\"logs\":");
    check(json.compare(0, head, plainJson, 0, head) == 0 &&
              json.compare(json.size() - (plainJson.size() - head), std::string::npos, plainJson, head,
                           std::string::npos) == 0,
          "the whole's JSON is today's");
  }

  if (selection.top != 0) {
    DailyTraffic again;
    scanBytes(log, format, again, nullptr);
    SelectedTraffic cut = selectTraffic(again, selection);
    checkTop(cut.whole, selection.top);
    check(cut.periods.size() == selected.periods.size(), "--top keeps every period");
    for (const PeriodTables& period : cut.periods) checkTop(period, selection.top);
  }
}

void checkByLog(const std::string& log, size_t cut, const Selection& selection, const DateFormat& format) {
  const std::string halves[2] = {log.substr(0, cut), log.substr(cut)};
  DailyTraffic parts[2];
  DailyTraffic whole;
  DailyTraffic oneScan;
  for (size_t i = 0; i < 2; ++i) {
    scanBytes(halves[i], format, parts[i], nullptr);
    mergeTables(whole, parts[i]);
    scanBytes(halves[i], format, oneScan, nullptr);
  }
  Selection byLog = selection;
  byLog.by = PeriodKind::kLog;
  SelectedTraffic selected = selectLogTraffic(whole, {&parts[0], &parts[1]}, {"a", "b"}, byLog);
  check(selected.periods.size() == 2 && selected.periods[0].name == "a" && selected.periods[1].name == "b",
        "a period per log, in order");
  Selection alone = selection;
  alone.by = PeriodKind::kNone;
  // The rows of each log in full: --top is checked with the dated periods.
  Selection uncut = byLog;
  uncut.top = 0;
  const SelectedTraffic full = selectLogTraffic(whole, {&parts[0], &parts[1]}, {"a", "b"}, uncut);
  const Shown wholeRows = shownOf(full.whole);
  KeySums wholeEchoes;
  for (const auto& row : wholeRows.echoes) wholeEchoes[row.first] = row.second;
  for (size_t i = 0; i < 2; ++i) {
    DailyTraffic own;
    scanBytes(halves[i], format, own, nullptr);
    // The log's own sums, over the range, with the rows the whole allows.
    KeySums echoes, nodes;
    for (const auto& entry : own.echoDays.entries) {
      if (inRange(selection, entry.stamp)) add(echoes[entry.record->name], entry.first, entry.second);
    }
    for (const auto& entry : own.nodeDays.entries) {
      if (inRange(selection, entry.stamp)) add(nodes[entry.record->addressText], entry.first, entry.second);
    }
    check(sameRows(shownOf(full.periods[i]), expectedRows(own, echoes, nodes, &wholeEchoes)),
          "a log's period is its own traffic, with the rows that the whole has");
    check(shownOf(selectTraffic(own, alone).whole).nodes == shownOf(selected.periods[i]).nodes,
          "a log's nodes are its own run's");
  }
  check(sameRows(shownOf(selected.whole), shownOf(selectTraffic(oneScan, alone).whole)),
        "the whole of --by=log is one scan of all logs");
}

// An hour's name by plain text functions, "" for undated in the hours.
std::string hourOf(PeriodKind by, uint32_t stamp) {
  if (stamp == kUndatedStamp || slotOfStamp(stamp) >= kTimelessSlot) return "";
  char hour[4];
  std::snprintf(hour, sizeof hour, "%02u", slotOfStamp(stamp));
  return by == PeriodKind::kHourOfDay ? std::string(hour) : dayName(dayOfStamp(stamp)) + "T" + hour;
}

// Whether an hour stamp lies in a range of hours: lines without a time
// only on the days that the range holds whole.
bool inHours(const Selection& selection, uint32_t stamp) {
  if (stamp == kUndatedStamp) return !hasRange(selection);
  const int64_t day = dayOfStamp(stamp);
  const int64_t slot = slotOfStamp(stamp);
  const bool timed = slot < kTimelessSlot;
  const int64_t since = selection.since * int64_t{24} + selection.sinceHour;
  const int64_t until = selection.until * int64_t{24} + selection.untilHour;
  if (selection.hasSince && (timed ? day * 24 + slot < since : day * 24 < since)) return false;
  return !selection.hasUntil || (timed ? day * 24 + slot <= until : day * 24 + 23 <= until);
}

// Each hour period's rows against its entries', by the rule of periods.
void checkHourPeriods(DailyTraffic& traffic, const Selection& selection, const std::string& what) {
  std::map<std::string, KeySums> echoes, nodes;
  KeySums wholeEchoes, wholeNodes;
  for (const auto& entry : traffic.echoDays.entries) {
    if (!inHours(selection, entry.stamp)) continue;
    add(echoes[hourOf(selection.by, entry.stamp)][entry.record->name], entry.first, entry.second);
    add(wholeEchoes[entry.record->name], entry.first, entry.second);
  }
  for (const auto& entry : traffic.nodeDays.entries) {
    if (!inHours(selection, entry.stamp)) continue;
    add(nodes[hourOf(selection.by, entry.stamp)][entry.record->addressText], entry.first, entry.second);
    add(wholeNodes[entry.record->addressText], entry.first, entry.second);
  }
  SelectedTraffic selected = selectTraffic(traffic, selection);
  check(sameRows(shownOf(selected.whole), expectedRows(traffic, wholeEchoes, wholeNodes)),
        ("the whole is the range's traffic, " + what).c_str());
  std::string previous;
  size_t withTraffic = 0;
  for (size_t i = 0; i < selected.periods.size(); ++i) {
    const PeriodTables& period = selected.periods[i];
    check(period.undated == (i + 1 == selected.periods.size() && period.name.empty()), "undated comes last");
    check(period.undated || period.name > previous, "hours in order");
    previous = period.name;
    auto echo = echoes.find(period.name);
    auto node = nodes.find(period.name);
    const KeySums none;
    check(sameRows(shownOf(period), expectedRows(traffic, echo == echoes.end() ? none : echo->second,
                                                 node == nodes.end() ? none : node->second, &wholeEchoes)),
          ("an hour holds its entries' traffic, " + what).c_str());
    if (echo != echoes.end() || node != nodes.end()) ++withTraffic;
  }
  std::map<std::string, KeySums> all = echoes;
  for (const auto& period : nodes) all[period.first];
  check(withTraffic == all.size(), ("every hour with traffic is listed, " + what).c_str());
  if (selection.by == PeriodKind::kHourOfDay) {
    const size_t undated = !selected.periods.empty() && selected.periods.back().undated ? 1 : 0;
    check(selected.periods.size() - undated == 24, "24 hours of the day");
  }
}

void checkHours(const std::string& log, const uint8_t* bytes, const DateFormat& format) {
  DailyTraffic byDay, byHour;
  scanBytes(log, format, byDay, nullptr);
  scanBytes(log, format, byHour, nullptr, &hourStamping);
  // The hours of each day make that day.
  std::map<std::pair<uint32_t, std::string>, Sums> dayEchoes, hourEchoes, dayNodes, hourNodes;
  auto dayOf = [](uint32_t stamp) { return stamp == kUndatedStamp ? stamp : stampOfDay(dayOfStamp(stamp)); };
  for (const auto& e : byDay.echoDays.entries) add(dayEchoes[{e.stamp, e.record->name}], e.first, e.second);
  for (const auto& e : byHour.echoDays.entries)
    add(hourEchoes[{dayOf(e.stamp), e.record->name}], e.first, e.second);
  for (const auto& e : byDay.nodeDays.entries)
    add(dayNodes[{e.stamp, e.record->addressText}], e.first, e.second);
  for (const auto& e : byHour.nodeDays.entries)
    add(hourNodes[{dayOf(e.stamp), e.record->addressText}], e.first, e.second);
  check(dayEchoes == hourEchoes && dayNodes == hourNodes, "the hours of a day add up to the day");

  // Logs whose hours span more than about five years are left to the days.
  uint32_t low = UINT32_MAX, high = 0;
  for (const auto& e : byHour.echoDays.entries) {
    if (e.stamp != kUndatedStamp) low = std::min(low, e.stamp), high = std::max(high, e.stamp);
  }
  for (const auto& e : byHour.nodeDays.entries) {
    if (e.stamp != kUndatedStamp) low = std::min(low, e.stamp), high = std::max(high, e.stamp);
  }
  const bool fewHours = low > high || dayOfStamp(high) - dayOfStamp(low) < 2000;
  Selection selection;
  selection.by = fewHours ? PeriodKind::kHour : PeriodKind::kDay;
  if (bytes[0] & 0x80) {
    selection.hasSince = true;
    selection.since = kRangeDays[bytes[1] & 7];
    selection.sinceHour = bytes[2] % 24;
  }
  if (bytes[0] & 0x40) {
    selection.hasUntil = true;
    selection.until = kRangeDays[(bytes[1] >> 3) & 7];
    selection.untilHour = bytes[3] % 24;
  }
  if (selection.hasSince && selection.hasUntil &&
      hourNumber(selection.since, selection.sinceHour) > hourNumber(selection.until, selection.untilHour)) {
    std::swap(selection.since, selection.until);
    std::swap(selection.sinceHour, selection.untilHour);
    if (selection.since == selection.until && selection.sinceHour > selection.untilHour)
      std::swap(selection.sinceHour, selection.untilHour);
  }
  if (selection.by == PeriodKind::kHour) checkHourPeriods(byHour, selection, "by hour");
  selection.by = PeriodKind::kHourOfDay;
  checkHourPeriods(byHour, selection, "by hour of day");

  // The stamps of the hours of the day alone, over every day.
  DailyTraffic byHourOfDay;
  scanBytes(log, format, byHourOfDay, nullptr, &hourOfDayStamping);
  const Selection everyDay = [] {
    Selection all;
    all.by = PeriodKind::kHourOfDay;
    return all;
  }();
  const SelectedTraffic a = selectTraffic(byHour, everyDay);
  const SelectedTraffic b = selectTraffic(byHourOfDay, everyDay);
  check(a.periods.size() == b.periods.size(), "the hours of the day alone: as many periods");
  for (size_t i = 0; i < a.periods.size() && i < b.periods.size(); ++i) {
    check(a.periods[i].name == b.periods[i].name && sameRows(shownOf(a.periods[i]), shownOf(b.periods[i])),
          "the hours of the day alone: the same hours");
  }

  // The days of hour stamps are those of day stamps; a running last day is
  // estimated alike, from its lines' times.
  Selection days;
  days.by = fewHours ? PeriodKind::kDay : PeriodKind::kMonth;
  const SelectedTraffic fromDays = selectTraffic(byDay, days);
  const SelectedTraffic fromHours = selectTraffic(byHour, days);
  check(fromDays.periods.size() == fromHours.periods.size(), "as many days from hours");
  for (size_t i = 0; i < fromDays.periods.size() && i < fromHours.periods.size(); ++i) {
    const PeriodTables& x = fromDays.periods[i];
    const PeriodTables& y = fromHours.periods[i];
    check(x.name == y.name && sameRows(shownOf(x), shownOf(y)), "the same days from hours");
    check(x.estimated == y.estimated && x.echoEstimate.size == y.echoEstimate.size &&
              x.nodeEstimate.received == y.nodeEstimate.received,
          "the same estimate from hours");
    check(!x.estimated || i + 1 == fromDays.periods.size() || fromDays.periods[i + 1].undated,
          "only the last period is estimated");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Byte 0: the period and whether a pattern reads the dates; byte 1: the
  // range; byte 2: --top; byte 3: where --by=log cuts the log.
  static const PeriodKind kKinds[] = {PeriodKind::kDay, PeriodKind::kWeek, PeriodKind::kMonth,
                                      PeriodKind::kNone};
  Selection selection;
  selection.by = kKinds[data[0] & 3];
  DateFormat format;
  if ((data[0] & 0x1C) != 0) {
    std::string problem;
    const char* pattern = kPatterns[((data[0] >> 2) & 7) % (sizeof kPatterns / sizeof kPatterns[0])];
    if (!parseDateFormat(pattern, kLeadingFieldLength, &format, &problem)) format = DateFormat();
  }
  if (data[1] & 0x80) {
    selection.hasSince = true;
    selection.since = kRangeDays[data[1] & 7];
  }
  if (data[1] & 0x40) {
    selection.hasUntil = true;
    selection.until = kRangeDays[(data[1] >> 3) & 7];
  }
  if (selection.hasSince && selection.hasUntil && selection.since > selection.until) {
    std::swap(selection.since, selection.until);
  }
  selection.top = data[2] & 7;
  const std::string log(reinterpret_cast<const char*>(data) + 4, size - 4);
  checkDated(log, selection, format);
  checkByLog(log, std::min<size_t>(log.size(), size_t{data[3]} * log.size() / 255), selection, format);
  checkHours(log, data, format);
  return 0;
}
