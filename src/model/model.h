// mirstat-export's report model: everything that a report shows, chosen
// once from the traffic and the options, for a writer to lay out. The model
// picks the periods (those of --by, or a report's own when --by names none
// or they would be too many), ranks the keys for --top and sums the others,
// sets the last period with traffic against the one before, and finds the
// newest day; the writers choose none of it. Its periods are built one at a
// time, as a writer pulls them, so that memory holds one period's rows and
// not every period's.
#ifndef MIRSTAT_MODEL_MODEL_H_
#define MIRSTAT_MODEL_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/charset.h"
#include "days/changes.h"
#include "days/dates.h"
#include "days/periods.h"
#include "lists/found.h"
#include "lists/lists.h"
#include "scan/scan.h"
#include "tables/shown.h"

namespace mirstat {

// Whom a report is for; each takes its periods and --top in its own way.
enum class ReportKind {
  // JSON, for scripts: the periods of --by alone; --top cuts the whole and
  // each period.
  kData,
  // CSV: as kData, but one table of rows: the whole's without periods, each
  // period's with them (the whole is then not built).
  kRows,
  // The text report: when --by names none, days or weeks over the span
  // (days when nothing is dated); longer ones past kMostPeriods (fitPeriods),
  // over the span out to the range's ends; --top (kTextTop when 0) ranks
  // and cuts the whole, and cuts each list of what changed: its --top
  // largest rises and --top largest falls, its --top first silent keys.
  kText,
  // The page: when --by names none, days or weeks over the span (none when
  // nothing is dated); longer ones past kMostPeriods (pagePeriods); the
  // whole ranked largest first and never cut, --top (kPageTop when 0) the
  // keys that the charts show apart.
  kPage,
  // The metrics, counters that only grow: the whole alone, over everything
  // read, ranked as the page ranks it and cut to --top (kMetricsTop when 0;
  // SIZE_MAX keeps every key), its totals over every recorded line, undated
  // ones included; the keys counted (the headline) and the newest dated day.
  kMetrics,
};

// The periods that a report for people takes when --by is not given: by
// day over a span of up to kMostDaysByDay days, by week past that, none
// without dates.
inline constexpr Day kMostDaysByDay = 62;
PeriodKind defaultPeriods(bool dated, Day first, Day last);

// The longest list of periods that a report for people shows. The text
// takes, in place of `by` from `low` to `high`, the shortest kind from `by`
// on (day, week, month, year, decade, century, millennium) that has no more
// than kMostPeriods periods there, as the page does.
inline constexpr size_t kMostPeriods = 400;
PeriodKind fitPeriods(PeriodKind by, Day low, Day high);

// The page's: the dated periods of `selection` over `span`, or when they
// would be more than kMostPeriods, the shortest longer kind (week, month,
// year, decade, century, millennium) that has no more.
PeriodKind pagePeriods(const DaySpan& span, Selection selection);

// Hours fit as days do: --by=hour over more than kMostPeriods hours of
// `span` takes days; any other kind is kept.
PeriodKind fitHours(const DaySpan& span, const Selection& selection);

// How many keys the text's top tables and the page's charts show when
// --top is not given.
inline constexpr size_t kTextTop = 10;
inline constexpr size_t kPageTop = 10;

// How many keys the metrics show when --top is not given: each key is a
// series of its own, which Prometheus keeps for weeks.
inline constexpr size_t kMetricsTop = 10;

// What a report says it was read from.
struct ReportSource {
  std::vector<std::string> logs;       // the logs given, in order
  std::vector<std::string> logsAdded;  // with a history: those that added to it, in order
  std::string database;                // the history's file, when read from one
  bool hasCounts = true;               // lines and recorded are known (logs only)
  ScanCounts counts;
  // Logs recorded into a history: the bytes taken whole where they part from
  // bytes counted before, the most that the run may have counted twice.
  uint64_t recountedBytes = 0;
  // A history whose days before `hoursFrom` were counted without hours.
  bool hoursPartly = false;
  Day hoursFrom = 0;
};

// The figures of the text's first line, which a mail's subject takes.
struct Headline {
  bool dated = false;  // the span: the dated traffic's, out to the range's ends
  Day first = 0, last = 0;
  EchoTotals echoes;
  NodeTotals nodes;
  uint64_t areaCount = 0, nodeCount = 0, quietCount = 0;
};

// Traffic summed by network from the node rows' addresses (a point's under
// its boss node's net), or by the region that the nodelists give.
struct NetworkRow {
  std::string name;  // "2", "2:5020"; a region "2:50", "2 (no region)", "unlisted"
  int64_t sent = 0;  // wrapping sums
  int64_t received = 0;
  uint64_t nodes = 0;  // node rows
};

struct Networks {
  std::vector<NetworkRow> zones;  // in zone order
  // The report's top nets by sent plus received, ties in address order,
  // and what the rest of them hold (`otherNets` of them).
  std::vector<NetworkRow> nets;
  uint64_t otherNets = 0;
  NetworkRow others;
  // With a nodelist: in zone, then region order; the listed nodes before
  // their zone's first Region line as "Z (no region)", the unlisted ones
  // last.
  bool regionsKnown = false;
  std::vector<NetworkRow> regions;
};

// What the lists reveal: the keys with traffic on the span's newest day
// that they do not know (lists/found.h), with a list given and dated
// traffic.
struct Revealed {
  bool dated = false;
  Day day = 0;
  FoundKeys keys;
};

// What the nodelists say of a node row's address: the entry of its node (a
// point's: its boss node's), null where no list holds it.
struct NodeListing {
  const NodeEntry* entry = nullptr;
  bool point = false;  // the address names a point
};

// Everything a report shows. Writers read it and pull its periods; they
// change nothing in it.
struct Report {
  ReportKind kind = ReportKind::kData;
  ReportSource source;
  // For scripts, without --by, a range or --top: the whole is the tables as
  // they stand, which a writer walks in place; `whole` and the plan are empty.
  bool asTables = false;
  // The days of the traffic within the range (kText, kPage), and those that
  // the history holds, range aside (kText with a database).
  DaySpan span;
  DaySpan held;
  // The periods' kind (kNone: no periods); what --by or the default asked,
  // where longer ones took its place, and how many periods that would have
  // been (kPage).
  PeriodKind by = PeriodKind::kNone;
  PeriodKind asked = PeriodKind::kNone;
  size_t askedPeriods = 0;
  size_t top = 0;           // see ReportKind; 0 for scripts: nothing cut
  size_t datedPeriods = 0;  // the periods that "what changed" looks at: all but "undated"
  PeriodTables whole;       // its rows as the kind has them
  Changes changes;          // kText, kPage
  Headline headline;        // kText, kPage; kMetrics: its totals and counts alone
  // kMetrics: the newest day of a dated recorded line, when `newestDated`.
  bool newestDated = false;
  Day newest = 0;
  DailyTraffic* traffic = nullptr;
  // Where the periods come from: the plan, or in a model of traffic
  // already cut into periods (pageOfPeriods), that list.
  PeriodPlan plan;
  const std::vector<PeriodTables>* cut = nullptr;
  // kText and kPage: all keys' traffic in each hour of the day over the
  // range; from a history whose days before source.hoursFrom have no
  // hours, over the days from then on (`hoursLater`, or none at all where
  // the span ends before it: `hasHours` false).
  bool hasHours = false;
  bool hoursLater = false;
  DayHours hours;
  // Whether kText and kPage show the hours of the day as a section of
  // their own: not where the periods are those hours already.
  bool hoursSection = true;
  // The lists given (--nodelist, --echolist), or null: then no row shows
  // what they say. Node rows show it with a nodelist, area rows with an
  // echo list.
  const Lists* lists = nullptr;
  Networks networks;  // kText, kPage
  Revealed revealed;  // kText, kPage
  // How names are shown (kText, kPage): the page, which is UTF-8, shows a
  // name that is valid UTF-8 as text; the caller gives --charset's
  // conversion, which must outlive the report, as `names.charset`.
  NameShowing names;
};

// Whether rows show what a nodelist says of nodes, an echo list of areas.
bool showsNodeNames(const Report& report);
bool showsAreaTitles(const Report& report);

// What the lists say of the node `address` and the area `area`: the title
// is null where no echo list names it.
NodeListing nodeListing(const Report& report, std::string_view address);
const std::string* areaTitle(const Report& report, std::string_view area);

// A listing's status: "zone", "region", "host", "hub", "pvt", "hold",
// "down", "listed" (a node of no keyword), or "unlisted".
const char* listingStatus(const NodeListing& listing);

// The report of `whole`, or with --by=log of each of `logs` (named by
// `names`, merged into `whole`), under `selection`, for `kind`. The stamped
// sums must hold every recorded line's day where the selection or the kind
// reads days (all but those for scripts without --by or a range, and the
// metrics, which read only the newest day: newestDay). The report points
// into the traffic and `lists` (which may be null), which must outlive it;
// building it drops the stamped sums' index (PeriodPlan).
void buildReport(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                 const std::vector<std::string>& names, const Selection& selection, ReportKind kind,
                 ReportSource source, const Lists* lists, Report* report);

// A page's model of traffic already cut into periods of kind `by` (its
// periods in time order, nothing cut; no traffic per day, so no period is
// taken as incomplete), over `span`; `traffic` must outlive it.
void pageOfPeriods(const SelectedTraffic& traffic, PeriodKind by, size_t top, const DaySpan& span,
                   ReportSource source, Report* report);

// The report's periods, in time order, "undated" last.
size_t periodCount(const Report& report);

// Period `index`: built into `*room`, or the one already cut. Each period's
// rows are as the kind has them: cut by --top for scripts, whole otherwise.
// What it returns holds until the next pull into the same room.
const PeriodTables& pullPeriod(Report& report, size_t index, PeriodTables* room);

}  // namespace mirstat

#endif  // MIRSTAT_MODEL_MODEL_H_
