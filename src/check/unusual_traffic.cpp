// findUnusual: the days of the weeks compared, gathered per key and for the
// totals from the stamped sums, and judged by the rule of unusual.h.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "check/check.h"
#include "tables/number.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace mirstat {

namespace {

// Yesterday, the day before, and the weeks compared with either.
constexpr int64_t kDaysKept = 1 + kUsualDaysBack;

// One value's days, by how many days before yesterday each lies.
struct DaySeries {
  Day first = 0;  // its first day with traffic
  bool seen = false;
  std::array<int64_t, kDaysKept> amount{};
  std::array<bool, kDaysKept> had{};
};

// The span of the data, as far as the rule reads it.
struct Frame {
  Day yesterday = 0;
  Day first = 0;
  Day newest = 0;
};

void addDay(DaySeries& series, const Frame& frame, Day day, int64_t amount) {
  series.first = series.seen ? std::min(series.first, day) : day;
  series.seen = true;
  const int64_t ago = int64_t{frame.yesterday} - day;
  if (ago < 0 || ago >= kDaysKept) return;
  const size_t at = static_cast<size_t>(ago);
  series.amount[at] = wrappingAdd(series.amount[at], amount);
  series.had[at] = true;
}

// The same weekday of the weeks before the day `ago` days before yesterday,
// within the data and from the series' first day; no traffic counts 0.
Usual usualFor(const DaySeries& series, const Frame& frame, int64_t ago) {
  std::vector<int64_t> days;
  for (int week = 1; week <= kUsualWeeks; ++week) {
    const int64_t back = ago + 7 * week;
    const Day day = static_cast<Day>(int64_t{frame.yesterday} - back);
    if (day < frame.first || day > frame.newest || day < series.first) continue;
    days.push_back(series.amount[static_cast<size_t>(back)]);
  }
  return usualOf(std::move(days));
}

// Judges one series; a key (not a total) needs traffic on the day judged.
void judgeSeries(const DaySeries& series, const Frame& frame, const CheckSettings& settings, bool total,
                 UnusualValue value, UnusualVerdict* verdict) {
  if (!total && !series.had[0]) return;
  const int64_t least = value.bytes ? settings.usualLeastBytes : settings.usualLeastMsgs;
  value.value = series.amount[0];
  value.usual = usualFor(series, frame, 0);
  if (!value.usual.known) {
    if (total) verdict->unjudgedTotals.push_back(value.name);
    if (!total) ++verdict->unjudgedKeys;
    return;
  }
  value.kind = judgeUsual(value.value, value.usual, settings.usualFactor, least);
  if (value.kind == Unusualness::kUsual) return;
  const bool before = (total || series.had[1]) && judgeUsual(series.amount[1], usualFor(series, frame, 1),
                                                             settings.usualFactor, least) == value.kind;
  value.state = before ? CheckState::kCritical : CheckState::kWarning;
  verdict->found.push_back(value);
}

// The stamped sums of one kind into a series per record.
template <typename Record, typename Amount>
void gather(const StampedSums<Record>& sums, const Frame& frame, const CheckSettings& settings,
            std::unordered_map<const Record*, DaySeries>* series, Amount amount) {
  for (const auto& entry : sums.entries) {
    if (entry.stamp == kUndatedStamp || dayOfStamp(entry.stamp) > settings.today) continue;
    addDay((*series)[entry.record], frame, dayOfStamp(entry.stamp), amount(entry));
  }
}

template <typename Table, typename Record>
void judgeKeys(Table& table, const std::unordered_map<const Record*, DaySeries>& series, bool area,
               const Frame& frame, const CheckSettings& settings, UnusualVerdict* verdict) {
  walk(table, [&](const Record& record) {
    const auto found = series.find(&record);
    if (found == series.end() || keyIgnored(keyOf(record), settings.ignore)) return;
    UnusualValue value;
    value.area = area;
    value.name = keyOf(record);
    judgeSeries(found->second, frame, settings, false, value, verdict);
  });
}

template <typename Record>
void widenFrame(const StampedSums<Record>& sums, const CheckSettings& settings, Frame* frame, bool* dated) {
  for (const auto& entry : sums.entries) {
    if (entry.stamp == kUndatedStamp || dayOfStamp(entry.stamp) > settings.today) continue;
    const Day day = dayOfStamp(entry.stamp);
    frame->first = *dated ? std::min(frame->first, day) : day;
    frame->newest = *dated ? std::max(frame->newest, day) : day;
    *dated = true;
  }
}

}  // namespace

UnusualVerdict findUnusual(DailyTraffic& traffic, const CheckSettings& settings) {
  UnusualVerdict verdict;
  verdict.asked = settings.unusual;
  Frame frame;
  frame.yesterday = settings.today - 1;
  bool dated = false;
  widenFrame(traffic.echoDays, settings, &frame, &dated);
  widenFrame(traffic.nodeDays, settings, &frame, &dated);
  verdict.firstDay = frame.first;
  if (!settings.unusual || !dated || int64_t{frame.yesterday} - frame.first < kUsualLeastSpan) return verdict;
  verdict.judged = true;
  DaySeries totals[3];
  for (DaySeries& total : totals) total.first = frame.first, total.seen = true;
  std::unordered_map<const EchoStat*, DaySeries> areas;
  std::unordered_map<const NodeStat*, DaySeries> nodes;
  gather(traffic.echoDays, frame, settings, &areas, [&](const auto& entry) {
    addDay(totals[0], frame, dayOfStamp(entry.stamp), entry.first);
    return entry.second;
  });
  gather(traffic.nodeDays, frame, settings, &nodes, [&](const auto& entry) {
    addDay(totals[1], frame, dayOfStamp(entry.stamp), entry.second);
    addDay(totals[2], frame, dayOfStamp(entry.stamp), entry.first);
    return wrappingAdd(entry.first, entry.second);
  });
  const std::string_view names[] = {"tossed", "sent", "received"};
  for (int i = 0; i < 3; ++i) {
    UnusualValue value;
    value.total = true;
    value.name = names[i];
    value.bytes = i > 0;
    verdict.totals[i] = usualFor(totals[i], frame, 0);
    judgeSeries(totals[i], frame, settings, true, value, &verdict);
  }
  if (settings.nodes) judgeKeys(traffic.nodes, nodes, false, frame, settings, &verdict);
  if (settings.areas) judgeKeys(traffic.echoes, areas, true, frame, settings, &verdict);
  return verdict;
}

}  // namespace mirstat
