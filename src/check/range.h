// The threshold syntax of the Monitoring Plugins, as mirstat-check reads it
// from its command line and writes it back in its performance data.
#ifndef MIRSTAT_CHECK_RANGE_H_
#define MIRSTAT_CHECK_RANGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace mirstat {

// A range, its ends included:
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

}  // namespace mirstat

#endif  // MIRSTAT_CHECK_RANGE_H_
