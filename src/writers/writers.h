// mirstat-export's writers, which lay out a report model (model.h): CSV
// and JSON for scripts (here), the page with its charts (html.h), the text
// report for a terminal or a mail (text.h), and the metrics for Prometheus
// (prometheus.h), which rank the whole on their own.
#ifndef MIRSTAT_WRITERS_WRITERS_H_
#define MIRSTAT_WRITERS_WRITERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "model/model.h"
#include "scan/scan.h"
#include "tables/tables.h"

namespace mirstat {

// CSV (RFC 4180, LF record ends): the header row "area,size,msgs" or
// "address,sent,received", then the rows that the report shows, in its
// order. A field holding a comma, a double quote, CR or LF is quoted, with
// its quotes doubled; every other byte is written as it came from the log.
void writeEchoesCsv(EchoTable& echoes, OutStream& out);
void writeNodesCsv(NodeTable& nodes, OutStream& out);

// The same for a report of kind kRows: without periods, the whole's rows
// under the same header; with them, a first column "period" (empty for
// "undated") and each period's rows in turn. Periods without rows have
// none. A report that is the tables as they stand is written as above.
// With the report's nodelists the node table has the columns
// name,sysop,location,status after these, with its echo lists the echo
// table the column title (a list's text quoted also for ';' and control
// bytes).
void writeEchoesCsv(Report& report, OutStream& out);
void writeNodesCsv(Report& report, OutStream& out);

// One compact JSON object and a LF:
//   {"echoes":[{"area":..,"size":..,"msgs":..},..],
//    "nodes":[{"address":..,"sent":..,"received":..},..],
//    "totals":{"echoes":{"size":..,"msgs":..},"nodes":{"sent":..,"received":..}},
//    "logs":[PATH,..],"lines":N,"recorded":M}
// Texts are bytes without a character set: each byte stands for the code
// point of its value, so names come back byte for byte (see jsonString).
void writeJson(EchoTable& echoes, NodeTable& nodes, const std::vector<std::string>& logs,
               const ScanCounts& counts, OutStream& out);

// The same object for a report of kind kData, with "others" after each "totals" when
// rows were cut (--top) and, with periods, "by" and "periods" before "logs":
//   ..,"totals":{..},"others":{"echoes":{"rows":K,"size":..,"msgs":..},
//                              "nodes":{"rows":K,"sent":..,"received":..}},
//   "by":"day","periods":[{"period":"2026-12-22","echoes":[..],"nodes":[..],
//                          "totals":{..},"others":{..}},..],"logs":..
// "period" is null for "undated"; "logs" are the source's, as given.
// When logs were recorded into a history, "recounted_bytes":B follows
// "recorded" (ReportSource). With the report's nodelists each node row
// ends in ,"name":..,"sysop":..,"location":..,"status":".." (the texts null
// where unlisted) and, for a point, ,"point":true; with its echo lists each
// area row in ,"title":.. (null where unnamed). Periods are pulled and
// written one at a time.
void writeJson(Report& report, OutStream& out);

// `bytes` as a JSON string: "\"" and "\\" escaped, 0x08, 0x09, 0x0A, 0x0C
// and 0x0D as \b \t \n \f \r, the other bytes below 0x20 and all from 0x7F
// as \u00xx, everything else as it is.
void appendJsonString(std::string& text, std::string_view bytes);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_WRITERS_H_
