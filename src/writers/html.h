// mirstat-export's page: the traffic as one self-contained HTML5 document,
// with stacked bar charts drawn as inline SVG, what changed against the
// period before, and the whole tables. It holds no script, no event handler,
// no link and nothing from outside, so that it opens from a file or a mail.
#ifndef MIRSTAT_WRITERS_HTML_H_
#define MIRSTAT_WRITERS_HTML_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "days/changes.h"
#include "days/periods.h"
#include "scan/scan.h"

namespace mirstat {

// What the page says it was made from, in its heading and totals.
struct PageSource {
  std::vector<std::string> logs;  // the logs read, as given; empty with a database
  std::string database;           // the history's file, when read from one
  bool hasCounts = true;          // lines and recorded are known (logs only)
  ScanCounts counts;
  bool dated = false;  // some traffic carries a date: then its first and last
  Day firstDay = 0;
  Day lastDay = 0;
};

// The page's periods when --by is not given (defaultPeriods).
PeriodKind defaultPagePeriods(const PageSource& source);

// A chart has at most kMostPeriods bars: the dated periods of `selection`
// over `span`, or when they would be more, the shortest longer kind (week,
// month, year, decade, century, millennium) that has no more.
PeriodKind pagePeriods(const DaySpan& span, Selection selection);

// How many keys the charts show when --top is not given.
inline constexpr size_t kPageTop = 10;

// How the page lays out its periods.
struct PageLayout {
  PeriodKind by = PeriodKind::kNone;     // the periods' kind
  PeriodKind asked = PeriodKind::kNone;  // what --by (or its default) asked, when longer ones took its place
  size_t askedBars = 0;                  // how many bars that would have taken
  size_t top = kPageTop;                 // the keys that the charts show apart, at most 45 (0: all of them)
};

// The page of what was read: `whole`, or with --by=log each of `logs`
// (named by `names`, merged into `whole`), under `selection`, whose --top
// (kPageTop when 0) applies to the charts alone; periods by day or week
// when it asks for none (defaultPagePeriods), longer ones past kMostPeriods.
// The stamped sums must hold every recorded line's day. Periods are built
// one at a time.
void writeHtmlPage(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                   const std::vector<std::string>& names, Selection selection, PageSource source,
                   OutStream& out);

// Writes the page of traffic that is already cut into periods. `traffic`
// holds every row (nothing cut: the tables are never shortened); its
// periods, when `layout.by` is not kNone, give the charts a bar each
// (the undated one is summed under them) and the comparison of the last
// dated period with traffic against the one before, for which `days`
// gives the traffic per day where there is some (changes.h). The charts
// show the `layout.top` keys largest over the whole span as segments, the
// rest as "others".
void writeHtml(const SelectedTraffic& traffic, const PageLayout& layout, const PageSource& source,
               const ChangeDays& days, OutStream& out);

// The two escapes of log bytes, which have no character set: printable
// ASCII stands for itself (markup characters as references), every other
// byte is \xHH in upper-case hex. In element text the \xHH runs stand in a
// span of class "x"; in text that cannot hold markup (a <title>, an SVG
// <text>) they are plain.
void appendHtmlText(std::string& html, std::string_view bytes);
void appendPlainText(std::string& html, std::string_view bytes);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_HTML_H_
