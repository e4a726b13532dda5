// Which periods a report for people takes.
#include <algorithm>
#include <iterator>

#include "model/model.h"

namespace mirstat {

PeriodKind defaultPeriods(bool dated, Day first, Day last) {
  if (!dated) return PeriodKind::kNone;
  return int64_t{last} - first < kMostDaysByDay ? PeriodKind::kDay : PeriodKind::kWeek;
}

PeriodKind fitPeriods(PeriodKind by, Day low, Day high) {
  if (high < low) return by;
  DaySpan span;
  span.dated = true;
  span.first = low;
  span.last = high;
  Selection selection;
  selection.by = by;
  return pagePeriods(span, selection);
}

PeriodKind fitHours(const DaySpan& span, const Selection& selection) {
  if (selection.by != PeriodKind::kHour || countDatedPeriods(span, selection) <= kMostPeriods) {
    return selection.by;
  }
  return PeriodKind::kDay;
}

PeriodKind pagePeriods(const DaySpan& span, Selection selection) {
  static constexpr PeriodKind kLonger[] = {PeriodKind::kDay,       PeriodKind::kWeek,   PeriodKind::kMonth,
                                           PeriodKind::kYear,      PeriodKind::kDecade, PeriodKind::kCentury,
                                           PeriodKind::kMillennium};
  if (!isDatedKind(selection.by)) return selection.by;
  const PeriodKind* kind = std::find(std::begin(kLonger), std::end(kLonger), selection.by);
  for (; kind != std::end(kLonger); ++kind) {
    selection.by = *kind;
    if (countDatedPeriods(span, selection) <= kMostPeriods) break;
  }
  return selection.by;
}

}  // namespace mirstat
