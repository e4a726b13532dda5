#include "writers/prometheus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "days/testing.h"

namespace mirstat {
namespace {

std::string labelValue(std::string_view name) {
  std::string text;
  appendLabelValue(text, name);
  return text;
}

// The text report's escapes first (a backslash doubled, bytes outside
// printable ASCII as \xHH), then the format's (backslash and quote).
TEST(LabelValue, EscapesTheShownName) {
  const struct {
    std::string name;
    const char* value;
  } cases[] = {
      {"RU.COOKING", R"("RU.COOKING")"},
      {"", R"("")"},
      {"A\"B", R"("A\"B")"},
      {"A\\B", R"("A\\\\B")"},
      {"A\nB", R"("A\\x0AB")"},
      {"{a=\"1\",b} #x", R"("{a=\"1\",b} #x")"},
      {"\xC4\xFF\x7F", R"("\\xC4\\xFF\\x7F")"},
      {std::string("N\0L", 3), R"("N\\x00L")"},
      {std::string(300, 'L'), nullptr},  // never cut
  };
  for (const auto& c : cases) {
    const std::string expected = c.value != nullptr ? c.value : "\"" + c.name + "\"";
    EXPECT_EQ(expected, labelValue(c.name)) << c.name;
  }
}

// Names that an escape could make alike stay apart: every byte alone, and
// texts that spell another's escape.
TEST(LabelValue, TwoNamesNeverShareAValue) {
  std::set<std::string> seen;
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_TRUE(seen.insert(labelValue(std::string(1, static_cast<char>(byte)))).second) << byte;
  }
  for (const char* name : {"\\x41", "\\\\x41", "\\n", "\\\"", "\\\\\"", "\"\""}) {
    EXPECT_TRUE(seen.insert(labelValue(name)).second) << name;
  }
}

int64_t fixedNow() { return 1799000000; }

std::string metricsOf(std::string_view log, size_t top) {
  DailyTraffic traffic;
  EXPECT_TRUE(scanDays(log, traffic));
  Selection selection;
  selection.top = top;
  Report report;
  buildReport(traffic, {}, {}, selection, ReportKind::kMetrics, ReportSource(), nullptr, &report);
  std::string text;
  OutStream out;
  out.memory = &text;
  writePrometheus(report, fixedNow, out);
  flush(out);
  return text;
}

// Five areas, one without messages (no key), one line undated; three
// nodes, one the empty address. Areas rank by bytes (R50.SYSOP has the
// most messages), nodes by sent plus received (1:103/705 sent more than
// 2:5020/1); RU.FIDO and XSU.NEWS tie on bytes and messages, 2:5020/1 and
// the empty address on sent plus received: the tables' order decides.
constexpr std::string_view kLog =
    "2026-12-27 08:00:01 XSU.NEWS: toss - 2 msgs (500 bytes)\n"
    "2026-12-27 08:00:02 RU.FIDO: toss - 2 msgs (500 bytes)\n"
    "2026-12-28 08:00:03 FIDO.SYSOP: toss - 1 msgs (900 bytes)\n"
    "2026-12-28 08:00:04 EMPTY.AREA: toss - 0 msgs (70 bytes)\n"
    "2026-13-45 08:00:05 FIDO.SYSOP: toss - 4 msgs (100 bytes)\n"
    "2026-12-26 08:00:06 [01] Sent to 2:5020/1 - 300 bytes, 1.0 s\n"
    "2026-12-26 08:00:07 [01] [Inbound] (100 bytes from 2:5020/1) a.pkt\n"
    "2026-12-26 08:00:08 [01] Sent to nowhere - 400 bytes, 1.0 s\n"
    "2026-12-26 08:00:09 [01] Sent to 1:103/705 - 350 bytes, 1.0 s\n"
    "2026-12-26 08:00:10 R50.SYSOP: toss - 9 msgs (10 bytes)\n";

constexpr std::string_view kTotals =
    "# HELP mirstat_messages_total Echo mail messages tossed into every area.\n"
    "# TYPE mirstat_messages_total counter\n"
    "mirstat_messages_total 18\n"
    "# HELP mirstat_echo_bytes_total Bytes of echo mail tossed into every area.\n"
    "# TYPE mirstat_echo_bytes_total counter\n"
    "mirstat_echo_bytes_total 2010\n"
    "# HELP mirstat_sent_bytes_total Bytes sent to every node.\n"
    "# TYPE mirstat_sent_bytes_total counter\n"
    "mirstat_sent_bytes_total 1050\n"
    "# HELP mirstat_received_bytes_total Bytes received from every node.\n"
    "# TYPE mirstat_received_bytes_total counter\n"
    "mirstat_received_bytes_total 100\n"
    "# HELP mirstat_areas Echo areas with messages.\n"
    "# TYPE mirstat_areas gauge\n"
    "mirstat_areas 4\n"
    "# HELP mirstat_nodes Nodes with traffic.\n"
    "# TYPE mirstat_nodes gauge\n"
    "mirstat_nodes 3\n";

constexpr std::string_view kLastSuccess =
    "# HELP mirstat_last_success_timestamp_seconds When mirstat-export last wrote these metrics.\n"
    "# TYPE mirstat_last_success_timestamp_seconds gauge\n"
    "mirstat_last_success_timestamp_seconds 1799000000\n";

// The top two keys of each table and nothing for the rest: the totals,
// undated and cut traffic included, and the keys' counts say what the
// top leaves out.
TEST(Prometheus, TopKeysThenTotals) {
  EXPECT_EQ(std::string("# HELP mirstat_area_messages_total Echo mail messages tossed into the area.\n"
                        "# TYPE mirstat_area_messages_total counter\n"
                        "mirstat_area_messages_total{area=\"FIDO.SYSOP\"} 5\n"
                        "mirstat_area_messages_total{area=\"RU.FIDO\"} 2\n"
                        "# HELP mirstat_area_bytes_total Bytes of echo mail tossed into the area.\n"
                        "# TYPE mirstat_area_bytes_total counter\n"
                        "mirstat_area_bytes_total{area=\"FIDO.SYSOP\"} 1000\n"
                        "mirstat_area_bytes_total{area=\"RU.FIDO\"} 500\n"
                        "# HELP mirstat_node_sent_bytes_total Bytes sent to the node.\n"
                        "# TYPE mirstat_node_sent_bytes_total counter\n"
                        "mirstat_node_sent_bytes_total{node=\"(no address)\"} 400\n"
                        "mirstat_node_sent_bytes_total{node=\"2:5020/1\"} 300\n"
                        "# HELP mirstat_node_received_bytes_total Bytes received from the node.\n"
                        "# TYPE mirstat_node_received_bytes_total counter\n"
                        "mirstat_node_received_bytes_total{node=\"(no address)\"} 0\n"
                        "mirstat_node_received_bytes_total{node=\"2:5020/1\"} 100\n") +
                std::string(kTotals) +
                "# HELP mirstat_newest_day_timestamp_seconds Start (00:00 UTC) of the newest day with dated "
                "traffic.\n"
                "# TYPE mirstat_newest_day_timestamp_seconds gauge\n"
                "mirstat_newest_day_timestamp_seconds 1798416000\n" +
                std::string(kLastSuccess),
            metricsOf(kLog, 2));
}

// The labelled metrics of a text: all that comes before the totals.
std::string keyed(const std::string& text) {
  return text.substr(0, text.find("# HELP mirstat_messages_total"));
}

// Every key, largest first; the area without messages is no key.
TEST(Prometheus, EveryKey) {
  EXPECT_EQ(
      "# HELP mirstat_area_messages_total Echo mail messages tossed into the area.\n"
      "# TYPE mirstat_area_messages_total counter\n"
      "mirstat_area_messages_total{area=\"FIDO.SYSOP\"} 5\n"
      "mirstat_area_messages_total{area=\"RU.FIDO\"} 2\n"
      "mirstat_area_messages_total{area=\"XSU.NEWS\"} 2\n"
      "mirstat_area_messages_total{area=\"R50.SYSOP\"} 9\n"
      "# HELP mirstat_area_bytes_total Bytes of echo mail tossed into the area.\n"
      "# TYPE mirstat_area_bytes_total counter\n"
      "mirstat_area_bytes_total{area=\"FIDO.SYSOP\"} 1000\n"
      "mirstat_area_bytes_total{area=\"RU.FIDO\"} 500\n"
      "mirstat_area_bytes_total{area=\"XSU.NEWS\"} 500\n"
      "mirstat_area_bytes_total{area=\"R50.SYSOP\"} 10\n"
      "# HELP mirstat_node_sent_bytes_total Bytes sent to the node.\n"
      "# TYPE mirstat_node_sent_bytes_total counter\n"
      "mirstat_node_sent_bytes_total{node=\"(no address)\"} 400\n"
      "mirstat_node_sent_bytes_total{node=\"2:5020/1\"} 300\n"
      "mirstat_node_sent_bytes_total{node=\"1:103/705\"} 350\n"
      "# HELP mirstat_node_received_bytes_total Bytes received from the node.\n"
      "# TYPE mirstat_node_received_bytes_total counter\n"
      "mirstat_node_received_bytes_total{node=\"(no address)\"} 0\n"
      "mirstat_node_received_bytes_total{node=\"2:5020/1\"} 100\n"
      "mirstat_node_received_bytes_total{node=\"1:103/705\"} 0\n",
      keyed(metricsOf(kLog, SIZE_MAX)));
}

// Without keys, the labelled metrics are left out; without a dated line,
// the newest day.
TEST(Prometheus, NothingDatedNothingKeyed) {
  const std::string totals =
      "# HELP mirstat_messages_total Echo mail messages tossed into every area.\n"
      "# TYPE mirstat_messages_total counter\n"
      "mirstat_messages_total 0\n"
      "# HELP mirstat_echo_bytes_total Bytes of echo mail tossed into every area.\n"
      "# TYPE mirstat_echo_bytes_total counter\n"
      "mirstat_echo_bytes_total 0\n"
      "# HELP mirstat_sent_bytes_total Bytes sent to every node.\n"
      "# TYPE mirstat_sent_bytes_total counter\n"
      "mirstat_sent_bytes_total 0\n"
      "# HELP mirstat_received_bytes_total Bytes received from every node.\n"
      "# TYPE mirstat_received_bytes_total counter\n"
      "mirstat_received_bytes_total 0\n"
      "# HELP mirstat_areas Echo areas with messages.\n"
      "# TYPE mirstat_areas gauge\n"
      "mirstat_areas 0\n"
      "# HELP mirstat_nodes Nodes with traffic.\n"
      "# TYPE mirstat_nodes gauge\n"
      "mirstat_nodes 0\n";
  EXPECT_EQ(totals + std::string(kLastSuccess), metricsOf("2026-12-28 Mirel Tosser 2.02 started\n", 10));
  EXPECT_EQ(std::string("# HELP mirstat_area_messages_total Echo mail messages tossed into the area.\n"
                        "# TYPE mirstat_area_messages_total counter\n"
                        "mirstat_area_messages_total{area=\"FIDO.SYSOP\"} 4\n"
                        "# HELP mirstat_area_bytes_total Bytes of echo mail tossed into the area.\n"
                        "# TYPE mirstat_area_bytes_total counter\n"
                        "mirstat_area_bytes_total{area=\"FIDO.SYSOP\"} 100\n") +
                "# HELP mirstat_messages_total Echo mail messages tossed into every area.\n"
                "# TYPE mirstat_messages_total counter\n"
                "mirstat_messages_total 4\n"
                "# HELP mirstat_echo_bytes_total Bytes of echo mail tossed into every area.\n"
                "# TYPE mirstat_echo_bytes_total counter\n"
                "mirstat_echo_bytes_total 100\n"
                "# HELP mirstat_sent_bytes_total Bytes sent to every node.\n"
                "# TYPE mirstat_sent_bytes_total counter\n"
                "mirstat_sent_bytes_total 0\n"
                "# HELP mirstat_received_bytes_total Bytes received from every node.\n"
                "# TYPE mirstat_received_bytes_total counter\n"
                "mirstat_received_bytes_total 0\n"
                "# HELP mirstat_areas Echo areas with messages.\n"
                "# TYPE mirstat_areas gauge\n"
                "mirstat_areas 1\n"
                "# HELP mirstat_nodes Nodes with traffic.\n"
                "# TYPE mirstat_nodes gauge\n"
                "mirstat_nodes 0\n" +
                std::string(kLastSuccess),
            metricsOf("2026-13-45 08:00:05 FIDO.SYSOP: toss - 4 msgs (100 bytes)\n", 10));
}

}  // namespace
}  // namespace mirstat
