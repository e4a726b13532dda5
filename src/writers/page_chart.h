// The page's stacked bar charts, drawn as inline SVG: a bar per dated
// period, a segment per key of the largest over the whole span, the rest
// as "others".
#ifndef MIRSTAT_WRITERS_PAGE_CHART_H_
#define MIRSTAT_WRITERS_PAGE_CHART_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/output.h"
#include "days/periods.h"
#include "writers/page_parts.h"

namespace mirstat {

struct Segment {
  size_t rank;  // kOthers for the rest
  int64_t value;
  int64_t first;
  int64_t second;
  std::string_view text;
};
inline constexpr size_t kOthers = SIZE_MAX;

// One chart as the periods go by: the keys it shows, a bar per dated
// period and the sum of the undated traffic, which has no bar.
struct Chart {
  const TableKind* kind = nullptr;
  const NameShowing* names = nullptr;
  std::vector<Key> ranked;  // the whole's keys, largest first
  size_t shownKeys = 0;
  std::unordered_map<std::string_view, size_t> rankOf;
  struct Bar {
    std::string period;
    std::vector<Segment> segments;  // bottom up: the top keys by rank, then the others
    // A running last period: what it comes to at the same pace, drawn
    // apart above its segments where it is higher.
    bool estimated = false;
    int64_t estimate = 0;
  };
  std::vector<Bar> bars;
  double highest = 0;
  bool othersDrawn = false;
  bool undated = false;  // the undated period holds rows of this table
  int64_t undatedValue = 0;
};

// A chart of the `top` first keys of `whole` (0: all of them, at most
// the looks there are), whose rows are ranked largest first, its names
// shown as `names` say; `kind`, `names` and `whole`'s records must outlive
// it.
void startChart(Chart* chart, const TableKind& kind, const PeriodTables& whole, size_t top,
                const NameShowing& names);

// The next period's bar, or the undated period's sum.
void addBar(Chart* chart, const PeriodTables& period);

// The chart with its legend and what it leaves out, its bars named as
// periods of `by`.
void putChart(OutStream& out, const Chart& chart, PeriodKind by, std::string_view caption,
              std::string_view axisTitle);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_PAGE_CHART_H_
