// The report: traffic per echo area, then traffic per node, each with a
// heading, a rule, one row per record in table order, a rule and a totals
// line. Numbers end in columns 45 and 65 and are grouped by groupDigits.
#ifndef MIRSTAT_REPORT_REPORT_H_
#define MIRSTAT_REPORT_REPORT_H_

#include <cstdint>

#include "base/output.h"
#include "base/digits.h"
#include "tables/tables.h"

namespace mirstat {

// The totals under each table: the wrapped sums of the rows shown.
struct EchoTotals {
  int64_t size = 0;
  int64_t msgs = 0;
};
struct NodeTotals {
  int64_t sent = 0;
  int64_t received = 0;
};

// Visits the areas that get a row, in table order: every area whose message
// count is not 0 (a negative one included). Returns their totals.
template <typename Visit>
EchoTotals walkShownEchoes(EchoTable& echoes, Visit visit) {
  EchoTotals totals;
  walk(echoes, [&](const EchoStat& area) {
    if (area.msgs == 0) return;
    totals.size = wrappingAdd(totals.size, area.size);
    totals.msgs = wrappingAdd(totals.msgs, area.msgs);
    visit(area);
  });
  return totals;
}

// Visits every node, in table order, and returns their totals.
template <typename Visit>
NodeTotals walkShownNodes(NodeTable& nodes, Visit visit) {
  NodeTotals totals;
  walk(nodes, [&](const NodeStat& node) {
    totals.sent = wrappingAdd(totals.sent, node.sent);
    totals.received = wrappingAdd(totals.received, node.received);
    visit(node);
  });
  return totals;
}

// Writes the whole report to `out`, flushing after every row and totals
// line. Areas whose message count is 0 get no row; every node gets one. The
// tables are only walked, which moves their cursors.
void writeReport(EchoTable& echoes, NodeTable& nodes, OutStream& out);

}  // namespace mirstat

#endif  // MIRSTAT_REPORT_REPORT_H_
