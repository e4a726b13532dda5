// The check folder: mirstat-check's judgement of the traffic per day, as a
// monitoring plugin gives it, over the days' tables; it knows neither
// SQLite nor the writers. It holds
//   range.h        the Monitoring Plugins' threshold syntax (10, 10:, ~:10,
//                  @10:20) and the words for what alerts;
//   check.h        the judgement: which nodes and areas fell silent, whether
//                  yesterday's totals lie within their thresholds, whether
//                  the data reaches yesterday at all, which keys of its
//                  newest day the nodelists and echo lists do not know or
//                  list as Down or Hold, and the state;
//   unusual.h      the rule for a day unusual against the weeks before;
//   plugin_text.h  the lines that say it, in the plugins' format:
//
//   MIRSTAT CRITICAL - 1 of 11 nodes silent for 7 days or more: 2:5020/999 (9 days, last 2026-12-16) |
//   'silent_nodes'=1;;;0;11 ... CRITICAL: node 2:5020/999 silent for 9 days, last traffic 2026-12-16
#ifndef MIRSTAT_CHECK_CHECK_H_
#define MIRSTAT_CHECK_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "check/range.h"
#include "check/unusual.h"
#include "days/dates.h"
#include "days/periods.h"
#include "lists/found.h"
#include "lists/lists.h"

namespace mirstat {

// The plugin states; each is its exit status.
enum class CheckState { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// CRITICAL when the critical range alerts, else WARNING when the warning
// range does, else OK.
CheckState thresholdState(const Threshold& threshold, int64_t value);

struct CheckSettings {
  // A key is silent when its last day with a recorded line lies at least
  // warningDays (WARNING) or criticalDays (CRITICAL), and less than
  // lookbackDays, before the newest day in the data.
  int64_t warningDays = 3;
  int64_t criticalDays = 7;
  int64_t lookbackDays = 90;
  bool nodes = true;
  bool areas = false;
  std::vector<std::string> ignore;  // shell patterns (fnmatch) of keys left out
  // The data is stale, and the state UNKNOWN, when its newest day lies more
  // than staleDays before `today`; yesterday is the day before `today`.
  int64_t staleDays = 1;
  Day today = 0;
  Threshold tossed;  // yesterday's echo messages
  Threshold sent;    // yesterday's bytes sent
  Threshold received;
  // --unusual: yesterday's totals and each checked key's traffic against
  // the same weekday of the weeks before; the least amounts that count.
  bool unusual = false;
  UsualFactor usualFactor;
  int64_t usualLeastBytes = 102400;
  int64_t usualLeastMsgs = 100;
  // How the output shows names: escaped, or with --charset decoded (the
  // caller's conversion, which must outlive the check).
  NameShowing names;
};

// Whether `name` matches one of the shell patterns (fnmatch); a name that
// holds a NUL byte matches none.
bool keyIgnored(std::string_view name, const std::vector<std::string>& patterns);

// A key that fell silent.
struct SilentKey {
  bool area = false;
  std::string_view name;  // the record's key
  Day last = 0;           // its last day with a recorded line
  int64_t days = 0;       // from then to the newest day
  CheckState state = CheckState::kOk;
  const NodeEntry* listed = nullptr;  // a node's entry in the nodelists, when they hold it
};

struct Silence {
  bool dated = false;  // false: no traffic line in the data has a date
  Day newest = 0;      // the newest day of any line
  // The keys checked: those with a recorded line within the lookback,
  // less those ignored.
  uint64_t nodesChecked = 0;
  uint64_t areasChecked = 0;
  // Worst first: CRITICAL before WARNING, then the longer silence, then
  // nodes before areas, then table order.
  std::vector<SilentKey> silent;
};

// The silence of the keys in `traffic`, from its stamped sums (undated
// lines count for no day, and days after settings.today for none either). Walks the tables, which puts them
// in order; the views point into their records.
Silence findSilence(DailyTraffic& traffic, const CheckSettings& settings);

// Yesterday's totals, as the thresholds judge them: wrapping sums of the
// day's stamped sums.
struct DayTotals {
  int64_t tossedMsgs = 0;
  int64_t sent = 0;
  int64_t received = 0;
};
DayTotals totalsOfDay(const DailyTraffic& traffic, Day day);

// One of yesterday's totals and its threshold's verdict.
struct MeasuredTotal {
  std::string_view label;  // of the performance data
  std::string_view what;   // "tossed", "sent", "received"
  bool bytes = false;
  const Threshold* threshold = nullptr;
  int64_t value = 0;
  CheckState state = CheckState::kOk;
};

// A total or key judged unusual, or a total that could not be judged.
struct UnusualValue {
  bool total = false;     // one of yesterday's totals, not a key
  bool area = false;      // a key: an area, else a node
  std::string_view name;  // the key, or "tossed", "sent", "received"
  bool bytes = true;      // the value counts bytes, else messages
  int64_t value = 0;      // yesterday's
  Usual usual;
  Unusualness kind = Unusualness::kUsual;
  CheckState state = CheckState::kOk;  // CRITICAL: the day before was unusual alike
};

struct UnusualVerdict {
  bool asked = false;
  // The data reaches kUsualLeastSpan days before yesterday: days are judged.
  bool judged = false;
  Day firstDay = 0;                              // of the data
  Usual totals[3];                               // tossed, sent, received
  std::vector<UnusualValue> found;               // spikes and drops, totals first, in table order
  std::vector<std::string_view> unjudgedTotals;  // fewer than two days to compare
  uint64_t unjudgedKeys = 0;
};

// The unusual days in `traffic`, whose stamped sums hold every day of the
// weeks compared and, as each key's first entry, its first day with
// traffic (or a day before the weeks compared); undated lines and days
// after settings.today count for none.
UnusualVerdict findUnusual(DailyTraffic& traffic, const CheckSettings& settings);

// The keys with traffic on the newest day of `silence` that the lists do
// not know (lists/found.h), less those ignored; none where the data has no
// date. A kind is judged when a list of it is given, whether or not its
// silence is checked. The views point into the tables and the lists.
FoundKeys findUnlistedKeys(DailyTraffic& traffic, const CheckSettings& settings, const Lists& lists,
                           const Silence& silence);

// Everything the check found, before it is put in words.
struct CheckVerdict {
  // By UNKNOWN (stale or no dated data) over CRITICAL over WARNING over OK.
  CheckState state = CheckState::kOk;
  bool stale = false;  // the newest day lies more than staleDays before today
  // Yesterday's totals are known: the data is dated and not stale.
  bool totalsKnown() const { return silence.dated && !stale; }
  Silence silence;
  Day yesterday = 0;
  std::vector<MeasuredTotal> totals;  // tossed, sent, received
  UnusualVerdict unusual;
  FoundKeys lists;
};

// The judgement of `traffic`; the verdict points into `settings`, the
// tables and `lists`. The unusual days are found in `usualDays` where given
// (as a history loads them apart), else in `traffic`.
CheckVerdict judgeTraffic(DailyTraffic& traffic, const CheckSettings& settings, const Lists& lists,
                          DailyTraffic* usualDays = nullptr);

struct CheckOutcome {
  CheckState state = CheckState::kUnknown;
  std::string text;  // the status line with its performance data, then the long output
};

// The whole check of `traffic`: its verdict and what the plugin prints.
CheckOutcome checkTraffic(DailyTraffic& traffic, const CheckSettings& settings, const Lists& lists,
                          DailyTraffic* usualDays = nullptr);

// A run that could not check: "MIRSTAT UNKNOWN - REASON\n".
CheckOutcome unknownOutcome(std::string_view reason);

}  // namespace mirstat

#endif  // MIRSTAT_CHECK_CHECK_H_
