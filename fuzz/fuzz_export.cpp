// libFuzzer target for mirstat-export's module: arbitrary bytes as a log,
// and as names put straight into the tables (so that names hold LF as well),
// written as CSV and JSON, with checks that catch wrong output and not only
// crashes:
//   - the CSV parses as RFC 4180 and gives back the shown rows, byte for
//     byte, with their numbers;
//   - the JSON is ASCII, parses strictly as RFC 8259 with its keys in their
//     order, and its strings give back every name byte for byte; its totals
//     are the wrapped sums of the shown rows;
//   - the metrics for Prometheus, read back by the format's rules, give
//     each metric's lines together, each shown row as one label value (its
//     name as the text report shows it, the empty address as
//     "(no address)") with its amounts, and the totals;
//   - the same bytes gzip-compressed, cut into two members at a point that
//     the input chooses, give exactly the lines of the plain log; and the
//     raw bytes read as gzip data end cleanly or in one of its failures.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "days/periods.h"
#include "input/gzip.h"
#include "input/input.h"
#include "model/model.h"
#include "writers/prometheus.h"
#include "writers/writers.h"

namespace {

using namespace mirstat;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

struct Memory {
  std::string_view bytes;
  size_t at = 0;
  size_t chunk = 1 << 20;
};

ssize_t readMemory(void* context, void* buffer, size_t count) {
  Memory& m = *static_cast<Memory*>(context);
  size_t n = std::min({count, m.chunk, m.bytes.size() - m.at});
  std::memcpy(buffer, m.bytes.data() + m.at, n);
  m.at += n;
  return static_cast<ssize_t>(n);
}

struct Row {
  std::string key;
  int64_t first;
  int64_t second;
  bool operator==(const Row& o) const { return key == o.key && first == o.first && second == o.second; }
};

// The rows that the report shows, and their totals, taken independently.
void shownRows(EchoTable& echoes, NodeTable& nodes, std::vector<Row>* areas, std::vector<Row>* nodeRows,
               uint64_t totals[4]) {
  walk(echoes, [&](const EchoStat& r) {
    if (r.msgs == 0) return;
    areas->push_back({r.name, r.size, r.msgs});
    totals[0] += static_cast<uint64_t>(r.size);
    totals[1] += static_cast<uint64_t>(r.msgs);
  });
  walk(nodes, [&](const NodeStat& r) {
    nodeRows->push_back({r.addressText, r.sent, r.received});
    totals[2] += static_cast<uint64_t>(r.sent);
    totals[3] += static_cast<uint64_t>(r.received);
  });
}

int64_t parseInteger(std::string_view text) {
  check(!text.empty(), "a number");
  bool negative = text[0] == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  check(!digits.empty() && (digits[0] != '0' || digits.size() == 1), "no leading zeros");
  uint64_t value = 0;
  for (char c : digits) {
    check(c >= '0' && c <= '9', "digits only");
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// RFC 4180 records with LF ends: quoted fields with doubled quotes, or
// fields free of commas, quotes, CR and LF.
std::vector<Row> parseCsv(const std::string& text, const char* header) {
  check(text.compare(0, std::strlen(header), header) == 0, "the CSV header");
  std::vector<Row> rows;
  size_t i = std::strlen(header);
  while (i < text.size()) {
    std::string fields[3];
    for (int f = 0; f < 3; ++f) {
      if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
          check(i < text.size(), "a closed quote");
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              fields[f].push_back('"');
              ++i;
              continue;
            }
            ++i;
            break;
          }
          fields[f].push_back(text[i]);
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          check(text[i] != '"' && text[i] != '\r', "a bare field");
          fields[f].push_back(text[i++]);
        }
      }
      check(i < text.size() && text[i] == (f < 2 ? ',' : '\n'), "the field's end");
      ++i;
    }
    rows.push_back({fields[0], parseInteger(fields[1]), parseInteger(fields[2])});
  }
  return rows;
}

// A strict reader of the one JSON shape that writeJson makes.
struct Json {
  const std::string& text;
  size_t at = 0;

  void expect(std::string_view token) {
    check(text.compare(at, token.size(), token) == 0, "the JSON token expected");
    at += token.size();
  }
  bool take(char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  std::string string() {
    expect("\"");
    std::string bytes;
    for (;;) {
      check(at < text.size(), "a closed string");
      unsigned char c = static_cast<unsigned char>(text[at++]);
      check(c >= 0x20 && c < 0x7F, "ASCII and no control bytes");
      if (c == '"') return bytes;
      if (c != '\\') {
        bytes.push_back(static_cast<char>(c));
        continue;
      }
      check(at < text.size(), "an escape");
      char e = text[at++];
      static const char kEscapes[] = "\"\\/bfnrt";
      static const char kDecoded[] = "\"\\/\b\f\n\r\t";
      const char* simple = std::strchr(kEscapes, e);
      check((e != '\0' && simple != nullptr) || e == 'u', "a known escape");
      if (e == 'u') {
        check(at + 4 <= text.size(), "four hex digits");
        unsigned value = static_cast<unsigned>(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16));
        for (size_t k = 0; k < 4; ++k) check(std::isxdigit(static_cast<unsigned char>(text[at + k])), "hex");
        check(value < 0x100, "a code point that stands for a byte");
        bytes.push_back(static_cast<char>(value));
        at += 4;
      } else {
        bytes.push_back(kDecoded[simple - kEscapes]);
      }
    }
  }
  int64_t number() {
    size_t start = at;
    while (at < text.size() && (text[at] == '-' || (text[at] >= '0' && text[at] <= '9'))) ++at;
    return parseInteger(std::string_view(text).substr(start, at - start));
  }
  std::vector<Row> records(const char* key, const char* first, const char* second) {
    std::vector<Row> rows;
    expect("[");
    if (take(']')) return rows;
    do {
      Row row;
      expect(std::string("{\"") + key + "\":");
      row.key = string();
      expect(std::string(",\"") + first + "\":");
      row.first = number();
      expect(std::string(",\"") + second + "\":");
      row.second = number();
      expect("}");
      rows.push_back(row);
    } while (take(','));
    expect("]");
    return rows;
  }
};

std::vector<std::string> linesOf(std::string_view bytes, bool compressed, size_t chunk) {
  Memory memory{bytes, 0, chunk};
  GzipSource gzip;
  LogReader reader;
  if (compressed) {
    initGzipSource(gzip, &readMemory, &memory);
    initReaderFrom(reader, &readGzip, &gzip, 7);
  } else {
    initReaderFrom(reader, &readMemory, &memory);
  }
  std::vector<std::string> lines;
  std::string_view line;
  while (nextLine(reader, &line)) lines.emplace_back(line);
  check(!compressed || gzip.failure == GzipFailure::kNone, "well-formed members inflate");
  return lines;
}

// The samples of a text exposition, by metric: each metric's "# HELP" and
// "# TYPE" first, its samples together after them, a label value's
// escapes undone.
std::map<std::string, std::vector<Row>> parseExposition(const std::string& text) {
  std::map<std::string, std::vector<Row>> metrics;
  std::string current;
  size_t i = 0;
  auto until = [&](char end) {
    const size_t at = text.find(end, i);
    check(at != std::string::npos, "a line's end");
    std::string part = text.substr(i, at - i);
    i = at + 1;
    return part;
  };
  while (i < text.size()) {
    if (text.compare(i, 7, "# HELP ") == 0) {
      i += 7;
      current = until(' ');
      check(metrics.count(current) == 0, "one HELP per metric");
      metrics[current];
      until('\n');
      check(text.compare(i, 7 + current.size() + 1, "# TYPE " + current + " ") == 0, "TYPE after HELP");
      i += 7 + current.size() + 1;
      const std::string type = until('\n');
      check(type == "counter" || type == "gauge", "a counter or a gauge");
      continue;
    }
    check(text.compare(i, current.size(), current) == 0 && !current.empty(), "a sample under its HELP");
    i += current.size();
    Row row{"", 0, 0};
    if (text[i] == '{') {
      const size_t open = text.find("=\"", i);
      check(open != std::string::npos, "a label");
      for (i = open + 2; text.at(i) != '"'; ++i) {
        if (text[i] != '\\') {
          check(text[i] != '\n', "no LF in a label value");
          row.key.push_back(text[i]);
          continue;
        }
        const char escaped = text.at(++i);
        check(escaped == '\\' || escaped == '"' || escaped == 'n', "the format's escapes only");
        row.key.push_back(escaped == 'n' ? '\n' : escaped);
      }
      check(text.compare(i, 3, "\"} ") == 0, "the labels' end");
      i += 3;
    } else {
      check(text[i] == ' ', "a blank before the value");
      ++i;
    }
    row.first = parseInteger(until('\n'));
    metrics[current].push_back(row);
  }
  return metrics;
}

// The rows' keys as the metrics label them, with one of their amounts, in
// key order.
std::vector<Row> labelled(const std::vector<Row>& rows, bool second, bool address) {
  std::vector<Row> out;
  for (const Row& row : rows) {
    std::string label;
    appendNameShown(label, row.key, NameShowing(), SIZE_MAX);
    if (address && row.key.empty()) label = "(no address)";
    out.push_back({label, second ? row.second : row.first, 0});
  }
  std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  return out;
}

std::vector<Row> sortedByKey(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  return rows;
}

int64_t fixedNow() { return 0; }

std::string gzipMember(std::string_view data) {
  z_stream stream{};
  check(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  check(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  DailyTraffic traffic;
  EchoTable& echoes = traffic.echoes;
  NodeTable& nodes = traffic.nodes;
  LogReader reader;
  Memory memory{input};
  initReaderFrom(reader, &readMemory, &memory);
  ScanCounts counts;
  scanLog(echoes, nodes, reader, &counts);
  // Names of any bytes: the input cut at each "|".
  int64_t piece = 1;
  for (size_t from = 0; from <= input.size(); ++piece) {
    size_t bar = std::min(input.find('|', from), input.size());
    std::string_view name = std::string_view(input).substr(from, bar - from);
    addEchoTraffic(echoes, name, piece % 3 - 1, piece);
    addNodeTraffic(nodes, name, piece, -piece);
    from = bar + 1;
  }

  std::vector<Row> areas, nodeRows;
  uint64_t totals[4] = {0, 0, 0, 0};
  shownRows(echoes, nodes, &areas, &nodeRows, totals);

  std::string csv, nodesCsv, json;
  OutStream out;
  out.memory = &csv;
  writeEchoesCsv(echoes, out);
  flush(out);
  out.memory = &nodesCsv;
  writeNodesCsv(nodes, out);
  flush(out);
  out.memory = &json;
  const std::vector<std::string> logs = {input, "-"};
  writeJson(echoes, nodes, logs, counts, out);
  flush(out);

  check(parseCsv(csv, "area,size,msgs\n") == areas, "CSV echoes are the shown rows");
  check(parseCsv(nodesCsv, "address,sent,received\n") == nodeRows, "CSV nodes are the shown rows");

  check(!json.empty() && json.back() == '\n', "JSON ends with a LF");
  json.pop_back();
  Json parser{json};
  parser.expect("{\"echoes\":");
  check(parser.records("area", "size", "msgs") == areas, "JSON echoes are the shown rows");
  parser.expect(",\"nodes\":");
  check(parser.records("address", "sent", "received") == nodeRows, "JSON nodes are the shown rows");
  parser.expect(",\"totals\":{\"echoes\":{\"size\":");
  check(parser.number() == static_cast<int64_t>(totals[0]), "size total");
  parser.expect(",\"msgs\":");
  check(parser.number() == static_cast<int64_t>(totals[1]), "msgs total");
  parser.expect("},\"nodes\":{\"sent\":");
  check(parser.number() == static_cast<int64_t>(totals[2]), "sent total");
  parser.expect(",\"received\":");
  check(parser.number() == static_cast<int64_t>(totals[3]), "received total");
  parser.expect("}},\"logs\":[");
  check(parser.string() == input, "the path round-trips");
  parser.expect(",\"-\"],\"lines\":");
  check(parser.number() == static_cast<int64_t>(counts.lines), "lines");
  parser.expect(",\"recorded\":");
  check(parser.number() == static_cast<int64_t>(counts.recorded), "recorded");
  parser.expect("}");
  check(parser.at == json.size(), "nothing after the object");

  // Every key as a series: names never merge, break a line or leave their
  // label value.
  Selection everyKey;
  everyKey.top = SIZE_MAX;
  Report metricsReport;
  buildReport(traffic, {}, {}, everyKey, ReportKind::kMetrics, ReportSource(), nullptr, &metricsReport);
  std::string prometheus;
  out.memory = &prometheus;
  writePrometheus(metricsReport, fixedNow, out);
  flush(out);
  auto metrics = parseExposition(prometheus);
  const auto single = [&](const char* name) {
    check(metrics[name].size() == 1 && metrics[name][0].key.empty(), "one sample without labels");
    return metrics[name][0].first;
  };
  check(sortedByKey(metrics["mirstat_area_bytes_total"]) == labelled(areas, false, false), "areas' bytes");
  check(sortedByKey(metrics["mirstat_area_messages_total"]) == labelled(areas, true, false),
        "areas' messages");
  check(sortedByKey(metrics["mirstat_node_sent_bytes_total"]) == labelled(nodeRows, false, true),
        "nodes' sent");
  check(sortedByKey(metrics["mirstat_node_received_bytes_total"]) == labelled(nodeRows, true, true),
        "nodes' received");
  check(single("mirstat_echo_bytes_total") == static_cast<int64_t>(totals[0]), "metrics' size total");
  check(single("mirstat_messages_total") == static_cast<int64_t>(totals[1]), "metrics' msgs total");
  check(single("mirstat_sent_bytes_total") == static_cast<int64_t>(totals[2]), "metrics' sent total");
  check(single("mirstat_received_bytes_total") == static_cast<int64_t>(totals[3]), "metrics' received total");
  check(single("mirstat_areas") == static_cast<int64_t>(areas.size()), "areas counted");
  check(single("mirstat_nodes") == static_cast<int64_t>(nodeRows.size()), "nodes counted");
  check(single("mirstat_last_success_timestamp_seconds") == 0, "the run's time");

  // The gzip path: two members cut where the first byte says.
  const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  const std::string members =
      gzipMember(std::string_view(input).substr(0, cut)) + gzipMember(input.substr(cut));
  const std::vector<std::string> plainLines = linesOf(input, false, 1 << 20);
  check(linesOf(members, true, 1 << 20) == plainLines, "members give the plain lines");
  check(linesOf(members, true, 5) == plainLines, "members in small reads give the plain lines");

  // Raw bytes as compressed data: whatever they are, the read ends.
  Memory raw{input};
  GzipSource gzip;
  initGzipSource(gzip, &readMemory, &raw);
  initReaderFrom(reader, &readGzip, &gzip);
  std::string_view line;
  while (nextLine(reader, &line)) {
  }
  check((gzip.failure == GzipFailure::kNone) == (reader.readError == 0), "a failure is reported as one");
  return 0;
}
