#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/shown.h"
#include "writers/writers.h"

namespace mirstat {

namespace {

constexpr std::string_view kEchoesHeader = "area,size,msgs\n";
constexpr std::string_view kNodesHeader = "address,sent,received\n";
constexpr std::string_view kPeriodColumn = "period,";
// After the columns above, with --nodelist and --echolist.
constexpr std::string_view kNodeListColumns = ",name,sysop,location,status";
constexpr std::string_view kTitleColumn = ",title";

// Whether a list's text (a sysop's name, an area's title) is quoted: also
// for a ";", which some spreadsheets split at, and for control bytes.
bool quotesListText(std::string_view field) {
  for (char c : field) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == ';' || byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// A field is quoted only when it must be: when it holds a comma, a quote or
// a line end, or when `listText` and quotesListText says so. Nothing else is
// changed, so a name that starts with "=" stays as it is.
void appendField(std::string& row, std::string_view field, bool listText = false) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos && !(listText && quotesListText(field))) {
    row.append(field);
    return;
  }
  row.push_back('"');
  for (char c : field) {
    if (c == '"') row.push_back('"');
    row.push_back(c);
  }
  row.push_back('"');
}

void appendNumber(std::string& row, int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  row.append(digits, static_cast<size_t>(end - digits));
}

// ,NAME,SYSOP,LOCATION,STATUS of a node row, with a nodelist given; the
// texts empty where the node is unlisted.
void appendNodeListed(std::string& row, const Report& report, std::string_view address) {
  if (!showsNodeNames(report)) return;
  const NodeListing listing = nodeListing(report, address);
  if (const NodeEntry* entry = listing.entry) {
    for (const std::string* field : {&entry->name, &entry->sysop, &entry->location}) {
      row.push_back(',');
      appendField(row, *field, true);
    }
    row.push_back(',');
  } else {
    row.append(",,,,");
  }
  row.append(listingStatus(listing));
}

// ,TITLE of an area row, with an echo list given.
void appendAreaListed(std::string& row, const Report& report, std::string_view area) {
  if (!showsAreaTitles(report)) return;
  row.push_back(',');
  if (const std::string* title = areaTitle(report, area)) appendField(row, *title, true);
}

// The row, `listed` appending what the lists say of it before its end.
template <typename Listed>
void putRow(OutStream& out, std::string& row, std::string_view key, int64_t first, int64_t second,
            const std::string* period, Listed listed) {
  row.clear();
  if (period != nullptr) {
    appendField(row, *period);
    row.push_back(',');
  }
  appendField(row, key);
  row.push_back(',');
  appendNumber(row, first);
  row.push_back(',');
  appendNumber(row, second);
  listed(row);
  row.push_back('\n');
  put(out, row);
}

void putRow(OutStream& out, std::string& row, std::string_view key, int64_t first, int64_t second) {
  putRow(out, row, key, first, second, nullptr, [](std::string&) {});
}

// The whole's rows under `header`, or with periods the header and each
// row after a "period" column.
template <typename Row, typename PutRow>
void writeReportCsv(Report& report, std::string_view header, std::vector<Row> PeriodTables::*rows,
                    OutStream& out, PutRow putSelected) {
  if (report.by == PeriodKind::kNone) {
    put(out, header);
    for (const Row& row : report.whole.*rows) putSelected(row, nullptr);
    return;
  }
  put(out, kPeriodColumn);
  put(out, header);
  PeriodTables room;
  const size_t count = periodCount(report);
  for (size_t i = 0; i < count; ++i) {
    const PeriodTables& period = pullPeriod(report, i, &room);
    for (const Row& row : period.*rows) putSelected(row, &period.name);
  }
}

}  // namespace

void writeEchoesCsv(EchoTable& echoes, OutStream& out) {
  put(out, kEchoesHeader);
  std::string row;
  walkShownEchoes(echoes, [&](const EchoStat& area) { putRow(out, row, area.name, area.size, area.msgs); });
}

void writeNodesCsv(NodeTable& nodes, OutStream& out) {
  put(out, kNodesHeader);
  std::string row;
  walkShownNodes(nodes,
                 [&](const NodeStat& node) { putRow(out, row, node.addressText, node.sent, node.received); });
}

void writeEchoesCsv(Report& report, OutStream& out) {
  if (!showsAreaTitles(report) && report.asTables) {
    writeEchoesCsv(report.traffic->echoes, out);
    return;
  }
  const std::string header = std::string(kEchoesHeader.substr(0, kEchoesHeader.size() - 1)) +
                             std::string(showsAreaTitles(report) ? kTitleColumn : "") + "\n";
  std::string row;
  auto putArea = [&](std::string_view area, int64_t size, int64_t msgs, const std::string* period) {
    putRow(out, row, area, size, msgs, period, [&](std::string& r) { appendAreaListed(r, report, area); });
  };
  if (report.asTables) {
    put(out, header);
    walkShownEchoes(report.traffic->echoes,
                    [&](const EchoStat& area) { putArea(area.name, area.size, area.msgs, nullptr); });
    return;
  }
  writeReportCsv(report, header, &PeriodTables::echoes, out,
                 [&](const EchoRow& area, const std::string* period) {
                   putArea(area.area, area.size, area.msgs, period);
                 });
}

void writeNodesCsv(Report& report, OutStream& out) {
  if (!showsNodeNames(report) && report.asTables) {
    writeNodesCsv(report.traffic->nodes, out);
    return;
  }
  const std::string header = std::string(kNodesHeader.substr(0, kNodesHeader.size() - 1)) +
                             std::string(showsNodeNames(report) ? kNodeListColumns : "") + "\n";
  std::string row;
  auto putNode = [&](std::string_view address, int64_t sent, int64_t received, const std::string* period) {
    putRow(out, row, address, sent, received, period,
           [&](std::string& r) { appendNodeListed(r, report, address); });
  };
  if (report.asTables) {
    put(out, header);
    walkShownNodes(report.traffic->nodes, [&](const NodeStat& node) {
      putNode(node.addressText, node.sent, node.received, nullptr);
    });
    return;
  }
  writeReportCsv(report, header, &PeriodTables::nodes, out,
                 [&](const NodeRow& node, const std::string* period) {
                   putNode(node.address, node.sent, node.received, period);
                 });
}

}  // namespace mirstat
