// mirstat-export's morning report: the traffic as plain ASCII text for a
// terminal or the body of a mail, headline first.
//
//   2026-12-22..2026-12-28: 15 msgs (5.5 KiB) tossed, 5.0 KiB sent, ...
//
//   By day
//   ------
//   Day         Msgs     Size     Sent  Received
//   2026-12-22    12  3.4 KiB  4.0 KiB   2.0 KiB  ####################
//
// Sections have titles underlined with "-"; one with nothing to show says
// "none". Lines stay within kTextWidth bytes but where a name pushes them
// past (names are cut at kLongestShownName bytes as escaped), and so within
// mail's 998. The bytes depend on the input alone.
#ifndef MIRSTAT_WRITERS_TEXT_H_
#define MIRSTAT_WRITERS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "days/dates.h"
#include "days/periods.h"
#include "scan/scan.h"
#include "tables/shown.h"

namespace mirstat {

inline constexpr size_t kTextWidth = 78;

// How many areas and nodes the top tables show when --top is not given.
inline constexpr size_t kTextTop = 10;

// What the report says it was read from.
struct TextSource {
  std::vector<std::string> logs;  // the logs read, as given (with a history: added to it first)
  std::string database;           // the history's file, when read from one
  bool hasCounts = true;          // lines and recorded are known (logs only)
  ScanCounts counts;
};

// The first line, which a mail's subject may take as it is:
//   SPAN: N msgs (B) tossed, B sent, B received, A areas, N nodes[, Q quiet]
// SPAN is a day, FIRST..LAST, or "no dates"; ", Q quiet" only when Q > 0.
struct Headline {
  bool dated = false;
  Day first = 0, last = 0;
  EchoTotals echoes;
  NodeTotals nodes;
  uint64_t areaCount = 0, nodeCount = 0, quietCount = 0;
};
std::string textHeadline(const Headline& headline);

// The report of `whole`, or with --by=log of each of `logs` (named by
// `names`, merged into `whole`), under `selection`: its periods, or by
// day or week over the span when it asks for none, never more than
// kMostPeriods of them (periods.h); its --top (kTextTop when 0) for the top
// tables. The stamped sums must hold every recorded line's day.
void writeText(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
               const std::vector<std::string>& names, Selection selection, const TextSource& source,
               OutStream& out);

// Bytes as traffic tools print them: "1023 B", then in the largest of KiB
// to EiB in which the value is at least 1, with one decimal rounded half
// up ("1.0 KiB"; a value that rounds to 1024.0 takes the next unit);
// negatives with "-".
std::string byteUnits(int64_t bytes);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_TEXT_H_
