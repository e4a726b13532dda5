#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/report.h"
#include "writers/writers.h"

namespace mirstat {

namespace {

// Bytes that stand for themselves in a JSON string.
bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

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

// {"KEY":"TEXT","FIRST":N,"SECOND":M}
void appendRecord(std::string& text, std::string_view keyName, std::string_view key,
                  std::string_view firstName, int64_t first, std::string_view secondName, int64_t second) {
  text.append("{\"");
  text.append(keyName);
  text.append("\":");
  appendJsonString(text, key);
  text.push_back(',');
  appendMember(text, firstName, first);
  text.push_back(',');
  appendMember(text, secondName, second);
  text.push_back('}');
}

// "totals":{"echoes":{"size":..,"msgs":..},"nodes":{"sent":..,"received":..}}
void appendTotals(std::string& text, const EchoTotals& echoes, const NodeTotals& nodes) {
  text.append("\"totals\":{\"echoes\":{");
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
// of one period or the whole, a row at a time.
void putTables(const PeriodTables& tables, bool withOthers, std::string& text, OutStream& out) {
  put(out, "\"echoes\":[");
  for (size_t i = 0; i < tables.echoes.size(); ++i) {
    const EchoRow& row = tables.echoes[i];
    text.clear();
    if (i > 0) text.push_back(',');
    appendRecord(text, "area", row.area, "size", row.size, "msgs", row.msgs);
    put(out, text);
  }
  put(out, "],\"nodes\":[");
  for (size_t i = 0; i < tables.nodes.size(); ++i) {
    const NodeRow& row = tables.nodes[i];
    text.clear();
    if (i > 0) text.push_back(',');
    appendRecord(text, "address", row.address, "sent", row.sent, "received", row.received);
    put(out, text);
  }
  text = "],";
  appendTotals(text, tables.echoTotals, tables.nodeTotals);
  if (withOthers) {
    text.push_back(',');
    appendOthers(text, tables.echoOthers, tables.nodeOthers);
  }
  put(out, text);
}

// ,"logs":[PATH,..],"lines":N,"recorded":M}
void appendEnd(std::string& text, const std::vector<std::string>& logs, const ScanCounts& counts) {
  text.append(",\"logs\":[");
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) text.push_back(',');
    appendJsonString(text, logs[i]);
  }
  text.append("],\"lines\":");
  appendNumber(text, counts.lines);
  text.append(",\"recorded\":");
  appendNumber(text, counts.recorded);
  text.append("}\n");
}

}  // namespace

void appendJsonString(std::string& text, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  text.push_back('"');
  size_t plainFrom = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (isPlain(c)) continue;
    text.append(bytes.data() + plainFrom, i - plainFrom);
    plainFrom = i + 1;
    switch (c) {
      case '"':
        text.append("\\\"");
        break;
      case '\\':
        text.append("\\\\");
        break;
      case '\b':
        text.append("\\b");
        break;
      case '\t':
        text.append("\\t");
        break;
      case '\n':
        text.append("\\n");
        break;
      case '\f':
        text.append("\\f");
        break;
      case '\r':
        text.append("\\r");
        break;
      default:
        text.append("\\u00");
        text.push_back(kHex[c >> 4]);
        text.push_back(kHex[c & 0xF]);
    }
  }
  text.append(bytes.data() + plainFrom, bytes.size() - plainFrom);
  text.push_back('"');
}

void writeJson(EchoTable& echoes, NodeTable& nodes, const std::vector<std::string>& logs,
               const ScanCounts& counts, OutStream& out) {
  std::string text;
  bool firstRow = true;
  // Each row goes out on its own, so that memory does not grow with the
  // output.
  auto putRecord = [&](std::string_view keyName, std::string_view key, std::string_view firstName,
                       int64_t first, std::string_view secondName, int64_t second) {
    text.clear();
    if (!firstRow) text.push_back(',');
    firstRow = false;
    appendRecord(text, keyName, key, firstName, first, secondName, second);
    put(out, text);
  };

  put(out, "{\"echoes\":[");
  EchoTotals echoTotals = walkShownEchoes(echoes, [&](const EchoStat& area) {
    putRecord("area", area.name, "size", area.size, "msgs", area.msgs);
  });
  put(out, "],\"nodes\":[");
  firstRow = true;
  NodeTotals nodeTotals = walkShownNodes(nodes, [&](const NodeStat& node) {
    putRecord("address", node.addressText, "sent", node.sent, "received", node.received);
  });

  text = "],";
  appendTotals(text, echoTotals, nodeTotals);
  appendEnd(text, logs, counts);
  put(out, text);
}

void writeSelectionJson(PeriodPlan& plan, const std::vector<std::string>& logs, const ScanCounts& counts,
                        OutStream& out) {
  const Selection& selection = plan.selection;
  const bool withOthers = selection.top != 0;
  std::string text;
  PeriodTables tables;
  buildWhole(plan, &tables);
  put(out, "{");
  putTables(tables, withOthers, text, out);
  if (selection.by != PeriodKind::kNone) {
    text = ",\"by\":";
    appendJsonString(text, periodKindName(selection.by));
    text.append(",\"periods\":[");
    put(out, text);
    // One period at a time: memory holds its rows alone.
    const size_t periods = periodCount(plan);
    for (size_t i = 0; i < periods; ++i) {
      buildPeriod(plan, i, &tables);
      text = i > 0 ? ",{\"period\":" : "{\"period\":";
      if (tables.undated) {
        text.append("null");
      } else {
        appendJsonString(text, tables.name);
      }
      text.push_back(',');
      put(out, text);
      putTables(tables, withOthers, text, out);
      put(out, "}");
    }
    put(out, "]");
  }
  text.clear();
  appendEnd(text, logs, counts);
  put(out, text);
}

}  // namespace mirstat
