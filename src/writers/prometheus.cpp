/*
 * Writes a report as Prometheus text: metrics per area and per node, then totals, counts and
 * timestamps. The label values of a table are built once, in row order, and shared by both of its
 * metrics. Everything but the last-success time is gathered in one string and put out first; the
 * clock is read after that. Metrics by key are left out when their table has no rows, while totals
 * are written even when zero.
 */
#include "writers/prometheus.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"

namespace mirstat {

namespace {

constexpr std::string_view kNoAddress = "(no address)";
constexpr int64_t kSecondsPerDay = 86400;

// The views point at string literals, so they stay valid for the whole run.
struct Metric {
  std::string_view name;
  std::string_view type;  // "counter" or "gauge"
  std::string_view help;  // no backslash, no LF: the format would escape them
};

constexpr Metric kAreaMessages = {"mirstat_area_messages_total", "counter",
                                  "Echo mail messages tossed into the area."};
constexpr Metric kAreaBytes = {"mirstat_area_bytes_total", "counter",
                               "Bytes of echo mail tossed into the area."};
constexpr Metric kNodeSent = {"mirstat_node_sent_bytes_total", "counter", "Bytes sent to the node."};
constexpr Metric kNodeReceived = {"mirstat_node_received_bytes_total", "counter",
                                  "Bytes received from the node."};
constexpr Metric kMessages = {"mirstat_messages_total", "counter",
                              "Echo mail messages tossed into every area."};
constexpr Metric kEchoBytes = {"mirstat_echo_bytes_total", "counter",
                               "Bytes of echo mail tossed into every area."};
constexpr Metric kSent = {"mirstat_sent_bytes_total", "counter", "Bytes sent to every node."};
constexpr Metric kReceived = {"mirstat_received_bytes_total", "counter", "Bytes received from every node."};
constexpr Metric kAreas = {"mirstat_areas", "gauge", "Echo areas with messages."};
constexpr Metric kNodes = {"mirstat_nodes", "gauge", "Nodes with traffic."};
constexpr Metric kNewestDay = {"mirstat_newest_day_timestamp_seconds", "gauge",
                               "Start (00:00 UTC) of the newest day with dated traffic."};
constexpr Metric kLastSuccess = {"mirstat_last_success_timestamp_seconds", "gauge",
                                 "When mirstat-export last wrote these metrics."};

// Plain digits without grouping, as the format needs. The longest int64_t takes 20 characters,
// sign included, so the buffer always suffices and the error code needs no check. to_chars adds no
// terminating zero, hence the explicit length.
void appendNumber(std::string& text, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
}

// The format allows one HELP and one TYPE line per metric name, ahead of its samples, so this is
// called once per metric and not per row.
void appendHeading(std::string& text, const Metric& metric) {
  text += "# HELP ";
  text += metric.name;
  text += ' ';
  text += metric.help;
  text += "\n# TYPE ";
  text += metric.name;
  text += ' ';
  text += metric.type;
  text += '\n';
}

// NAME VALUE, or NAME{LABEL=VALUE} VALUE when `label` is not empty; `value`
// comes in its quotes.
void appendSample(std::string& text, const Metric& metric, std::string_view label,
                  std::string_view labelValue, int64_t value) {
  text += metric.name;
  if (!label.empty()) {
    text += '{';
    text += label;
    text += '=';
    text += labelValue;
    text += '}';
  }
  text += ' ';
  appendNumber(text, value);
  text += '\n';
}

void appendSingle(std::string& text, const Metric& metric, int64_t value) {
  appendHeading(text, metric);
  appendSample(text, metric, {}, {}, value);
}

// One labelled metric over `rows`, `labels[i]` the label value of row i
// and `value` its amount.
template <typename Row, typename Value>
void appendKeyed(std::string& text, const Metric& metric, std::string_view label,
                 const std::vector<Row>& rows, const std::vector<std::string>& labels, Value value) {
  // An empty table leaves out the heading too. Otherwise `labels` must hold at least as many
  // entries as `rows`, in the same order.
  if (rows.empty()) return;
  appendHeading(text, metric);
  for (size_t i = 0; i < rows.size(); ++i) appendSample(text, metric, label, labels[i], value(rows[i]));
}

}  // namespace

// Two layers of escaping: appendNameShown makes the name readable, then the format's own rules
// apply to that result. A shown \x01 is written \\x01, which a Prometheus parser reads back as
// \x01. The default NameShowing is always used, whatever the report's other outputs use.
void appendLabelValue(std::string& text, std::string_view name) {
  std::string shown;
  appendNameShown(shown, name, NameShowing(), SIZE_MAX);
  text += '"';
  for (char c : shown) {
    if (c == '\\' || c == '"') {
      text += '\\';
      text += c;
    } else if (c == '\n') {
      // A raw line feed would end the sample in the middle of its label.
      text += "\\n";
    } else {
      text += c;
    }
  }
  text += '"';
}

// `now` is passed as a function, not a value, so that the time is taken only once the other
// metrics have been put out.
void writePrometheus(const Report& report, int64_t (*now)(), OutStream& out) {
  const PeriodTables& whole = report.whole;
  const Headline& headline = report.headline;
  std::string text;
  std::vector<std::string> labels;
  for (const EchoRow& row : whole.echoes) appendLabelValue(labels.emplace_back(), row.area);
  appendKeyed(text, kAreaMessages, "area", whole.echoes, labels, [](const EchoRow& row) { return row.msgs; });
  appendKeyed(text, kAreaBytes, "area", whole.echoes, labels, [](const EchoRow& row) { return row.size; });
  // Without this the node rows would be paired with the area names, since labels are matched by
  // index.
  labels.clear();
  for (const NodeRow& row : whole.nodes) {
    // Prometheus treats an empty label value as a missing label, so an empty address gets a
    // visible text instead.
    if (row.address.empty()) {
      appendLabelValue(labels.emplace_back(), kNoAddress);
    } else {
      appendLabelValue(labels.emplace_back(), row.address);
    }
  }
  appendKeyed(text, kNodeSent, "node", whole.nodes, labels, [](const NodeRow& row) { return row.sent; });
  appendKeyed(text, kNodeReceived, "node", whole.nodes, labels,
              [](const NodeRow& row) { return row.received; });

  // The totals come from the headline and are not summed from the rows above.
  appendSingle(text, kMessages, headline.echoes.msgs);
  appendSingle(text, kEchoBytes, headline.echoes.size);
  appendSingle(text, kSent, headline.nodes.sent);
  appendSingle(text, kReceived, headline.nodes.received);
  // A count of keys fits: each key is a record in memory.
  appendSingle(text, kAreas, static_cast<int64_t>(headline.areaCount));
  appendSingle(text, kNodes, static_cast<int64_t>(headline.nodeCount));
  // Left out when no traffic is dated. The day number is widened before multiplying: day 25000
  // gives 2160000000 seconds, more than a 32-bit int holds.
  if (report.newestDated) appendSingle(text, kNewestDay, int64_t{report.newest} * kSecondsPerDay);
  put(out, text);
  // The string is reused, so it must be emptied or the metrics already put out would be repeated.
  text.clear();
  appendSingle(text, kLastSuccess, now());
  put(out, text);
}

}  // namespace mirstat
