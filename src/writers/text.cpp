#include "writers/text.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/digits.h"
#include "base/quote.h"
#include "days/changes.h"
#include "tables/number.h"

namespace mirstat {

namespace {

constexpr size_t kLongestBar = 20;
constexpr std::string_view kGap = "  ";
constexpr std::string_view kNone = "none";
constexpr std::string_view kUndated = "undated";
constexpr std::string_view kEstimate = "est.";
constexpr std::string_view kHoursTitle = "Hours of the day";
constexpr std::string_view kNoAddress = "(no address)";
constexpr std::string_view kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
// The least room a list's name or title takes beside a key, however long
// the key: past it the line may be longer than kTextWidth.
constexpr size_t kLeastListedRoom = 12;
// The keys of each kind that "What the lists reveal" names.
constexpr size_t kMostRevealed = 20;

__extension__ typedef __int128 WideSum;
__extension__ typedef unsigned __int128 WideMagnitude;

uint64_t magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

std::string count(uint64_t value) {
  return groupDigits(static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX)));
}

// "1 area", "2 areas".
std::string counted(uint64_t value, std::string_view one, std::string_view many) {
  return count(value) + " " + std::string(value == 1 ? one : many);
}

// "others (12)": the keys that a cut list sums.
std::string othersName(uint64_t rows) { return "others (" + count(rows) + ")"; }

// "+1.0 KiB", "-200 B", "0 B".
std::string signedBytes(int64_t bytes) { return (bytes > 0 ? "+" : "") + byteUnits(bytes); }

// Tenths of a per cent as "12.3%", with "+" before a rise when asked.
std::string perCent(int64_t part, int64_t whole, bool withSign) {
  int64_t tenths;
  if (!perCentTenths(part, whole, &tenths)) return "-";
  std::string text = withSign && tenths > 0 ? "+" : "";
  if (tenths < 0) text.push_back('-');
  const uint64_t size = magnitude(tenths);
  text += std::to_string(size / 10) + "." + std::to_string(size % 10) + "%";
  return text;
}

std::string daySpan(Day first, Day last) {
  return first == last ? dayName(first) : dayName(first) + ".." + dayName(last);
}

std::string nameOf(std::string_view bytes, const NameShowing& names) {
  std::string text;
  appendNameShown(text, bytes, names, kLongestShownName);
  return text;
}

std::string addressName(std::string_view address, const NameShowing& names) {
  return address.empty() ? std::string(kNoAddress) : nameOf(address, names);
}

// What the nodelist says of a node: "Some Station, Ivan Petrov", its name
// and sysop, either left out where blank; "" where unlisted.
std::string whoOf(const NodeEntry* entry) {
  std::string who;
  if (entry == nullptr) return who;
  for (const std::string* field : {&entry->name, &entry->sysop}) {
    if (field->find_first_not_of(' ') == std::string::npos) continue;
    if (!who.empty()) who += ", ";
    who += *field;
  }
  return who;
}

// `bytes` shown as names are, cut to `most` characters.
std::string cutName(std::string_view bytes, size_t most, const NameShowing& names) {
  std::string text;
  appendNameShown(text, bytes, names, std::max(most, kLeastListedRoom));
  return text;
}

// ---- tables of aligned columns ----

// Rows of cells, the first the header, and how each column aligns: "<"
// left, ">" right. Columns are as wide as their widest cell, in characters;
// the last is never padded, and no line ends in blanks.
struct TextTable {
  std::string align;
  std::vector<std::vector<std::string>> rows;
};

std::vector<size_t> columnWidths(const TextTable& table) {
  std::vector<size_t> widths(table.align.size(), 0);
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], textWidth(row[c]));
  }
  return widths;
}

void appendTable(std::string& text, const TextTable& table) {
  const std::vector<size_t> widths = columnWidths(table);
  for (const auto& row : table.rows) {
    const size_t start = text.size();
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text.append(kGap);
      const size_t pad = widths[c] - textWidth(row[c]);
      const bool last = c + 1 == row.size();
      if (table.align[c] == '>') text.append(pad, ' ');
      text.append(row[c]);
      if (table.align[c] == '<' && !last) text.append(pad, ' ');
    }
    while (text.size() > start && text.back() == ' ') text.pop_back();
    text.push_back('\n');
  }
}

// The room left on a line for the last column of `table`, whose rows hold
// every column but that one.
size_t roomLeft(const TextTable& table) {
  size_t used = 0;
  for (size_t width : columnWidths(table)) used += width + kGap.size();
  return used < kTextWidth ? kTextWidth - used : 0;
}

// Adds a last column headed `header` whose cells are `texts` (raw bytes,
// one a row after the header), shown as names and cut to the room left.
void addListedColumn(TextTable& table, std::string_view header, const std::vector<std::string>& texts,
                     const NameShowing& names) {
  const size_t room = roomLeft(table);
  table.align.push_back('<');
  table.rows[0].emplace_back(header);
  for (size_t i = 1; i < table.rows.size(); ++i)
    table.rows[i].push_back(i - 1 < texts.size() ? cutName(texts[i - 1], room, names) : "");
}

void appendTitle(std::string& text, std::string_view title) {
  text.append(title);
  text.push_back('\n');
  text.append(textWidth(title), '-');
  text.push_back('\n');
}

// ---- the sections ----

// One row of the periods' section.
struct PeriodRow {
  std::string name;
  EchoTotals echoes;
  NodeTotals nodes;
  bool estimate = false;  // a running period's estimate: its bar never sets the scale
};

WideSum nodeBytes(const NodeTotals& totals) { return WideSum{totals.sent} + totals.received; }

// `value` of `largest` in at most `width` characters, rounded half up; a
// period with traffic gets one at least.
std::string bar(WideSum value, WideSum largest, size_t width) {
  if (value <= 0 || largest <= 0 || width == 0) return "";
  const WideSum scaled = (value * static_cast<WideSum>(width) * 2 + largest) / (largest * 2);
  return std::string(std::max<size_t>(1, static_cast<size_t>(scaled)), '#');
}

// "By day"; with the reason when the periods had to be longer than those
// asked to stay within kMostPeriods rows: "By year (more than 400 months)",
// naming the kind just shorter than the one taken.
std::string periodTitle(PeriodKind by, PeriodKind asked) {
  static constexpr struct {
    PeriodKind kind;
    std::string_view plural;
  } kLadder[] = {{PeriodKind::kHour, "hours"},        {PeriodKind::kDay, "days"},
                 {PeriodKind::kWeek, "weeks"},        {PeriodKind::kMonth, "months"},
                 {PeriodKind::kYear, "years"},        {PeriodKind::kDecade, "decades"},
                 {PeriodKind::kCentury, "centuries"}, {PeriodKind::kMillennium, "millennia"}};
  std::string title = "By " + std::string(periodKindName(by));
  if (by == asked) return title;
  for (size_t i = 1; i < std::size(kLadder); ++i) {
    if (kLadder[i].kind != by) continue;
    title += " (more than " + std::to_string(kMostPeriods) + " " + std::string(kLadder[i - 1].plural) + ")";
  }
  return title;
}

// The periods' names and totals, pulled one at a time: only the totals
// are kept. A running last period is followed by its estimate.
std::vector<PeriodRow> periodRows(Report& report) {
  std::vector<PeriodRow> rows;
  PeriodTables room;
  const size_t count = periodCount(report);
  for (size_t i = 0; i < count; ++i) {
    const PeriodTables& period = pullPeriod(report, i, &room);
    const std::string name = period.undated                  ? std::string(kUndated)
                             : report.by == PeriodKind::kLog ? nameOf(period.name, report.names)
                                                             : period.name;
    rows.push_back({name, period.echoTotals, period.nodeTotals});
    if (period.estimated) {
      rows.push_back({std::string(kEstimate), period.echoEstimate, period.nodeEstimate, true});
    }
  }
  return rows;
}

// A table of totals, a row each: its name under `heading`, messages,
// size, sent, received and a bar of sent plus received. A name that is a
// log's path goes last, after the bar.
void appendTotalsTable(std::string& text, const std::vector<PeriodRow>& periods, const std::string& heading,
                       bool nameLast) {
  TextTable table;
  table.rows.push_back({"Msgs", "Size", "Sent", "Received"});
  WideSum largest = 0;
  for (const PeriodRow& period : periods) {
    table.rows.push_back({groupSignedDigits(period.echoes.msgs), byteUnits(period.echoes.size),
                          byteUnits(period.nodes.sent), byteUnits(period.nodes.received)});
    if (!period.estimate) largest = std::max(largest, nodeBytes(period.nodes));
  }
  table.align = ">>>>";
  if (!nameLast) {
    table.rows[0].insert(table.rows[0].begin(), heading);
    for (size_t i = 0; i < periods.size(); ++i)
      table.rows[i + 1].insert(table.rows[i + 1].begin(), periods[i].name);
    table.align.insert(table.align.begin(), '<');
  }
  // The bar takes the room that the numbers leave, 20 characters at most.
  size_t used = 0;
  for (size_t width : columnWidths(table)) used += width + kGap.size();
  const size_t room = used < kTextWidth ? kTextWidth - used : 0;
  const size_t barWidth = std::min(kLongestBar, room);
  table.align.push_back('<');
  table.rows[0].emplace_back();
  for (size_t i = 0; i < periods.size(); ++i)
    table.rows[i + 1].push_back(bar(std::min(nodeBytes(periods[i].nodes), largest), largest, barWidth));
  if (nameLast) {
    table.align.push_back('<');
    table.rows[0].push_back(heading);
    for (size_t i = 0; i < periods.size(); ++i) table.rows[i + 1].push_back(periods[i].name);
  }
  appendTable(text, table);
}

void appendPeriods(std::string& text, const std::vector<PeriodRow>& periods, PeriodKind by,
                   PeriodKind asked) {
  appendTitle(text, periodTitle(by, asked));
  if (periods.empty()) {
    text.append(kNone);
    text.push_back('\n');
    return;
  }
  std::string heading(by == PeriodKind::kHourOfDay ? "hour" : periodKindName(by));
  heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
  appendTotalsTable(text, periods, heading, by == PeriodKind::kLog);
}

// All keys' traffic in each hour of the day, 00 to 23, over the report's
// range.
void appendHours(std::string& text, const Report& report) {
  appendTitle(text, kHoursTitle);
  const auto quiet = [](const HourAmounts& hour) {
    return hour.msgs == 0 && hour.size == 0 && hour.sent == 0 && hour.received == 0;
  };
  const std::string from = dayName(report.source.hoursFrom);
  if (!report.hasHours) {
    text.append("none: the history keeps hours from " + from + " on\n");
    return;
  }
  if (report.hoursLater) text.append("from " + from + " on: the days before were counted without hours\n");
  if (std::all_of(report.hours.begin(), report.hours.end(), quiet)) {
    text.append(kNone);
    text.push_back('\n');
    return;
  }
  std::vector<PeriodRow> rows;
  for (size_t h = 0; h < report.hours.size(); ++h) {
    const HourAmounts& hour = report.hours[h];
    PeriodRow row;
    row.name = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10)};
    row.echoes.msgs = hour.msgs;
    row.echoes.size = hour.size;
    row.nodes.sent = hour.sent;
    row.nodes.received = hour.received;
    rows.push_back(row);
  }
  appendTotalsTable(text, rows, "Hour", false);
}

void appendChangedTable(std::string& text, const TableChanges& table, bool echo, const Changes& changes,
                        const NameShowing& names) {
  const std::string_view plural = echo ? "Areas" : "Nodes";
  if (table.changed.empty()) {
    text.append(plural);
    text.append(": none\n");
  } else {
    TextTable rows;
    rows.align = ">>>><";
    rows.rows.push_back({"Before", "Last", "Change", "Per cent", echo ? "Area" : "Node"});
    for (const KeyChange& change : table.changed) {
      rows.rows.push_back({change.isNew ? "-" : byteUnits(change.before), byteUnits(change.last),
                           signedBytes(change.difference),
                           change.isNew ? "new" : perCent(change.difference, change.before, true),
                           echo ? nameOf(change.key, names) : addressName(change.key, names)});
    }
    const ChangedOthers& others = table.changedOthers;
    if (others.rows > 0) {
      rows.rows.push_back({byteUnits(others.before), byteUnits(others.last), signedBytes(others.difference),
                           perCent(others.difference, others.before, true), othersName(others.rows)});
    }
    appendTable(text, rows);
  }
  if (table.quiet.empty()) return;
  text.append(plural);
  text.append(" silent in ");
  text.append(nameOf(changes.last, names));
  text.append(":\n");
  TextTable rows;
  rows.align = "<><";
  rows.rows.push_back({"Last day", "Before", echo ? "Area" : "Node"});
  for (const QuietKey& key : table.quiet) {
    rows.rows.push_back({key.hasLastDay ? dayName(key.lastDay) : "-", byteUnits(key.before),
                         echo ? nameOf(key.key, names) : addressName(key.key, names)});
  }
  if (table.quietOthers.rows > 0) {
    rows.rows.push_back({"", byteUnits(table.quietOthers.before), othersName(table.quietOthers.rows)});
  }
  appendTable(text, rows);
}

void appendChanges(std::string& text, const Changes& changes, const NameShowing& names) {
  if (changes.outcome != ChangesOutcome::kCompared) {
    appendTitle(text, "What changed");
    text.append("none: ");
    switch (changes.outcome) {
      case ChangesOutcome::kNoDatedPeriods:
        text.append("no dated periods");
        break;
      case ChangesOutcome::kNoTraffic:
        text.append("no period has traffic");
        break;
      case ChangesOutcome::kNotInTime:
        text.append("the hours of the day follow no order in time");
        break;
      case ChangesOutcome::kOnlyPeriod:
        text.append(nameOf(changes.last, names) + " is the first period with traffic");
        break;
      default:
        if (changes.partial) {
          text.append("the same days of " + nameOf(changes.before, names) + " (" +
                      daySpan(changes.beforeFirst, changes.beforeLast) + ") have no traffic");
        } else {
          text.append(nameOf(changes.before, names) + " has no traffic");
        }
    }
    text.push_back('\n');
    return;
  }
  appendTitle(text, "What changed: " + nameOf(changes.last, names) +
                        (changes.partial ? " so far against the same days of " : " against ") +
                        nameOf(changes.before, names));
  if (changes.partial) {
    text.append("Days " + daySpan(changes.lastFirst, changes.lastLast) + " against " +
                daySpan(changes.beforeFirst, changes.beforeLast) + ".\n");
  }
  text.append("Bytes: the size of the echo mail per area, sent plus received per node.\n\n");
  appendChangedTable(text, changes.echoes, true, changes, names);
  text.push_back('\n');
  appendChangedTable(text, changes.nodes, false, changes, names);
}

void appendTopAreas(std::string& text, const Report& report) {
  const PeriodTables& whole = report.whole;
  appendTitle(text, "Top areas");
  if (whole.echoes.empty()) {
    text.append("none\n");
    return;
  }
  const EchoTotals& totals = whole.echoTotals;
  TextTable table;
  table.align = ">>>><";
  table.rows.push_back({"Rank", "Size", "Share", "Msgs", "Area"});
  for (size_t i = 0; i < whole.echoes.size(); ++i) {
    const EchoRow& row = whole.echoes[i];
    table.rows.push_back({std::to_string(i + 1), byteUnits(row.size), perCent(row.size, totals.size, false),
                          groupSignedDigits(row.msgs), nameOf(row.area, report.names)});
  }
  const EchoOthers& others = whole.echoOthers;
  if (others.rows > 0) {
    table.rows.push_back({"", byteUnits(others.size), perCent(others.size, totals.size, false),
                          groupSignedDigits(others.msgs), othersName(others.rows)});
  }
  table.rows.push_back({"", byteUnits(totals.size), perCent(totals.size, totals.size, false),
                        groupSignedDigits(totals.msgs), "total"});
  if (showsAreaTitles(report)) {
    std::vector<std::string> titles;
    for (const EchoRow& row : whole.echoes) {
      const std::string* title = areaTitle(report, row.area);
      titles.push_back(title != nullptr ? *title : "");
    }
    addListedColumn(table, "Title", titles, report.names);
  }
  appendTable(text, table);
}

void appendTopNodes(std::string& text, const Report& report) {
  const PeriodTables& whole = report.whole;
  appendTitle(text, "Top nodes");
  if (whole.nodes.empty()) {
    text.append("none\n");
    return;
  }
  const int64_t total = wrappingAdd(whole.nodeTotals.sent, whole.nodeTotals.received);
  TextTable table;
  table.align = ">>>>><";
  table.rows.push_back({"Rank", "Bytes", "Share", "Sent", "Received", "Node"});
  auto addRow = [&](std::string rank, int64_t sent, int64_t received, std::string name) {
    const int64_t bytes = wrappingAdd(sent, received);
    table.rows.push_back({std::move(rank), byteUnits(bytes), perCent(bytes, total, false), byteUnits(sent),
                          byteUnits(received), std::move(name)});
  };
  for (size_t i = 0; i < whole.nodes.size(); ++i) {
    const NodeRow& row = whole.nodes[i];
    addRow(std::to_string(i + 1), row.sent, row.received, addressName(row.address, report.names));
  }
  const NodeOthers& others = whole.nodeOthers;
  if (others.rows > 0) addRow("", others.sent, others.received, othersName(others.rows));
  addRow("", whole.nodeTotals.sent, whole.nodeTotals.received, "total");
  if (showsNodeNames(report)) {
    std::vector<std::string> names;
    for (const NodeRow& row : whole.nodes) names.push_back(whoOf(nodeListing(report, row.address).entry));
    addListedColumn(table, "Name", names, report.names);
  }
  appendTable(text, table);
}

// "Traffic by network": the zones, the top nets and, with a nodelist, the
// regions, each a table headed by what its rows are.
void appendNetworks(std::string& text, const Report& report) {
  const Networks& networks = report.networks;
  appendTitle(text, "Traffic by network");
  if (networks.zones.empty()) {
    text.append("none\n");
    return;
  }
  const int64_t total = wrappingAdd(report.whole.nodeTotals.sent, report.whole.nodeTotals.received);
  auto appendRows = [&](std::string_view what, const std::vector<NetworkRow>& rows, bool ranked,
                        const NetworkRow* others, uint64_t otherCount) {
    TextTable table;
    table.align = ranked ? ">" : "";
    table.align += "<>>>>>";
    std::vector<std::string> header = {std::string(what), "Nodes", "Bytes", "Share", "Sent", "Received"};
    if (ranked) header.insert(header.begin(), "Rank");
    table.rows.push_back(header);
    auto addRow = [&](std::string rank, std::string name, const NetworkRow& row) {
      const int64_t bytes = wrappingAdd(row.sent, row.received);
      std::vector<std::string> cells = {nameOf(name, report.names), count(row.nodes),
                                        byteUnits(bytes),           perCent(bytes, total, false),
                                        byteUnits(row.sent),        byteUnits(row.received)};
      if (ranked) cells.insert(cells.begin(), std::move(rank));
      table.rows.push_back(std::move(cells));
    };
    for (size_t i = 0; i < rows.size(); ++i) addRow(std::to_string(i + 1), rows[i].name, rows[i]);
    if (others != nullptr && otherCount > 0) addRow("", "others (" + count(otherCount) + ")", *others);
    appendTable(text, table);
  };
  appendRows("Zone", networks.zones, false, nullptr, 0);
  text.push_back('\n');
  appendRows("Net", networks.nets, true, &networks.others, networks.otherNets);
  if (!networks.regionsKnown) return;
  text.push_back('\n');
  appendRows("Region", networks.regions, false, nullptr, 0);
}

// "What the lists reveal": the keys with traffic on the newest day that
// the lists do not know, the first kMostRevealed of each finding.
void appendRevealed(std::string& text, const Report& report) {
  if (!showsNodeNames(report) && !showsAreaTitles(report)) return;
  const Revealed& revealed = report.revealed;
  if (!revealed.dated) {
    appendTitle(text, "What the lists reveal");
    text.append("none: no dated traffic\n");
    return;
  }
  appendTitle(text, "What the lists reveal of " + dayName(revealed.day));
  if (revealed.keys.found.empty()) {
    text.append("none: every key with traffic is listed\n");
    return;
  }
  TextTable table;
  table.align = "<<";
  table.rows.push_back({"Finding", "Key"});
  std::vector<std::string> names;
  bool named = false;
  size_t shown = 0;
  for (size_t i = 0; i < revealed.keys.found.size(); ++i) {
    const FoundKey& key = revealed.keys.found[i];
    if (i > 0 && key.finding != revealed.keys.found[i - 1].finding) shown = 0;
    if (++shown > kMostRevealed) {
      size_t more = 1;
      while (i + more < revealed.keys.found.size() && revealed.keys.found[i + more].finding == key.finding)
        ++more;
      table.rows.push_back({"", "and " + count(more) + " more"});
      names.emplace_back();
      i += more - 1;
      continue;
    }
    const bool area = key.finding == ListFinding::kUnlistedArea;
    const char* finding = key.finding == ListFinding::kUnlistedNode ? "not in the nodelist"
                          : key.finding == ListFinding::kDownNode   ? "listed as Down"
                          : key.finding == ListFinding::kHoldNode   ? "listed as Hold"
                                                                    : "not in the echo list";
    table.rows.push_back(
        {finding, area ? nameOf(key.name, report.names) : addressName(key.name, report.names)});
    names.push_back(whoOf(key.listed));
    named = named || !names.back().empty();
  }
  if (named) addListedColumn(table, "Name", names, report.names);
  appendTable(text, table);
}

void appendSources(std::string& text, const Report& report) {
  const ReportSource& source = report.source;
  auto appendList = [&](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) text.append("  " + nameOf(path, report.names) + "\n");
  };
  if (!source.database.empty()) {
    const DaySpan& held = report.held;
    text.append("History read (" + (held.dated ? daySpan(held.first, held.last) : std::string("no dates")) +
                "):\n");
    appendList({source.database});
    if (!source.logs.empty()) {
      text.append(source.logs.size() == 1 ? "Log added to it first:\n" : "Logs added to it first:\n");
      appendList(source.logs);
    }
    if (source.recountedBytes > 0)
      text.append("Parts from counted bytes: at most " + count(source.recountedBytes) + " B counted again\n");
    return;
  }
  text.append(source.logs.size() == 1 ? "Log read" : "Logs read");
  if (source.hasCounts) {
    text.append(" (" + counted(source.counts.lines, "line", "lines") + ", " + count(source.counts.recorded) +
                " with traffic)");
  }
  text.append(":\n");
  appendList(source.logs);
}

}  // namespace

std::string byteUnits(int64_t bytes) {
  const uint64_t size = magnitude(bytes);
  std::string text = bytes < 0 ? "-" : "";
  if (size < 1024) return text + std::to_string(size) + " B";
  size_t unit = 1;
  while (unit + 1 < std::size(kUnits) && size >> (10 * (unit + 1)) != 0) ++unit;
  // Tenths of the unit, rounded half up; 1024.0 is the next unit's 1.0.
  auto tenthsIn = [size](size_t power) {
    const WideMagnitude divisor = WideMagnitude{1} << (10 * power);
    return static_cast<uint64_t>((WideMagnitude{size} * 10 + divisor / 2) / divisor);
  };
  uint64_t tenths = tenthsIn(unit);
  if (tenths >= 10240 && unit + 1 < std::size(kUnits)) tenths = tenthsIn(++unit);
  return text + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
         std::string(kUnits[unit]);
}

std::string textHeadline(const Headline& headline) {
  std::string text = headline.dated ? daySpan(headline.first, headline.last) : "no dates";
  text += ": " + groupSignedDigits(headline.echoes.msgs) +
          (headline.echoes.msgs == 1 ? " msg (" : " msgs (") + byteUnits(headline.echoes.size) +
          ") tossed, " + byteUnits(headline.nodes.sent) + " sent, " + byteUnits(headline.nodes.received) +
          " received, " + counted(headline.areaCount, "area", "areas") + ", " +
          counted(headline.nodeCount, "node", "nodes");
  if (headline.quietCount > 0) text += ", " + count(headline.quietCount) + " quiet";
  return text;
}

void writeText(Report& report, OutStream& out) {
  std::string text = textHeadline(report.headline);
  text.push_back('\n');
  appendSources(text, report);
  text.push_back('\n');
  appendPeriods(text, periodRows(report), report.by, report.asked);
  if (report.hoursSection) {
    text.push_back('\n');
    appendHours(text, report);
  }
  put(out, text);
  text.clear();
  text.push_back('\n');
  appendChanges(text, report.changes, report.names);
  text.push_back('\n');
  appendTopAreas(text, report);
  text.push_back('\n');
  appendTopNodes(text, report);
  text.push_back('\n');
  appendNetworks(text, report);
  if (showsNodeNames(report) || showsAreaTitles(report)) {
    text.push_back('\n');
    appendRevealed(text, report);
  }
  put(out, text);
}

}  // namespace mirstat
