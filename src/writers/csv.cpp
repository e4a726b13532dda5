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

// A field is quoted only when it must be: when it holds a comma, a quote or
// a line end. Nothing else is changed, so a name that starts with "=" stays
// as it is.
void appendField(std::string& row, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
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

void putRow(OutStream& out, std::string& row, std::string_view key, int64_t first, int64_t second,
            const std::string* period = nullptr) {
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
  row.push_back('\n');
  put(out, row);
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
  if (report.asTables) {
    writeEchoesCsv(report.traffic->echoes, out);
    return;
  }
  std::string row;
  writeReportCsv(report, kEchoesHeader, &PeriodTables::echoes, out,
                 [&](const EchoRow& area, const std::string* period) {
                   putRow(out, row, area.area, area.size, area.msgs, period);
                 });
}

void writeNodesCsv(Report& report, OutStream& out) {
  if (report.asTables) {
    writeNodesCsv(report.traffic->nodes, out);
    return;
  }
  std::string row;
  writeReportCsv(report, kNodesHeader, &PeriodTables::nodes, out,
                 [&](const NodeRow& node, const std::string* period) {
                   putRow(out, row, node.address, node.sent, node.received, period);
                 });
}

}  // namespace mirstat
