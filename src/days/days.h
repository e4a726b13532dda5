// mirstat-export's days and periods: the traffic of the logs kept per day,
// and what it gives per period. The parts, each a header of its own,
// included here for a caller that wants them all:
//
//   calendar.h  day numbers, weekdays, ISO weeks, months and the periods of
//               every kind (day to millennium) with their bounds and names
//   dates.h     the dates of the log lines' leading fields, --date-format,
//               and the dates of --since and --until
//   periods.h   the traffic kept per day (the stamped sums by day), and the
//               tables of each period and of the whole, cut by --top
//   changes.h   what changed in the last period against the one before
#ifndef MIRSTAT_DAYS_DAYS_H_
#define MIRSTAT_DAYS_DAYS_H_

#include "days/calendar.h"
#include "days/changes.h"
#include "days/dates.h"
#include "days/periods.h"

#endif  // MIRSTAT_DAYS_DAYS_H_
