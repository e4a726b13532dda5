// The report: traffic per echo area, then traffic per node, each with a
// heading, a rule, one row per record in table order, a rule and a totals
// line. Numbers end in columns 45 and 65 and are grouped by groupDigits.
#ifndef MIRSTAT_REPORT_REPORT_H_
#define MIRSTAT_REPORT_REPORT_H_

#include "base/output.h"
#include "tables/tables.h"

namespace mirstat {

// Writes the whole report to `out`, flushing after every row and totals
// line. Areas whose message count is 0 get no row; every node gets one. The
// tables are only walked, which moves their cursors.
void writeReport(EchoTable& echoes, NodeTable& nodes, OutStream& out);

}  // namespace mirstat

#endif  // MIRSTAT_REPORT_REPORT_H_
