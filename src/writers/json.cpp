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

// `listed` is what the lists say of the key, written before the "}".
void writeRecord(RowBuffer& buffer, bool comma, const RecordNames& names, std::string_view key, int64_t first,
                 int64_t second, std::string_view listed = {}) {
  char* at = buffer.room(1 + names.key.size() + jsonRoom(key) + names.first.size() + names.second.size() +
                         2 * RowBuffer::kNumberRoom + listed.size() + 1);
  if (comma) *at++ = ',';
  at = writeText(at, names.key);
  at = writeJsonString(at, key);
  at = writeText(at, names.first);
  at = writeNumber(at, first);
  at = writeText(at, names.second);
  at = writeNumber(at, second);
  at = writeText(at, listed);
  *at++ = '}';
  buffer.done(at);
}

// What the nodelists say of a node row, with one given:
// ,"name":..,"sysop":..,"location":..,"status":..[,"point":true], the
// texts null where the node is unlisted. Into `text`, emptied first.
std::string_view nodeListed(const Report* report, std::string_view address, std::string& text) {
  text.clear();
  if (report == nullptr || !showsNodeNames(*report)) return text;
  const NodeListing listing = nodeListing(*report, address);
  const NodeEntry* entry = listing.entry;
  const std::pair<std::string_view, const std::string*> fields[] = {
      {",\"name\":", entry ? &entry->name : nullptr},
      {",\"sysop\":", entry ? &entry->sysop : nullptr},
      {",\"location\":", entry ? &entry->location : nullptr}};
  for (const auto& [name, value] : fields) {
    text.append(name);
    if (value == nullptr) {
      text.append("null");
    } else {
      appendJsonString(text, *value);
    }
  }
  text.append(",\"status\":\"");
  text.append(listingStatus(listing));
  text.push_back('"');
  if (listing.point) text.append(",\"point\":true");
  return text;
}

// ,"title":.. of an area row with an echo list given, null where none names it.
std::string_view areaListed(const Report* report, std::string_view area, std::string& text) {
  text.clear();
  if (report == nullptr || !showsAreaTitles(*report)) return text;
  text.append(",\"title\":");
  const std::string* title = areaTitle(*report, area);
  if (title == nullptr) {
    text.append("null");
  } else {
    appendJsonString(text, *title);
  }
  return text;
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
void putTables(const Report& report, const PeriodTables& tables, bool withOthers, std::string& text,
               RowBuffer& buffer) {
  buffer.append("\"echoes\":[");
  for (size_t i = 0; i < tables.echoes.size(); ++i) {
    const EchoRow& row = tables.echoes[i];
    writeRecord(buffer, i > 0, kEchoNames, row.area, row.size, row.msgs, areaListed(&report, row.area, text));
  }
  buffer.append("],\"nodes\":[");
  for (size_t i = 0; i < tables.nodes.size(); ++i) {
    const NodeRow& row = tables.nodes[i];
    writeRecord(buffer, i > 0, kNodeNames, row.address, row.sent, row.received,
                nodeListed(&report, row.address, text));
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
    putTables(report, period, withOthers, text, buffer);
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

// The tables as they stand, each walked in place, each row with what the
// lists of `report` (where given) say of it.
void writeTablesJson(EchoTable& echoes, NodeTable& nodes, const ReportSource& source, const Report* report,
                     OutStream& out) {
  RowBuffer buffer(out);
  std::string listed;
  bool firstRow = true;
  buffer.append("{\"echoes\":[");
  EchoTotals echoTotals = walkShownEchoes(echoes, [&](const EchoStat& area) {
    writeRecord(buffer, !firstRow, kEchoNames, area.name, area.size, area.msgs,
                areaListed(report, area.name, listed));
    firstRow = false;
  });
  buffer.append("],\"nodes\":[");
  firstRow = true;
  NodeTotals nodeTotals = walkShownNodes(nodes, [&](const NodeStat& node) {
    writeRecord(buffer, !firstRow, kNodeNames, node.addressText, node.sent, node.received,
                nodeListed(report, node.addressText, listed));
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
  writeTablesJson(echoes, nodes, source, nullptr, out);
}

void writeJson(Report& report, OutStream& out) {
  const ReportSource& source = report.source;
  if (report.asTables) {
    writeTablesJson(report.traffic->echoes, report.traffic->nodes, source, &report, out);
    return;
  }
  const bool withOthers = report.top != 0;
  RowBuffer buffer(out);
  std::string text;
  buffer.append("{");
  putTables(report, report.whole, withOthers, text, buffer);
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
