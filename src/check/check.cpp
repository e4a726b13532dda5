#include "check/check.h"

#include <fnmatch.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "check/plugin_text.h"
#include "tables/number.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace mirstat {

namespace {

bool isStampable(Day day) { return day >= dayOf(kFirstYear, 1, 1) && day <= dayOf(kLastYear, 12, 31); }

}  // namespace

bool keyIgnored(std::string_view name, const std::vector<std::string>& patterns) {
  // fnmatch reads C strings: a name holding a NUL byte matches no pattern.
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string text(name);
  for (const std::string& pattern : patterns) {
    if (::fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
  }
  return false;
}

namespace {

// Whether a dated entry lies after `today`, outside the check's frame of time.
bool afterToday(uint32_t stamp, const CheckSettings& settings) {
  return stamp != kUndatedStamp && dayOfStamp(stamp) > settings.today;
}

template <typename Record>
void newestOf(const StampedSums<Record>& sums, const CheckSettings& settings, uint32_t* newest) {
  for (const auto& entry : sums.entries) {
    if (!afterToday(entry.stamp, settings)) *newest = std::max(*newest, entry.stamp);
  }
}

CheckState silenceState(int64_t days, const CheckSettings& settings) {
  if (days >= settings.criticalDays) return CheckState::kCritical;
  if (days >= settings.warningDays) return CheckState::kWarning;
  return CheckState::kOk;
}

// Each key's last day with a recorded line, and whether it is silent.
template <typename Table, typename Record>
void judgeKeys(Table& table, const StampedSums<Record>& sums, bool area, Day newest,
               const CheckSettings& settings, uint64_t* checked, std::vector<SilentKey>* silent) {
  std::unordered_map<const Record*, uint32_t> lastStamp;
  for (const auto& entry : sums.entries) {
    if (entry.stamp == kUndatedStamp || afterToday(entry.stamp, settings)) continue;
    uint32_t& last = lastStamp[entry.record];
    last = std::max(last, entry.stamp);
  }
  walk(table, [&](const Record& record) {
    const auto found = lastStamp.find(&record);
    if (found == lastStamp.end()) return;
    const Day last = dayOfStamp(found->second);
    const int64_t days = int64_t{newest} - last;
    if (days >= settings.lookbackDays || keyIgnored(keyOf(record), settings.ignore)) return;
    ++*checked;
    const CheckState state = silenceState(days, settings);
    if (state != CheckState::kOk) silent->push_back({area, keyOf(record), last, days, state});
  });
}

}  // namespace

CheckState thresholdState(const Threshold& threshold, int64_t value) {
  if (threshold.hasCritical && rangeAlerts(threshold.critical, value)) return CheckState::kCritical;
  if (threshold.hasWarning && rangeAlerts(threshold.warning, value)) return CheckState::kWarning;
  return CheckState::kOk;
}

Silence findSilence(DailyTraffic& traffic, const CheckSettings& settings) {
  Silence silence;
  uint32_t newest = kUndatedStamp;
  newestOf(traffic.echoDays, settings, &newest);
  newestOf(traffic.nodeDays, settings, &newest);
  if (newest == kUndatedStamp) return silence;
  silence.dated = true;
  silence.newest = dayOfStamp(newest);
  if (settings.nodes)
    judgeKeys(traffic.nodes, traffic.nodeDays, false, silence.newest, settings, &silence.nodesChecked,
              &silence.silent);
  if (settings.areas)
    judgeKeys(traffic.echoes, traffic.echoDays, true, silence.newest, settings, &silence.areasChecked,
              &silence.silent);
  std::stable_sort(silence.silent.begin(), silence.silent.end(), [](const SilentKey& a, const SilentKey& b) {
    if (a.state != b.state) return a.state > b.state;
    if (a.days != b.days) return a.days > b.days;
    return !a.area && b.area;
  });
  return silence;
}

FoundKeys findUnlistedKeys(DailyTraffic& traffic, const CheckSettings& settings, const Lists& lists,
                           const Silence& silence) {
  if (!silence.dated) {
    FoundKeys keys;
    keys.nodesAsked = !lists.nodelists.lists.empty();
    keys.areasAsked = !lists.echolists.lists.empty();
    return keys;
  }
  return findUnlisted(traffic.nodes, traffic.nodeDays, traffic.echoes, traffic.echoDays,
                      stampOfDay(silence.newest), lists,
                      [&](std::string_view name) { return !keyIgnored(name, settings.ignore); });
}

DayTotals totalsOfDay(const DailyTraffic& traffic, Day day) {
  DayTotals totals;
  if (!isStampable(day)) return totals;
  const uint32_t stamp = stampOfDay(day);
  for (const auto& entry : traffic.echoDays.entries) {
    if (entry.stamp == stamp) totals.tossedMsgs = wrappingAdd(totals.tossedMsgs, entry.first);
  }
  for (const auto& entry : traffic.nodeDays.entries) {
    if (entry.stamp != stamp) continue;
    totals.received = wrappingAdd(totals.received, entry.first);
    totals.sent = wrappingAdd(totals.sent, entry.second);
  }
  return totals;
}

CheckVerdict judgeTraffic(DailyTraffic& traffic, const CheckSettings& settings, const Lists& lists,
                          DailyTraffic* usualDays) {
  CheckVerdict verdict;
  verdict.silence = findSilence(traffic, settings);
  for (SilentKey& key : verdict.silence.silent) {
    if (!key.area) key.listed = findNode(lists.nodelists, parseAddress(key.name));
  }
  verdict.lists = findUnlistedKeys(traffic, settings, lists, verdict.silence);
  if (!verdict.lists.found.empty()) verdict.state = std::max(verdict.state, CheckState::kWarning);
  verdict.yesterday = settings.today - 1;
  const DayTotals totals = totalsOfDay(traffic, verdict.yesterday);
  verdict.totals = {
      {"tossed_msgs", "tossed", false, &settings.tossed, totals.tossedMsgs},
      {"sent_bytes", "sent", true, &settings.sent, totals.sent},
      {"received_bytes", "received", true, &settings.received, totals.received},
  };
  for (MeasuredTotal& total : verdict.totals) {
    total.state = thresholdState(*total.threshold, total.value);
    verdict.state = std::max(verdict.state, total.state);
  }
  for (const SilentKey& key : verdict.silence.silent) verdict.state = std::max(verdict.state, key.state);
  verdict.unusual = findUnusual(usualDays != nullptr ? *usualDays : traffic, settings);
  for (const UnusualValue& value : verdict.unusual.found)
    verdict.state = std::max(verdict.state, value.state);
  verdict.stale =
      verdict.silence.dated && int64_t{settings.today} - verdict.silence.newest > settings.staleDays;
  if (!verdict.silence.dated || verdict.stale) verdict.state = CheckState::kUnknown;
  return verdict;
}

CheckOutcome checkTraffic(DailyTraffic& traffic, const CheckSettings& settings, const Lists& lists,
                          DailyTraffic* usualDays) {
  const CheckVerdict verdict = judgeTraffic(traffic, settings, lists, usualDays);
  return {verdict.state, pluginText(verdict, settings)};
}

CheckOutcome unknownOutcome(std::string_view reason) { return {CheckState::kUnknown, unknownText(reason)}; }

}  // namespace mirstat
