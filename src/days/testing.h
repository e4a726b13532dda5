// For the days module's tests: a log held in memory scanned in one pass,
// each recorded line stamped with its day, or as `stampingOf` says.
#ifndef MIRSTAT_DAYS_TESTING_H_
#define MIRSTAT_DAYS_TESTING_H_

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "days/periods.h"

namespace mirstat {

inline ssize_t readRestOfText(void* context, void* buffer, size_t count) {
  std::string_view& rest = *static_cast<std::string_view*>(context);
  const size_t n = std::min(count, rest.size());
  std::memcpy(buffer, rest.data(), n);
  rest.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

inline bool scanDays(std::string_view log, DailyTraffic& traffic, const DateFormat& format = DateFormat(),
                     Stamping (*stampingOf)(const DateFormat&, DailyTraffic&) = &dayStamping) {
  LogReader reader;
  initReaderFrom(reader, &readRestOfText, &log);
  Stamping stamping = stampingOf(format, traffic);
  stamping.newest = &traffic.newest;
  stamping.hours = &traffic.hours;
  ScanOptions options;
  options.stamping = &stamping;
  return scanLogWith(traffic.echoes, traffic.nodes, reader, options);
}

}  // namespace mirstat

#endif  // MIRSTAT_DAYS_TESTING_H_
