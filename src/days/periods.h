// mirstat-export's periods: the traffic of the logs kept per day, and the
// tables that it gives per day, ISO week, month or log, within a range of
// dates, cut to the largest rows.
#ifndef MIRSTAT_DAYS_PERIODS_H_
#define MIRSTAT_DAYS_PERIODS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "days/dates.h"
#include "scan/scan.h"
#include "tables/shown.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace mirstat {

// A line's stamp in the stamped sums, in time order: 32 slots per day,
// the hours 0 to 23, then kTimelessSlot (the date reads, the time does not)
// and kDaySlot (stamped by day alone). Stamps are only made for the days of
// the years 1 to 9999; dayOfStamp gives the day of either kind.
constexpr uint32_t kUndatedStamp = 0;  // a line with no readable date
constexpr uint32_t kTimelessSlot = 24;
constexpr uint32_t kDaySlot = 25;
uint32_t stampOfDay(Day day);                 // never 0
uint32_t stampInDay(Day day, uint32_t slot);  // slot 0-25; never 0
Day dayOfStamp(uint32_t stamp);               // stamp != 0
uint32_t slotOfStamp(uint32_t stamp);         // stamp != 0

// What the logs (or the history) hold, kept per day. The whole tables hold
// every recorded line (their order among equal keys is first-met order);
// the stamped sums hold the same traffic per day stamp (kUndatedStamp for
// lines without a readable date).
struct DailyTraffic {
  EchoTable echoes;
  NodeTable nodes;
  EchoStamps echoDays;
  NodeStamps nodeDays;
  // Per stamp, the latest time of its lines whose time reads, where the
  // scan was asked to keep it (Stamping::newest): for the estimate.
  NewestTimes newest;
  // Per stamp, all keys' traffic by the hour of the day of its lines whose
  // time reads, where the scan was asked (Stamping::hours).
  HourTotals hours;
  // Where only the newest day was asked, without the stamped sums
  // (newestDayStamping, or a history's newest day): its stamp, or
  // kUndatedStamp. Not merged by mergeTables, as the stamped sums.
  uint32_t newestStamp = kUndatedStamp;
};

// The scan's stamping that files each recorded line of `traffic` under the
// day that `format` reads from its leading field, and whose lines' bodies
// start where `format` says (leadingFieldWidth). `format` and `traffic`
// must outlive the scan.
Stamping dayStamping(const DateFormat& format, DailyTraffic& traffic);

// dayStamping that keeps no stamped sums, only `traffic.newestStamp`: the
// newest day of a recorded line, at next to the plain scan's cost.
Stamping newestDayStamping(const DateFormat& format, DailyTraffic& traffic);

// The newest day of `traffic`'s recorded lines, from its stamped sums and
// its newestStamp; false when none is dated.
bool newestDay(const DailyTraffic& traffic, Day* day);

// The stamp function of dayStamping: `context` is the DateFormat.
uint32_t stampLeadingField(const void* context, std::string_view leadingField);

// dayStamping, but by the hour: a line whose date reads gets the stamp of
// its hour, or of kTimelessSlot when its time does not read. A line's time
// is the HH:MM:SS after its date and one blank, in every date form.
Stamping hourStamping(const DateFormat& format, DailyTraffic& traffic);
uint32_t stampLeadingFieldHour(const void* context, std::string_view leadingField);

// For the hours of the day alone, over every day (--by=hour-of-day without
// a range, as data): a line whose date and time read is stamped with its
// hour on day 0, whatever its date, any other line as undated; so that a
// key has 24 entries at most. Only kHourOfDay reads these stamps.
Stamping hourOfDayStamping(const DateFormat& format, DailyTraffic& traffic);

// Adds the tables of `part` to those of `whole`, key by key in table
// order: so the whole tables of several logs merged in the order of the logs
// are those that one scan of all of them would leave. The stamped sums are
// not merged.
void mergeTables(DailyTraffic& whole, DailyTraffic& part);

struct EchoRow {
  std::string_view area;
  int64_t size = 0;
  int64_t msgs = 0;
};
struct NodeRow {
  std::string_view address;
  int64_t sent = 0;
  int64_t received = 0;
};
struct EchoOthers {
  uint64_t rows = 0;
  int64_t size = 0;
  int64_t msgs = 0;
};
struct NodeOthers {
  uint64_t rows = 0;
  int64_t sent = 0;
  int64_t received = 0;
};

// One period's tables (or the whole's), as the writers print them. The
// rows' texts are views into the records of the traffic they came from.
struct PeriodTables {
  std::string name;  // "2026-12-22", "2026-W53", "2026-12", a log path; empty when undated or the whole
  bool undated = false;
  Day first = 0, last = 0;      // its first and last day (dated periods only)
  std::vector<EchoRow> echoes;  // the rows shown: report order, or top order with --top
  std::vector<NodeRow> nodes;
  EchoTotals echoTotals;  // over every row, cut ones included
  NodeTotals nodeTotals;
  EchoOthers echoOthers;  // what --top cut
  NodeOthers nodeOthers;
  // Where this is the last period of a report by hour, day, week or month
  // and the newest dated line of the selection whose time reads lies in it,
  // more than one second before its end (and before the end of --until),
  // with no line of the data after its end: what its totals come to at the
  // same pace, as estimateTotal gives them, where each fits. Never part of
  // a sum.
  bool estimated = false;
  EchoTotals echoEstimate;
  NodeTotals nodeEstimate;
};

// `total` times `length` divided by `elapsed` (> 0), computed exactly and
// rounded to the nearest whole number, halves up; false where that lies
// outside int64_t's range, which no estimate then shows.
bool estimateTotal(int64_t total, int64_t length, int64_t elapsed, int64_t* estimate);

struct Selection {
  PeriodKind by = PeriodKind::kNone;
  bool hasSince = false, hasUntil = false;
  Day since = 0, until = 0;
  // The range's first hour of `since` and last of `until`: a range of days
  // has 0 and 23. Another hour leaves out the lines of that day whose time
  // does not read, and needs the stamps of hourStamping.
  int sinceHour = 0, untilHour = 23;
  size_t top = 0;  // 0: nothing cut
};

inline bool hasRange(const Selection& selection) { return selection.hasSince || selection.hasUntil; }

// Whether the range starts or ends inside a day.
inline bool hasHourRange(const Selection& selection) {
  return (selection.hasSince && selection.sinceHour != 0) ||
         (selection.hasUntil && selection.untilHour != 23);
}

// Whether the traffic must be stamped by hourStamping for `selection`.
inline bool needsHours(const Selection& selection) {
  return isHourKind(selection.by) || hasHourRange(selection);
}

// The hours since 1970-01-01T00 of an hour of `day`.
inline int64_t hourNumber(Day day, int hour) { return int64_t{day} * 24 + hour; }

// "2026-12-20T14".
std::string hourName(Day day, int hour);

// The days that the stamped sums hold within a selection's range.
struct DaySpan {
  bool dated = false;  // some traffic of the range has a date: then the first and last
  Day first = 0, last = 0;
  bool undated = false;  // some has none (only without a range)
  // Of hour stamps: the first and last hour (hourNumber) of a line whose
  // time reads, and whether some line's time does not.
  bool timed = false;
  int64_t firstHour = 0, lastHour = 0;
  bool untimed = false;
};

// Widens `span` to the stamped entries of `traffic` within `selection`'s
// range.
void widenDaySpan(const DailyTraffic& traffic, const Selection& selection, DaySpan* span);

// The dated periods of kind `selection.by` that a selection of traffic
// spanning `span` has: from the first period with traffic (or that of
// --since) to the last (or that of --until), those between included.
size_t countDatedPeriods(const DaySpan& span, const Selection& selection);

struct SelectedTraffic {
  PeriodTables whole;
  std::vector<PeriodTables> periods;  // time order, gaps inside the span as empty periods, undated last
};

// The selection of `traffic`: with --by=day, week or month its periods, in
// time order from the first period that holds a recorded line (or that of
// --since) to the last (or that of --until), those without traffic in
// between included, then "undated" when lines without a date were recorded
// and no range was given. With a range, only the stamped traffic of the days
// in it counts, in the whole and in each period; without one, the whole is
// `traffic`'s tables as they stand. In the whole, an area gets a row where
// its messages are not 0, a node wherever it has a recorded line; in a
// period, a key gets a row where it has one in the whole and a recorded
// line in the period, whatever its amounts there, so that the periods add
// up to the whole. Selecting drops the
// stamped sums' index (see PeriodPlan), which an add after it builds again.
SelectedTraffic selectTraffic(DailyTraffic& traffic, const Selection& selection);

// --by=log: each of `logs` is a period named by its `names` entry, in that
// order, its rows by the rule of periods; `whole` holds their tables merged
// in order (mergeTables). The logs need stamped sums only for a range.
SelectedTraffic selectLogTraffic(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                                 const std::vector<std::string>& names, const Selection& selection);

// What selectTraffic works from, for the report model, which builds one
// period at a time, so that memory holds one period's rows and not all of
// them: each period's entries of the stamped sums, in place of the sums' own index,
// which is dropped to make room.
// Its size follows the stamped entries and the keys, never the span: a
// span of ten thousand years by day costs no more than one of a week.
struct PeriodPlan {
  Selection selection;
  DailyTraffic* whole = nullptr;
  std::vector<DailyTraffic*> logs;  // --by=log
  std::vector<std::string> names;
  // Dated kinds: the dated periods from `spanFirst` on (kHour: from the
  // hour `spanFirstHour`), then "undated" when `undated` is set.
  Day spanFirst = 0;
  int64_t spanFirstHour = 0;
  // The newest dated line of the range whose time reads, in seconds since
  // 1970-01-01T00:00:00 of the log's clock, when `hasNewest`; and the
  // newest of all the data, in the range or not, which tells whether the
  // log went on past a period.
  bool hasNewest = false;
  int64_t newest = 0;
  int64_t newestOfAll = 0;
  size_t datedPeriods = 0;
  bool undated = false;
  // Per table: each entry of the range by its period, its record's ordinal
  // in table order and its position in the stamped sums, in the order of
  // period, then ordinal.
  struct Placed {
    uint32_t period;
    uint32_t ordinal;
    uint32_t entry;
  };
  std::vector<Placed> echoPlaced, nodePlaced;
  std::unordered_map<const EchoStat*, uint32_t> echoOrdinals;
  std::unordered_map<const NodeStat*, uint32_t> nodeOrdinals;
  // By ordinal: whether the key has a row in the whole, as a period's row
  // needs.
  std::vector<bool> echoInWhole, nodeInWhole;
};

void planPeriods(DailyTraffic& traffic, const Selection& selection, PeriodPlan* plan);
void planLogPeriods(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                    const std::vector<std::string>& names, const Selection& selection, PeriodPlan* plan);
// planLogPeriods for --by=log, planPeriods otherwise.
void planSelection(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                   const std::vector<std::string>& names, const Selection& selection, PeriodPlan* plan);
void buildWhole(PeriodPlan& plan, PeriodTables* tables);
size_t periodCount(const PeriodPlan& plan);
void buildPeriod(PeriodPlan& plan, size_t index, PeriodTables* tables);

// The traffic of all keys together in each hour of the day, 00 to 23,
// summed over the days of `selection`'s range (every day without one), of
// the lines whose time reads, from `traffic.hours`.
DayHours hoursOfDay(const DailyTraffic& traffic, const Selection& selection);

// Whether a period's tables hold a row.
inline bool hasTraffic(const PeriodTables& tables) { return !tables.echoes.empty() || !tables.nodes.empty(); }

// The first and last day of the dated traffic of `traffic`'s stamped sums
// within `selection`'s range, widening `*first` and `*last` when `*dated`
// is already set. `*dated` is left as it was when there is none.
void widenDatedSpan(const DailyTraffic& traffic, const Selection& selection, bool* dated, Day* first,
                    Day* last);

// Rows largest first, ties in the order given: areas by size, then
// messages; nodes by sent plus received, without wrapping. --top keeps the
// first of them.
void sortLargestFirst(std::vector<EchoRow>& rows);
void sortLargestFirst(std::vector<NodeRow>& rows);

// Keeps the first `top` rows of each of the tables largest first and sums
// the rest into their others; 0 keeps every row as it stands. The totals
// are those of every row, summed before.
void keepTop(size_t top, PeriodTables* tables);

}  // namespace mirstat

#endif  // MIRSTAT_DAYS_PERIODS_H_
