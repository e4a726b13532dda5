// End-to-end: mirstat-export --format=prometheus from logs and from the
// history, compared byte for byte but for the time of the run, which is
// checked to lie within it.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

// `metrics ARGUMENTS` runs mirstat-export: its output with the time of the
// run as T when that time lies between the run's start and end, its
// messages added to the file "err".
const std::string kMaskedRun = R"sh(
work=$(pwd)
metrics() {
  before=$(date +%s)
  "$EXPORT" "$@" >"$work/raw" 2>>"$work/err"
  status=$?
  after=$(date +%s)
  awk -v before="$before" -v after="$after" '
    $1 == "mirstat_last_success_timestamp_seconds" && NF == 2 {
      if ($2 >= before && $2 <= after) { print $1, "T"; next }
    }
    { print }' "$work/raw"
  return $status
}
)sh";

Outcome metricsRun(const std::string& script) {
  return shell(kMaskedRun + "{ " + script + "; } >out 2>>err");
}

const std::string kHeading =
    "# HELP mirstat_area_messages_total Echo mail messages tossed into the area.\n"
    "# TYPE mirstat_area_messages_total counter\n";

std::string totals(const std::string& messages, const std::string& echoBytes, const std::string& sent,
                   const std::string& received, const std::string& areas, const std::string& nodes,
                   const std::string& newest) {
  return "# HELP mirstat_messages_total Echo mail messages tossed into every area.\n"
         "# TYPE mirstat_messages_total counter\n"
         "mirstat_messages_total " +
         messages +
         "\n"
         "# HELP mirstat_echo_bytes_total Bytes of echo mail tossed into every area.\n"
         "# TYPE mirstat_echo_bytes_total counter\n"
         "mirstat_echo_bytes_total " +
         echoBytes +
         "\n"
         "# HELP mirstat_sent_bytes_total Bytes sent to every node.\n"
         "# TYPE mirstat_sent_bytes_total counter\n"
         "mirstat_sent_bytes_total " +
         sent +
         "\n"
         "# HELP mirstat_received_bytes_total Bytes received from every node.\n"
         "# TYPE mirstat_received_bytes_total counter\n"
         "mirstat_received_bytes_total " +
         received +
         "\n"
         "# HELP mirstat_areas Echo areas with messages.\n"
         "# TYPE mirstat_areas gauge\n"
         "mirstat_areas " +
         areas +
         "\n"
         "# HELP mirstat_nodes Nodes with traffic.\n"
         "# TYPE mirstat_nodes gauge\n"
         "mirstat_nodes " +
         nodes +
         "\n"
         "# HELP mirstat_newest_day_timestamp_seconds Start (00:00 UTC) of the newest day with dated "
         "traffic.\n"
         "# TYPE mirstat_newest_day_timestamp_seconds gauge\n"
         "mirstat_newest_day_timestamp_seconds " +
         newest +
         "\n"
         "# HELP mirstat_last_success_timestamp_seconds When mirstat-export last wrote these metrics.\n"
         "# TYPE mirstat_last_success_timestamp_seconds gauge\n"
         "mirstat_last_success_timestamp_seconds T\n";
}

// Hostile names, each one label value; the empty address; an undated line
// in the totals; the newest day 2026-12-27.
TEST(Metrics, FromLogs) {
  expectOutcome(metricsRun("metrics -f prometheus --top=3 \"$FIX/metrics.log\""), 0,
                kHeading +
                    "mirstat_area_messages_total{area=\"RU.COOKING\"} 13\n"
                    "mirstat_area_messages_total{area=\"QUOTE\\\"D\"} 3\n"
                    "mirstat_area_messages_total{area=\"BACK\\\\\\\\SLASH\"} 2\n"
                    "# HELP mirstat_area_bytes_total Bytes of echo mail tossed into the area.\n"
                    "# TYPE mirstat_area_bytes_total counter\n"
                    "mirstat_area_bytes_total{area=\"RU.COOKING\"} 35000\n"
                    "mirstat_area_bytes_total{area=\"QUOTE\\\"D\"} 3000\n"
                    "mirstat_area_bytes_total{area=\"BACK\\\\\\\\SLASH\"} 2500\n"
                    "# HELP mirstat_node_sent_bytes_total Bytes sent to the node.\n"
                    "# TYPE mirstat_node_sent_bytes_total counter\n"
                    "mirstat_node_sent_bytes_total{node=\"2:5020/52\"} 70000\n"
                    "mirstat_node_sent_bytes_total{node=\"(no address)\"} 900\n"
                    "# HELP mirstat_node_received_bytes_total Bytes received from the node.\n"
                    "# TYPE mirstat_node_received_bytes_total counter\n"
                    "mirstat_node_received_bytes_total{node=\"2:5020/52\"} 50000\n"
                    "mirstat_node_received_bytes_total{node=\"(no address)\"} 0\n" +
                    totals("29", "45977", "70900", "50000", "7", "2", "1798329600"),
                "");
  // Every key, the 8-bit name and the one that looks like the format.
  const Outcome all =
      metricsRun("metrics -f prometheus --top=0 \"$FIX/metrics.log\" | sed -n '/_messages_total{/p'");
  expectOutcome(all, 0,
                "mirstat_area_messages_total{area=\"RU.COOKING\"} 13\n"
                "mirstat_area_messages_total{area=\"QUOTE\\\"D\"} 3\n"
                "mirstat_area_messages_total{area=\"BACK\\\\\\\\SLASH\"} 2\n"
                "mirstat_area_messages_total{area=\"{BRACE}=1,X\"} 1\n"
                "mirstat_area_messages_total{area=\"# HELP X{A=\\\"B\\\"} 1\"} 1\n"
                "mirstat_area_messages_total{area=\"KOI8.\\\\xF0\\\\xD2\\\\xC9\\\\xD7\\\\xC5\\\\xD4\"} 4\n"
                "mirstat_area_messages_total{area=\"FIDO.SYSOP\"} 5\n",
                "");
}

// From the history the counters are its totals over all its days: a
// night that adds a day (and a last line without its LF) gives what the
// whole log gives, and so does a run that only reads the history.
TEST(Metrics, FromTheHistoryTheCountersGrowByWhatWasAdded) {
  const Outcome run = metricsRun(
      "head -n 9 \"$FIX/metrics.log\" >night.log"
      " && metrics -f prometheus -n 2 --db=h.db night.log"
      " && head -c -1 \"$FIX/metrics.log\" >night.log"
      " && metrics -f prometheus -n 2 --db=h.db night.log >second"
      " && metrics --db=h.db -n 2 -f prometheus >third"
      " && metrics -f prometheus -n 2 night.log >logs"
      " && cmp second logs && cmp third logs && echo same");
  expectOutcome(run, 0,
                kHeading +
                    "mirstat_area_messages_total{area=\"RU.COOKING\"} 12\n"
                    "mirstat_area_messages_total{area=\"QUOTE\\\"D\"} 3\n"
                    "# HELP mirstat_area_bytes_total Bytes of echo mail tossed into the area.\n"
                    "# TYPE mirstat_area_bytes_total counter\n"
                    "mirstat_area_bytes_total{area=\"RU.COOKING\"} 34567\n"
                    "mirstat_area_bytes_total{area=\"QUOTE\\\"D\"} 3000\n"
                    "# HELP mirstat_node_sent_bytes_total Bytes sent to the node.\n"
                    "# TYPE mirstat_node_sent_bytes_total counter\n"
                    "mirstat_node_sent_bytes_total{node=\"2:5020/52\"} 70000\n"
                    "# HELP mirstat_node_received_bytes_total Bytes received from the node.\n"
                    "# TYPE mirstat_node_received_bytes_total counter\n"
                    "mirstat_node_received_bytes_total{node=\"2:5020/52\"} 50000\n" +
                    totals("23", "44767", "70000", "50000", "6", "1", "1798243200") + "same\n",
                "");
}

}  // namespace
