#include "model/model.h"

#include <algorithm>
#include <utility>

namespace mirstat {

namespace {

bool byLog(const Selection& selection) { return selection.by == PeriodKind::kLog; }

// The traffic that the days are read from: each log with --by=log (their
// stamped sums are not merged into the whole), else the whole.
std::vector<DailyTraffic*> dayedTraffic(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                                        const Selection& selection) {
  return byLog(selection) ? logs : std::vector<DailyTraffic*>{&whole};
}

// The span that a report says it covers: the dated traffic's, which the
// text's reaches out to the ends of the range.
Headline coveredSpan(ReportKind kind, const DaySpan& span, const Selection& selection) {
  Headline headline;
  headline.dated = span.dated;
  headline.first = span.first;
  headline.last = span.last;
  if (kind != ReportKind::kText) return headline;
  if (selection.hasSince && selection.hasUntil) headline.dated = true;
  if (headline.dated && selection.hasSince) headline.first = selection.since;
  if (headline.dated && selection.hasUntil) headline.last = selection.until;
  return headline;
}

// The periods of a report for people, in `report->by` and `asked`, from
// what --by asked in `selection`.
void choosePeriods(Selection selection, Report* report) {
  if (report->kind == ReportKind::kText) {
    const Headline& span = report->headline;
    if (selection.by == PeriodKind::kNone) selection.by = defaultPeriods(span.dated, span.first, span.last);
    // Days when nothing is dated, so that undated traffic still has its row.
    if (selection.by == PeriodKind::kNone) selection.by = PeriodKind::kDay;
    report->asked = report->by = selection.by;
    report->by = fitHours(report->span, selection);
    if (!byLog(selection) && span.dated) report->by = fitPeriods(report->by, span.first, span.last);
    return;
  }
  const DaySpan& span = report->span;
  if (selection.by == PeriodKind::kNone) selection.by = defaultPeriods(span.dated, span.first, span.last);
  report->asked = selection.by;
  report->askedPeriods = countDatedPeriods(span, selection);
  selection.by = fitHours(span, selection);
  report->by = pagePeriods(span, selection);
}

// Builds the whole under --top `top` where the kind shows it, and the
// periods with `periodTop`.
void buildTables(Report* report, size_t top, size_t periodTop) {
  report->plan.selection.top = top;
  if (report->kind != ReportKind::kRows || report->by == PeriodKind::kNone) {
    buildWhole(report->plan, &report->whole);
  }
  report->plan.selection.top = periodTop;
  report->datedPeriods = report->by == PeriodKind::kNone  ? 0
                         : report->by == PeriodKind::kLog ? periodCount(report->plan)
                                                          : report->plan.datedPeriods;
}

void rankWhole(Report* report) {
  sortLargestFirst(report->whole.echoes);
  sortLargestFirst(report->whole.nodes);
}

// "What changed": the last dated period with traffic against the one
// before it, both with every row.
void compareLast(Report* report, const ChangeDays& days) {
  // 23 against 22 o'clock of every day together says nothing.
  if (report->by == PeriodKind::kHourOfDay) {
    report->changes = Changes();
    report->changes.outcome = ChangesOutcome::kNotInTime;
    return;
  }
  PeriodTables lastRoom, beforeRoom;
  const PeriodTables* last = nullptr;
  const PeriodTables* before = nullptr;
  size_t index = report->datedPeriods;
  while (index-- > 0) {
    const PeriodTables& period = pullPeriod(*report, index, &lastRoom);
    if (!hasTraffic(period)) continue;
    last = &period;
    if (index > 0) before = &pullPeriod(*report, index - 1, &beforeRoom);
    break;
  }
  report->changes = compareLastPeriods(report->datedPeriods, before, last, days);
}

void fillHeadline(Report* report) {
  Headline& headline = report->headline;
  const PeriodTables& whole = report->whole;
  headline.echoes = whole.echoTotals;
  headline.nodes = whole.nodeTotals;
  headline.areaCount = whole.echoes.size() + whole.echoOthers.rows;
  headline.nodeCount = whole.nodes.size() + whole.nodeOthers.rows;
  headline.quietCount = report->changes.echoes.quiet.size() + report->changes.nodes.quiet.size();
}

// Without --by, a range or --top, a report for scripts is the tables as they
// stand: nothing is planned, and the writers walk them in place.
void buildData(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
               const std::vector<std::string>& names, const Selection& selection, Report* report) {
  report->by = report->asked = selection.by;
  report->top = selection.top;
  report->asTables = selection.by == PeriodKind::kNone && !hasRange(selection) && selection.top == 0;
  if (report->asTables) return;
  planSelection(whole, logs, names, selection, &report->plan);
  buildTables(report, selection.top, selection.top);
}

}  // namespace

void buildReport(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                 const std::vector<std::string>& names, const Selection& selection, ReportKind kind,
                 ReportSource source, Report* report) {
  *report = Report();
  report->kind = kind;
  report->source = std::move(source);
  report->traffic = &whole;
  if (kind == ReportKind::kData || kind == ReportKind::kRows) {
    buildData(whole, logs, names, selection, report);
    return;
  }
  const std::vector<DailyTraffic*> dayed = dayedTraffic(whole, logs, selection);
  for (const DailyTraffic* traffic : dayed) widenDaySpan(*traffic, selection, &report->span);
  if (kind == ReportKind::kText && !report->source.database.empty()) {
    widenDaySpan(whole, Selection(), &report->held);
  }
  report->headline = coveredSpan(kind, report->span, selection);
  choosePeriods(selection, report);
  // The history keeps no hours: from logs alone.
  if (report->source.database.empty()) {
    report->hasHours = true;
    for (const DailyTraffic* traffic : dayed) addDayHours(report->hours, hoursOfDay(*traffic, selection));
  }
  const bool text = kind == ReportKind::kText;
  report->top = selection.top != 0 ? selection.top : text ? kTextTop : kPageTop;

  Selection periods = selection;
  periods.by = report->by;
  periods.top = 0;
  planSelection(whole, logs, names, periods, &report->plan);
  buildTables(report, text ? report->top : 0, 0);
  if (!text) rankWhole(report);

  ChangeDays days;
  if (byLog(selection)) {
    days.logs = logs;
  } else {
    days.whole = &whole;
  }
  days.range = periods;
  days.dated = report->span.dated;
  days.newest = report->span.last;
  compareLast(report, days);
  fillHeadline(report);
}

void pageOfPeriods(const SelectedTraffic& traffic, PeriodKind by, size_t top, const DaySpan& span,
                   ReportSource source, Report* report) {
  *report = Report();
  report->kind = ReportKind::kPage;
  report->source = std::move(source);
  report->span = span;
  report->headline = coveredSpan(ReportKind::kPage, span, Selection());
  report->by = report->asked = by;
  report->top = top;
  report->cut = &traffic.periods;
  report->whole = traffic.whole;
  rankWhole(report);
  if (by != PeriodKind::kNone) {
    for (const PeriodTables& period : traffic.periods) report->datedPeriods += period.undated ? 0 : 1;
  }
  compareLast(report, ChangeDays());
  fillHeadline(report);
}

size_t periodCount(const Report& report) {
  if (report.cut != nullptr) return report.by == PeriodKind::kNone ? 0 : report.cut->size();
  if (report.asTables) return 0;
  return periodCount(report.plan);
}

const PeriodTables& pullPeriod(Report& report, size_t index, PeriodTables* room) {
  if (report.cut != nullptr) return (*report.cut)[index];
  buildPeriod(report.plan, index, room);
  return *room;
}

}  // namespace mirstat
