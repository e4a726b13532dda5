#include "model/model.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tables/number.h"

namespace mirstat {

namespace {

bool byLog(const Selection& selection) { return selection.by == PeriodKind::kLog; }

// The traffic that the days are read from: each log with --by=log (their
// stamped sums are not merged into the whole), else the whole.
std::vector<DailyTraffic*> dayedTraffic(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                                        const Selection& selection) {
  return byLog(selection) ? logs : std::vector<DailyTraffic*>{&whole};
}

// The span that a report says it covers: the dated traffic's, which the
// text's reaches out to the ends of the range.
Headline coveredSpan(ReportKind kind, const DaySpan& span, const Selection& selection) {
  Headline headline;
  headline.dated = span.dated;
  headline.first = span.first;
  headline.last = span.last;
  if (kind != ReportKind::kText) return headline;
  if (selection.hasSince && selection.hasUntil) headline.dated = true;
  if (headline.dated && selection.hasSince) headline.first = selection.since;
  if (headline.dated && selection.hasUntil) headline.last = selection.until;
  return headline;
}

// The periods of a report for people, in `report->by` and `asked`, from
// what --by asked in `selection`.
void choosePeriods(Selection selection, Report* report) {
  if (report->kind == ReportKind::kText) {
    const Headline& span = report->headline;
    if (selection.by == PeriodKind::kNone) selection.by = defaultPeriods(span.dated, span.first, span.last);
    // Days when nothing is dated, so that undated traffic still has its row.
    if (selection.by == PeriodKind::kNone) selection.by = PeriodKind::kDay;
    report->asked = report->by = selection.by;
    report->by = fitHours(report->span, selection);
    if (!byLog(selection) && span.dated) report->by = fitPeriods(report->by, span.first, span.last);
    return;
  }
  const DaySpan& span = report->span;
  if (selection.by == PeriodKind::kNone) selection.by = defaultPeriods(span.dated, span.first, span.last);
  report->asked = selection.by;
  report->askedPeriods = countDatedPeriods(span, selection);
  selection.by = fitHours(span, selection);
  report->by = pagePeriods(span, selection);
}

// Builds the whole under --top `top` where the kind shows it, and the
// periods with `periodTop`.
void buildTables(Report* report, size_t top, size_t periodTop) {
  report->plan.selection.top = top;
  if (report->kind != ReportKind::kRows || report->by == PeriodKind::kNone) {
    buildWhole(report->plan, &report->whole);
  }
  report->plan.selection.top = periodTop;
  report->datedPeriods = report->by == PeriodKind::kNone  ? 0
                         : report->by == PeriodKind::kLog ? periodCount(report->plan)
                                                          : report->plan.datedPeriods;
}

__extension__ typedef __int128 WideSum;

void addToNetwork(NetworkRow& network, const NodeRow& row) {
  network.sent = wrappingAdd(network.sent, row.sent);
  network.received = wrappingAdd(network.received, row.received);
  ++network.nodes;
}

// The zones and the top nets of the whole's node rows, which must be all
// of them, and with a nodelist the regions.
Networks networksOf(const PeriodTables& whole, size_t top, const Report& report) {
  std::map<int32_t, NetworkRow> zones;
  std::map<std::pair<int32_t, int32_t>, NetworkRow> nets;
  // By zone, then region; the unlisted under a key after every zone's.
  constexpr std::pair<int64_t, int64_t> kUnlisted{INT64_MAX, 0};
  std::map<std::pair<int64_t, int64_t>, NetworkRow> regions;
  const bool regionsKnown = showsNodeNames(report);
  for (const NodeRow& row : whole.nodes) {
    const FtnAddress address = parseAddress(row.address);
    NetworkRow& zone = zones[address.zone];
    if (zone.nodes == 0) zone.name = std::to_string(address.zone);
    addToNetwork(zone, row);
    NetworkRow& net = nets[{address.zone, address.net}];
    if (net.nodes == 0) net.name = std::to_string(address.zone) + ":" + std::to_string(address.net);
    addToNetwork(net, row);
    if (!regionsKnown) continue;
    const NodeEntry* entry = findNode(report.lists->nodelists, address);
    const auto key =
        entry == nullptr ? kUnlisted : std::pair<int64_t, int64_t>{entry->address.zone, entry->region};
    NetworkRow& region = regions[key];
    if (region.nodes == 0) {
      region.name = entry == nullptr ? "unlisted"
                    : entry->region == kNoRegion
                        ? std::to_string(key.first) + " (no region)"
                        : std::to_string(key.first) + ":" + std::to_string(key.second);
    }
    addToNetwork(region, row);
  }
  Networks networks;
  for (auto& [number, zone] : zones) networks.zones.push_back(std::move(zone));
  for (auto& [number, net] : nets) networks.nets.push_back(std::move(net));
  std::stable_sort(networks.nets.begin(), networks.nets.end(), [](const NetworkRow& a, const NetworkRow& b) {
    return WideSum{a.sent} + a.received > WideSum{b.sent} + b.received;
  });
  for (size_t i = top; i < networks.nets.size(); ++i) {
    ++networks.otherNets;
    networks.others.sent = wrappingAdd(networks.others.sent, networks.nets[i].sent);
    networks.others.received = wrappingAdd(networks.others.received, networks.nets[i].received);
    networks.others.nodes += networks.nets[i].nodes;
  }
  if (networks.nets.size() > top) networks.nets.resize(top);
  networks.regionsKnown = regionsKnown;
  for (auto& [key, region] : regions) networks.regions.push_back(std::move(region));
  return networks;
}

// The keys with traffic on the span's newest day that the lists do not
// know, in each of `dayed` (the logs' with --by=log, each key once).
void reveal(const std::vector<DailyTraffic*>& dayed, Report* report) {
  if (report->lists == nullptr || !report->span.dated) return;
  if (!showsNodeNames(*report) && !showsAreaTitles(*report)) return;
  Revealed& revealed = report->revealed;
  revealed.dated = true;
  revealed.day = report->span.last;
  std::set<std::pair<ListFinding, std::string_view>> met;
  for (DailyTraffic* traffic : dayed) {
    FoundKeys keys = findUnlisted(traffic->nodes, traffic->nodeDays, traffic->echoes, traffic->echoDays,
                                  stampOfDay(revealed.day), *report->lists);
    revealed.keys.nodesAsked = keys.nodesAsked;
    revealed.keys.areasAsked = keys.areasAsked;
    revealed.keys.nodesSeen += keys.nodesSeen;
    revealed.keys.areasSeen += keys.areasSeen;
    for (const FoundKey& key : keys.found) {
      if (met.insert({key.finding, key.name}).second) revealed.keys.found.push_back(key);
    }
  }
  if (dayed.size() < 2) return;
  // Keys of several logs: put back in table order.
  std::stable_sort(revealed.keys.found.begin(), revealed.keys.found.end(),
                   [](const FoundKey& a, const FoundKey& b) {
                     if (a.finding != b.finding) return a.finding < b.finding;
                     if (a.finding == ListFinding::kUnlistedArea) return compareNames(a.name, b.name) < 0;
                     return addressGreater(parseAddress(b.name), parseAddress(a.name));
                   });
}

void rankWhole(Report* report) {
  sortLargestFirst(report->whole.echoes);
  sortLargestFirst(report->whole.nodes);
}

// "What changed": the last dated period with traffic against the one
// before it, both with every row.
void compareLast(Report* report, const ChangeDays& days) {
  // 23 against 22 o'clock of every day together says nothing.
  if (report->by == PeriodKind::kHourOfDay) {
    report->changes = Changes();
    report->changes.outcome = ChangesOutcome::kNotInTime;
    return;
  }
  PeriodTables lastRoom, beforeRoom;
  const PeriodTables* last = nullptr;
  const PeriodTables* before = nullptr;
  size_t index = report->datedPeriods;
  while (index-- > 0) {
    const PeriodTables& period = pullPeriod(*report, index, &lastRoom);
    if (!hasTraffic(period)) continue;
    last = &period;
    if (index > 0) before = &pullPeriod(*report, index - 1, &beforeRoom);
    break;
  }
  report->changes = compareLastPeriods(report->datedPeriods, before, last, days);
}

// The text's lists of what changed: the `top` largest rises, then the
// `top` largest falls, in their order (unchanged keys are neither), and the
// `top` first silent keys; the rest summed in the others.
void cutChanges(TableChanges* table, size_t top) {
  size_t rises = 0, falls = 0;
  std::vector<KeyChange> kept;
  ChangedOthers& others = table->changedOthers;
  for (const KeyChange& change : table->changed) {
    size_t& taken = change.difference > 0 ? rises : falls;
    if (change.difference != 0 && taken < top) {
      ++taken;
      kept.push_back(change);
      continue;
    }
    ++others.rows;
    others.before = wrappingAdd(others.before, change.before);
    others.last = wrappingAdd(others.last, change.last);
    others.difference = wrappingAdd(others.difference, change.difference);
  }
  table->changed = std::move(kept);
  for (size_t i = top; i < table->quiet.size(); ++i) {
    ++table->quietOthers.rows;
    table->quietOthers.before = wrappingAdd(table->quietOthers.before, table->quiet[i].before);
  }
  if (table->quiet.size() > top) table->quiet.resize(top);
}

void fillHeadline(Report* report) {
  Headline& headline = report->headline;
  const PeriodTables& whole = report->whole;
  headline.echoes = whole.echoTotals;
  headline.nodes = whole.nodeTotals;
  headline.areaCount = whole.echoes.size() + whole.echoOthers.rows;
  headline.nodeCount = whole.nodes.size() + whole.nodeOthers.rows;
  const Changes& changes = report->changes;
  headline.quietCount = changes.echoes.quiet.size() + changes.echoes.quietOthers.rows +
                        changes.nodes.quiet.size() + changes.nodes.quietOthers.rows;
}

// Without --by, a range or --top, a report for scripts is the tables as they
// stand: nothing is planned, and the writers walk them in place.
void buildData(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
               const std::vector<std::string>& names, const Selection& selection, Report* report) {
  report->by = report->asked = selection.by;
  report->top = selection.top;
  report->asTables = selection.by == PeriodKind::kNone && !hasRange(selection) && selection.top == 0;
  if (report->asTables) return;
  planSelection(whole, logs, names, selection, &report->plan);
  buildTables(report, selection.top, selection.top);
}

// The metrics: counters over everything read, whatever the selection's
// periods and range.
void buildMetrics(DailyTraffic& whole, const Selection& selection, Report* report) {
  Selection all;
  all.top = selection.top != 0 ? selection.top : kMetricsTop;
  report->top = all.top;
  report->newestDated = newestDay(whole, &report->newest);
  planPeriods(whole, all, &report->plan);
  buildWhole(report->plan, &report->whole);
  fillHeadline(report);
}

}  // namespace

void buildReport(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                 const std::vector<std::string>& names, const Selection& selection, ReportKind kind,
                 ReportSource source, const Lists* lists, Report* report) {
  *report = Report();
  report->kind = kind;
  report->source = std::move(source);
  report->traffic = &whole;
  report->lists = lists;
  report->names.decodeUtf8 = kind == ReportKind::kPage;
  if (kind == ReportKind::kData || kind == ReportKind::kRows) {
    buildData(whole, logs, names, selection, report);
    return;
  }
  if (kind == ReportKind::kMetrics) {
    buildMetrics(whole, selection, report);
    return;
  }
  const std::vector<DailyTraffic*> dayed = dayedTraffic(whole, logs, selection);
  for (const DailyTraffic* traffic : dayed) widenDaySpan(*traffic, selection, &report->span);
  if (kind == ReportKind::kText && !report->source.database.empty()) {
    widenDaySpan(whole, Selection(), &report->held);
  }
  report->headline = coveredSpan(kind, report->span, selection);
  choosePeriods(selection, report);
  report->hoursSection = report->by != PeriodKind::kHourOfDay;
  const ReportSource& from = report->source;
  report->hasHours = !from.hoursPartly || !report->span.dated || report->span.last >= from.hoursFrom;
  report->hoursLater = from.hoursPartly && report->span.dated && report->span.first < from.hoursFrom;
  if (report->hasHours) {
    for (const DailyTraffic* traffic : dayed) addDayHours(report->hours, hoursOfDay(*traffic, selection));
  }
  const bool text = kind == ReportKind::kText;
  report->top = selection.top != 0 ? selection.top : text ? kTextTop : kPageTop;

  Selection periods = selection;
  periods.by = report->by;
  periods.top = 0;
  planSelection(whole, logs, names, periods, &report->plan);
  // Every row first, which the networks sum, then the text's --top.
  buildTables(report, 0, 0);
  report->networks = networksOf(report->whole, report->top, *report);
  if (text) {
    keepTop(report->top, &report->whole);
  } else {
    rankWhole(report);
  }
  reveal(dayed, report);

  ChangeDays days;
  if (byLog(selection)) {
    days.logs = logs;
  } else {
    days.whole = &whole;
  }
  days.range = periods;
  days.dated = report->span.dated;
  days.newest = report->span.last;
  compareLast(report, days);
  if (text) {
    cutChanges(&report->changes.echoes, report->top);
    cutChanges(&report->changes.nodes, report->top);
  }
  fillHeadline(report);
}

void pageOfPeriods(const SelectedTraffic& traffic, PeriodKind by, size_t top, const DaySpan& span,
                   ReportSource source, Report* report) {
  *report = Report();
  report->kind = ReportKind::kPage;
  report->source = std::move(source);
  report->names.decodeUtf8 = true;
  report->span = span;
  report->headline = coveredSpan(ReportKind::kPage, span, Selection());
  report->by = report->asked = by;
  report->top = top;
  report->cut = &traffic.periods;
  report->whole = traffic.whole;
  report->networks = networksOf(report->whole, top, *report);
  rankWhole(report);
  if (by != PeriodKind::kNone) {
    for (const PeriodTables& period : traffic.periods) report->datedPeriods += period.undated ? 0 : 1;
  }
  compareLast(report, ChangeDays());
  fillHeadline(report);
}

bool showsNodeNames(const Report& report) {
  return report.lists != nullptr && !report.lists->nodelists.lists.empty();
}

bool showsAreaTitles(const Report& report) {
  return report.lists != nullptr && !report.lists->echolists.lists.empty();
}

NodeListing nodeListing(const Report& report, std::string_view address) {
  NodeListing listing;
  if (!showsNodeNames(report)) return listing;
  const FtnAddress parsed = parseAddress(address);
  listing.point = parsed.point != 0;
  listing.entry = findNode(report.lists->nodelists, parsed);
  return listing;
}

const std::string* areaTitle(const Report& report, std::string_view area) {
  if (!showsAreaTitles(report)) return nullptr;
  return findTitle(report.lists->echolists, area);
}

const char* listingStatus(const NodeListing& listing) {
  return listing.entry == nullptr ? "unlisted" : nodeStatusName(listing.entry->status);
}

size_t periodCount(const Report& report) {
  if (report.cut != nullptr) return report.by == PeriodKind::kNone ? 0 : report.cut->size();
  if (report.asTables) return 0;
  return periodCount(report.plan);
}

const PeriodTables& pullPeriod(Report& report, size_t index, PeriodTables* room) {
  if (report.cut != nullptr) return (*report.cut)[index];
  buildPeriod(report.plan, index, room);
  return *room;
}

}  // namespace mirstat
