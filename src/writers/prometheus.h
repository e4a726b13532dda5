// mirstat-export's metrics: the traffic as counters in Prometheus' text
// exposition format 0.0.4, for node_exporter's textfile collector.
#ifndef MIRSTAT_WRITERS_PROMETHEUS_H_
#define MIRSTAT_WRITERS_PROMETHEUS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/output.h"
#include "model/model.h"

namespace mirstat {

// The metrics of a report of kind kMetrics, each as "# HELP", "# TYPE" and
// its samples, lines ending in LF, no sample with a timestamp:
//   mirstat_area_messages_total{area="RU.COOKING"} 12      counters of the top
//   mirstat_area_bytes_total, mirstat_node_sent_bytes_total{node="2:5020/52"},
//   mirstat_node_received_bytes_total
//   mirstat_messages_total, mirstat_echo_bytes_total,       counters of the
//   mirstat_sent_bytes_total, mirstat_received_bytes_total  totals
//   mirstat_areas, mirstat_nodes                            gauges: keys counted
//   mirstat_newest_day_timestamp_seconds                    00:00 UTC; only when dated
//   mirstat_last_success_timestamp_seconds                  now(), asked last
// A metric without samples is left out. `now` gives seconds since the epoch.
void writePrometheus(const Report& report, int64_t (*now)(), OutStream& out);

// A key as a label value in its quotes: the name escaped as the text
// report shows it without --charset, never cut (appendNameShown), then "\\", "\"" and LF
// escaped as the format asks. Two keys never share a value.
void appendLabelValue(std::string& text, std::string_view name);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_PROMETHEUS_H_
