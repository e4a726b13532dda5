// mirstat-check's judgement of the traffic per day, as a monitoring plugin
// gives it: which nodes and areas fell silent, whether yesterday's totals
// lie within their thresholds, and whether the data reaches yesterday at
// all; and the lines that say so, in the Monitoring Plugins' format:
//
//   MIRSTAT CRITICAL - 1 of 11 nodes silent for 7 days or more: 2:5020/999 (9 days, last 2026-12-16) |
//   'silent_nodes'=1;;;0;11 ... CRITICAL: node 2:5020/999 silent for 9 days, last traffic 2026-12-16
#ifndef MIRSTAT_CHECK_CHECK_H_
#define MIRSTAT_CHECK_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "days/dates.h"
#include "days/periods.h"

namespace mirstat {

// The plugin states; each is its exit status.
enum class CheckState { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
std::string_view stateName(CheckState state);

// A range of the Monitoring Plugins' threshold syntax, its ends included:
//   10      alerts outside 0..10       10:     alerts below 10
//   ~:10    alerts above 10            10:20   alerts outside 10..20
//   @10:20  alerts inside 10..20
struct Range {
  bool noLow = false;   // "~": no lower end
  bool noHigh = false;  // "10:": no upper end
  int64_t low = 0;
  int64_t high = 0;
  bool inside = false;  // "@": alerts inside the range rather than outside
};

// Reads a range; the ends are whole numbers (a sign allowed) that fit in 64
// bits, the low one at most the high one. False for any other text.
bool parseRange(std::string_view text, Range* range);

bool rangeAlerts(const Range& range, int64_t value);

// The range as performance data writes it ("10", "10:", "~:10", "@10:20").
std::string rangeText(const Range& range);

// What a value that alerts is, in words: "below 10", "above 10",
// "outside 10..20", "inside 10..20", "10 or more", "10 or less".
std::string alertText(const Range& range);

// WARN[,CRIT]: a warning range, a critical one, or both; either may be left
// empty (",100") but not both.
struct Threshold {
  bool hasWarning = false;
  bool hasCritical = false;
  Range warning;
  Range critical;
};
bool parseThreshold(std::string_view text, Threshold* threshold);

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
};

// A key that fell silent.
struct SilentKey {
  bool area = false;
  std::string_view name;  // the record's key
  Day last = 0;           // its last day with a recorded line
  int64_t days = 0;       // from then to the newest day
  CheckState state = CheckState::kOk;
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
// lines count for no day). Walks the tables, which puts them in order;
// the views point into their records.
Silence findSilence(DailyTraffic& traffic, const CheckSettings& settings);

// Yesterday's totals, as the thresholds judge them: wrapping sums of the
// day's stamped sums.
struct DayTotals {
  int64_t tossedMsgs = 0;
  int64_t sent = 0;
  int64_t received = 0;
};
DayTotals totalsOfDay(const DailyTraffic& traffic, Day day);

struct CheckOutcome {
  CheckState state = CheckState::kUnknown;
  std::string text;  // the status line with its performance data, then the long output
};

// The whole check of `traffic`: the state, by UNKNOWN (stale or no dated
// data) over CRITICAL over WARNING over OK, and what the plugin prints.
CheckOutcome checkTraffic(DailyTraffic& traffic, const CheckSettings& settings);

// A run that could not check: "MIRSTAT UNKNOWN - REASON\n".
CheckOutcome unknownOutcome(std::string_view reason);

}  // namespace mirstat

#endif  // MIRSTAT_CHECK_CHECK_H_
