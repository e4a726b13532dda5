// "What changed": the last dated period with traffic set against the one
// before it, key by key, as plain data that the writers lay out.
#ifndef MIRSTAT_DAYS_CHANGES_H_
#define MIRSTAT_DAYS_CHANGES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "days/dates.h"
#include "days/periods.h"

namespace mirstat {

// The bytes that a key is compared by: an area's size, a node's sent plus
// received (wrapping).
struct KeyChange {
  std::string_view key;
  bool isNew = false;  // no row in the period before; `before` is 0
  int64_t before = 0;
  int64_t last = 0;
  int64_t difference = 0;  // last - before, wrapping
};

struct QuietKey {
  std::string_view key;
  int64_t before = 0;       // its bytes in the period before
  bool hasLastDay = false;  // false where no traffic per day was at hand
  Day lastDay = 0;          // the last day with a recorded line of it
};

// The keys that a report leaves out of a list, summed (wrapping).
struct ChangedOthers {
  uint64_t rows = 0;
  int64_t before = 0;
  int64_t last = 0;
  int64_t difference = 0;
};

struct QuietOthers {
  uint64_t rows = 0;
  int64_t before = 0;
};

struct TableChanges {
  // The keys of the last period, the largest difference (either way) first,
  // ties largest first as --top ranks them.
  std::vector<KeyChange> changed;
  // The keys of the period before without a row in the last, largest first.
  std::vector<QuietKey> quiet;
  // What a report that cuts the lists left out of each; none where nothing
  // was cut.
  ChangedOthers changedOthers;
  QuietOthers quietOthers;
};

enum class ChangesOutcome {
  kNoDatedPeriods,  // nothing to compare: no dated period at all
  kNoTraffic,       // no dated period has traffic
  kNotInTime,       // the periods are the hours of the day, which follow no order in time
  kOnlyPeriod,      // `last` has traffic and is the first dated period
  kNothingBefore,   // `before` (or its same days) has no traffic
  kCompared,
};

struct Changes {
  ChangesOutcome outcome = ChangesOutcome::kNoDatedPeriods;
  std::string last;  // the periods' names, where the outcome has them
  std::string before;
  // The last period is not over (its last day is after the newest dated
  // line): its days up to that line are set against the same days of the
  // period before, which are these.
  bool partial = false;
  Day lastFirst = 0, lastLast = 0;
  Day beforeFirst = 0, beforeLast = 0;
  TableChanges echoes;
  TableChanges nodes;
};

// What a comparison may read besides the two periods' tables: the traffic
// per day (the whole's, or with --by=log each log's) within `range`'s
// --since and --until, and the newest dated day in it. Without it (both
// null and empty), no period is taken as incomplete and no quiet key has
// its last day.
struct ChangeDays {
  DailyTraffic* whole = nullptr;
  std::vector<DailyTraffic*> logs;
  Selection range;
  bool dated = false;
  Day newest = 0;
};

// The index in `dated` of the last period with traffic, or dated.size().
size_t lastWithTraffic(const std::vector<const PeriodTables*>& dated);

// "What changed" over `datedPeriods` dated periods, of which `last` is the
// last with traffic (null when none has) and `before` the one before it
// (null when `last` is the first). The tables hold every row (nothing cut);
// the texts of the result point into the records that their rows point to.
Changes compareLastPeriods(size_t datedPeriods, const PeriodTables* before, const PeriodTables* last,
                           const ChangeDays& days);

// `part` of `whole` in tenths of a per cent, rounded half away from zero
// and kept within ±10^17; false when `whole` is not above 0.
bool perCentTenths(int64_t part, int64_t whole, int64_t* tenths);

}  // namespace mirstat

#endif  // MIRSTAT_DAYS_CHANGES_H_
