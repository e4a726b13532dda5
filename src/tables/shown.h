// Which rows a table shows, and their totals: an area with messages gets
// a row, every node gets one. The fixed report, the periods and every
// writer of mirstat-export follow this one rule.
#ifndef MIRSTAT_TABLES_SHOWN_H_
#define MIRSTAT_TABLES_SHOWN_H_

#include <cstdint>

#include "tables/number.h"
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

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_SHOWN_H_
