#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/shown.h"
#include "writers/row_buffer.h"
#include "writers/writers.h"

namespace mirstat {

namespace {

// Bytes that stand for themselves in a JSON string.
bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// The room that jsonString needs for `bytes` at most: \u00xx for each.
size_t jsonRoom(std::string_view bytes) { return 6 * bytes.size() + 2; }

// `bytes` as a JSON string (see appendJsonString) at `at`, with jsonRoom
// bytes free there.
char* writeJsonString(char* at, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '"';
  const char* plainFrom = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (isPlain(c)) continue;
    at = writeText(at, std::string_view(plainFrom, static_cast<size_t>(p - plainFrom)));
    plainFrom = p + 1;
    *at++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *at++ = static_cast<char>(c);
        break;
      case '\b':
        *at++ = 'b';
        break;
      case '\t':
        *at++ = 't';
        break;
      case '\n':
        *at++ = 'n';
        break;
      case '\f':
        *at++ = 'f';
        break;
      case '\r':
        *at++ = 'r';
        break;
      default:
        at = writeText(at, "u00");
        *at++ = kHex[c >> 4];
        *at++ = kHex[c & 0xF];
    }
  }
  at = writeText(at, std::string_view(plainFrom, static_cast<size_t>(end - plainFrom)));
  *at++ = '"';
  return at;
}

// PREFIX"TEXT"FIRST_NAMEfirst,SECOND_NAMEsecond} with its names as written:
// {"area":"..","size":..,"msgs":..}, after a comma unless it is the first.
struct RecordNames {
  std::string_view key;     // {"area":
  std::string_view first;   // ,"size":
  std::string_view second;  // ,"msgs":
};
constexpr RecordNames kEchoNames{"{\"area\":", ",\"size\":", ",\"msgs\":"};
constexpr RecordNames kNodeNames{"{\"address\":", ",\"sent\":", ",\"received\":"};

void writeRecord(RowBuffer& buffer, bool comma, const RecordNames& names, std::string_view key, int64_t first,
                 int64_t second) {
  char* at = buffer.room(1 + names.key.size() + jsonRoom(key) + names.first.size() + names.second.size() +
                         2 * RowBuffer::kNumberRoom + 1);
  if (comma) *at++ = ',';
  at = writeText(at, names.key);
  at = writeJsonString(at, key);
  at = writeText(at, names.first);
  at = writeNumber(at, first);
  at = writeText(at, names.second);
  at = writeNumber(at, second);
  *at++ = '}';
  buffer.done(at);
}

template <typename Number>
void appendNumber(std::string& text, Number value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
}

void appendMember(std::string& text, std::string_view key, int64_t value) {
  text.push_back('"');
  text.append(key);
  text.append("\":");
  appendNumber(text, value);
}

// "totals":{"echoes":{"size":..,"msgs":..},"nodes":{"sent":..,"received":..}}
// "totals":{"echoes":{"size":..,"msgs":..},"nodes":{"sent":..,"received":..}},
// or under `name` ("estimate") another object of that shape.
void appendTotals(std::string& text, const EchoTotals& echoes, const NodeTotals& nodes,
                  std::string_view name = "totals") {
  text.push_back('"');
  text.append(name);
  text.append("\":{\"echoes\":{");
  appendMember(text, "size", echoes.size);
  text.push_back(',');
  appendMember(text, "msgs", echoes.msgs);
  text.append("},\"nodes\":{");
  appendMember(text, "sent", nodes.sent);
  text.push_back(',');
  appendMember(text, "received", nodes.received);
  text.append("}}");
}

// "others":{"echoes":{"rows":K,"size":..,"msgs":..},"nodes":{"rows":K,"sent":..,"received":..}}
void appendOthers(std::string& text, const EchoOthers& echoes, const NodeOthers& nodes) {
  text.append("\"others\":{\"echoes\":{\"rows\":");
  appendNumber(text, echoes.rows);
  text.push_back(',');
  appendMember(text, "size", echoes.size);
  text.push_back(',');
  appendMember(text, "msgs", echoes.msgs);
  text.append("},\"nodes\":{\"rows\":");
  appendNumber(text, nodes.rows);
  text.push_back(',');
  appendMember(text, "sent", nodes.sent);
  text.push_back(',');
  appendMember(text, "received", nodes.received);
  text.append("}}");
}

// "echoes":[..],"nodes":[..],"totals":{..} and, after --top, ,"others":{..}
// of one period or the whole.
void putTables(const PeriodTables& tables, bool withOthers, std::string& text, RowBuffer& buffer) {
  buffer.append("\"echoes\":[");
  for (size_t i = 0; i < tables.echoes.size(); ++i) {
    const EchoRow& row = tables.echoes[i];
    writeRecord(buffer, i > 0, kEchoNames, row.area, row.size, row.msgs);
  }
  buffer.append("],\"nodes\":[");
  for (size_t i = 0; i < tables.nodes.size(); ++i) {
    const NodeRow& row = tables.nodes[i];
    writeRecord(buffer, i > 0, kNodeNames, row.address, row.sent, row.received);
  }
  text = "],";
  appendTotals(text, tables.echoTotals, tables.nodeTotals);
  if (withOthers) {
    text.push_back(',');
    appendOthers(text, tables.echoOthers, tables.nodeOthers);
  }
  if (tables.estimated) {
    text.push_back(',');
    appendTotals(text, tables.echoEstimate, tables.nodeEstimate, "estimate");
  }
  buffer.append(text);
}

// {"period":..,"echoes":..} of each period, pulled one at a time: memory
// holds its rows alone.
void putPeriods(Report& report, bool withOthers, std::string& text, RowBuffer& buffer) {
  PeriodTables room;
  const size_t count = periodCount(report);
  for (size_t i = 0; i < count; ++i) {
    const PeriodTables& period = pullPeriod(report, i, &room);
    text = i > 0 ? ",{\"period\":" : "{\"period\":";
    if (period.undated) {
      text.append("null");
    } else {
      appendJsonString(text, period.name);
    }
    text.push_back(',');
    buffer.append(text);
    putTables(period, withOthers, text, buffer);
    buffer.append("}");
  }
}

// ,"logs":[PATH,..],"lines":N,"recorded":M}, and when logs were recorded
// into a history ,"recounted_bytes":B before the brace.
void appendEnd(std::string& text, const ReportSource& source) {
  text.append(",\"logs\":[");
  for (size_t i = 0; i < source.logs.size(); ++i) {
    if (i > 0) text.push_back(',');
    appendJsonString(text, source.logs[i]);
  }
  text.append("],\"lines\":");
  appendNumber(text, source.counts.lines);
  text.append(",\"recorded\":");
  appendNumber(text, source.counts.recorded);
  if (!source.database.empty() && !source.logs.empty()) {
    text.append(",\"recounted_bytes\":");
    appendNumber(text, source.recountedBytes);
  }
  text.append("}\n");
}

// The tables as they stand, each walked in place.
void writeTablesJson(EchoTable& echoes, NodeTable& nodes, const ReportSource& source, OutStream& out) {
  RowBuffer buffer(out);
  bool firstRow = true;
  buffer.append("{\"echoes\":[");
  EchoTotals echoTotals = walkShownEchoes(echoes, [&](const EchoStat& area) {
    writeRecord(buffer, !firstRow, kEchoNames, area.name, area.size, area.msgs);
    firstRow = false;
  });
  buffer.append("],\"nodes\":[");
  firstRow = true;
  NodeTotals nodeTotals = walkShownNodes(nodes, [&](const NodeStat& node) {
    writeRecord(buffer, !firstRow, kNodeNames, node.addressText, node.sent, node.received);
    firstRow = false;
  });

  std::string text = "],";
  appendTotals(text, echoTotals, nodeTotals);
  appendEnd(text, source);
  buffer.append(text);
  buffer.handOver();
}

}  // namespace

void appendJsonString(std::string& text, std::string_view bytes) {
  const size_t size = text.size();
  text.resize(size + jsonRoom(bytes));
  text.resize(static_cast<size_t>(writeJsonString(text.data() + size, bytes) - text.data()));
}

void writeJson(EchoTable& echoes, NodeTable& nodes, const std::vector<std::string>& logs,
               const ScanCounts& counts, OutStream& out) {
  ReportSource source;
  source.logs = logs;
  source.counts = counts;
  writeTablesJson(echoes, nodes, source, out);
}

void writeJson(Report& report, OutStream& out) {
  const ReportSource& source = report.source;
  if (report.asTables) {
    writeTablesJson(report.traffic->echoes, report.traffic->nodes, source, out);
    return;
  }
  const bool withOthers = report.top != 0;
  RowBuffer buffer(out);
  std::string text;
  buffer.append("{");
  putTables(report.whole, withOthers, text, buffer);
  if (report.by != PeriodKind::kNone) {
    text = ",\"by\":";
    appendJsonString(text, periodKindName(report.by));
    text.append(",\"periods\":[");
    buffer.append(text);
    putPeriods(report, withOthers, text, buffer);
    buffer.append("]");
  }
  text.clear();
  appendEnd(text, source);
  buffer.append(text);
  buffer.handOver();
}

}  // namespace mirstat
