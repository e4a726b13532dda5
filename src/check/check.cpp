#include "check/check.h"

#include <fnmatch.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/quote.h"
#include "tables/number.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace mirstat {

namespace {

constexpr std::string_view kPluginName = "MIRSTAT";
// Names in the status line, per group: the rest are counted.
constexpr size_t kStatusNames = 3;
// A name longer than this, as escaped, is cut and ends in "...".

bool readWhole(std::string_view text, int64_t* value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Gathered as a negative number, which reaches INT64_MIN.
  int64_t gathered = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (gathered < (INT64_MIN + digit) / 10) return false;
    gathered = gathered * 10 - digit;
  }
  if (!negative && gathered == INT64_MIN) return false;
  *value = negative ? gathered : -gathered;
  return true;
}

bool isStampable(Day day) { return day >= dayOf(kFirstYear, 1, 1) && day <= dayOf(kLastYear, 12, 31); }

std::string plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A key as the output shows it: escaped, and cut when very long.
std::string shownName(std::string_view name) {
  std::string shown;
  appendShownName(shown, name);
  return shown;
}

bool ignored(std::string_view name, const std::vector<std::string>& patterns) {
  // fnmatch reads C strings: a name holding a NUL byte matches no pattern.
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string text(name);
  for (const std::string& pattern : patterns) {
    if (::fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
  }
  return false;
}

template <typename Record>
void newestOf(const StampedSums<Record>& sums, uint32_t* newest) {
  for (const auto& entry : sums.entries) *newest = std::max(*newest, entry.stamp);
}

// Each key's last day with a recorded line, and whether it is silent.
template <typename Table, typename Record>
void judgeKeys(Table& table, const StampedSums<Record>& sums, bool area, Day newest,
               const CheckSettings& settings, uint64_t* checked, std::vector<SilentKey>* silent) {
  std::unordered_map<const Record*, uint32_t> lastStamp;
  for (const auto& entry : sums.entries) {
    if (entry.stamp == kUndatedStamp) continue;
    uint32_t& last = lastStamp[entry.record];
    last = std::max(last, entry.stamp);
  }
  walk(table, [&](const Record& record) {
    const auto found = lastStamp.find(&record);
    if (found == lastStamp.end()) return;
    const Day last = dayOfStamp(found->second);
    const int64_t days = int64_t{newest} - last;
    if (days >= settings.lookbackDays || ignored(keyOf(record), settings.ignore)) return;
    ++*checked;
    CheckState state = CheckState::kOk;
    if (days >= settings.criticalDays) {
      state = CheckState::kCritical;
    } else if (days >= settings.warningDays) {
      state = CheckState::kWarning;
    }
    if (state != CheckState::kOk) silent->push_back({area, keyOf(record), last, days, state});
  });
}

// A threshold's verdict on one of yesterday's totals.
struct Measured {
  std::string_view label;  // of the performance data
  std::string_view what;   // "tossed", "sent", "received"
  bool bytes = false;
  const Threshold* threshold = nullptr;
  int64_t value = 0;
  CheckState state = CheckState::kOk;
};

std::string amountText(const Measured& measured) {
  if (measured.bytes) return std::to_string(measured.value) + " B";
  return plural(measured.value, "msg", "msgs");
}

// "tossed 5 msgs on 2026-12-24, below 10"
std::string measuredText(const Measured& measured, Day day) {
  const Threshold& threshold = *measured.threshold;
  const Range& range = measured.state == CheckState::kCritical ? threshold.critical : threshold.warning;
  return std::string(measured.what) + " " + amountText(measured) + " on " + dayName(day) + ", " +
         alertText(range);
}

std::string silenceBand(CheckState state, const CheckSettings& settings) {
  if (state == CheckState::kCritical) return plural(settings.criticalDays, "day", "days") + " or more";
  if (settings.criticalDays - 1 == settings.warningDays) return plural(settings.warningDays, "day", "days");
  return std::to_string(settings.warningDays) + " to " + plural(settings.criticalDays - 1, "day", "days");
}

// "2 of 11 nodes silent for 7 days or more: A (9 days, last 2026-12-16), B (...)"
std::string silenceGroup(const Silence& silence, bool area, CheckState state, const CheckSettings& settings) {
  std::string names;
  int64_t count = 0;
  for (const SilentKey& key : silence.silent) {
    if (key.area != area || key.state != state) continue;
    if (static_cast<size_t>(count) < kStatusNames) {
      if (count > 0) names += ", ";
      names +=
          shownName(key.name) + " (" + plural(key.days, "day", "days") + ", last " + dayName(key.last) + ")";
    }
    ++count;
  }
  if (count == 0) return "";
  if (static_cast<size_t>(count) > kStatusNames)
    names += " and " + std::to_string(count - static_cast<int64_t>(kStatusNames)) + " more";
  const uint64_t checked = area ? silence.areasChecked : silence.nodesChecked;
  return std::to_string(count) + " of " + std::to_string(checked) + " " +
         (area ? (checked == 1 ? "area" : "areas") : (checked == 1 ? "node" : "nodes")) + " silent for " +
         silenceBand(state, settings) + ": " + names;
}

// "none of 11 nodes and 40 areas silent for 3 days or more, newest day 2026-12-24"
std::string quietText(const Silence& silence, const CheckSettings& settings) {
  std::string kinds;
  if (settings.nodes) kinds = plural(static_cast<int64_t>(silence.nodesChecked), "node", "nodes");
  if (settings.areas) {
    if (!kinds.empty()) kinds += " and ";
    kinds += plural(static_cast<int64_t>(silence.areasChecked), "area", "areas");
  }
  return "none of " + kinds + " silent for " + plural(settings.warningDays, "day", "days") +
         " or more, newest day " + dayName(silence.newest);
}

std::string performanceData(const Silence& silence, const CheckSettings& settings,
                            const std::vector<Measured>& measured) {
  std::string data;
  auto silentCount = [&](bool area) {
    int64_t count = 0;
    for (const SilentKey& key : silence.silent) count += key.area == area ? 1 : 0;
    return count;
  };
  if (settings.nodes)
    data += "'silent_nodes'=" + std::to_string(silentCount(false)) + ";;;0;" +
            std::to_string(silence.nodesChecked);
  if (settings.areas) {
    if (!data.empty()) data += " ";
    data += "'silent_areas'=" + std::to_string(silentCount(true)) + ";;;0;" +
            std::to_string(silence.areasChecked);
  }
  for (const Measured& m : measured) {
    const Threshold& threshold = *m.threshold;
    data += " '" + std::string(m.label) + "'=" + std::to_string(m.value) + (m.bytes ? "B" : "") + ";" +
            (threshold.hasWarning ? rangeText(threshold.warning) : "") + ";" +
            (threshold.hasCritical ? rangeText(threshold.critical) : "") + ";0";
  }
  return data;
}

}  // namespace

std::string_view stateName(CheckState state) {
  switch (state) {
    case CheckState::kOk:
      return "OK";
    case CheckState::kWarning:
      return "WARNING";
    case CheckState::kCritical:
      return "CRITICAL";
    case CheckState::kUnknown:
      break;
  }
  return "UNKNOWN";
}

bool parseRange(std::string_view text, Range* range) {
  Range parsed;
  if (!text.empty() && text[0] == '@') {
    parsed.inside = true;
    text.remove_prefix(1);
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    if (!readWhole(text, &parsed.high)) return false;
  } else {
    const std::string_view low = text.substr(0, colon);
    const std::string_view high = text.substr(colon + 1);
    if (low == "~") {
      parsed.noLow = true;
    } else if (!low.empty() && !readWhole(low, &parsed.low)) {
      return false;
    }
    if (high.empty()) {
      parsed.noHigh = true;
    } else if (!readWhole(high, &parsed.high)) {
      return false;
    }
  }
  if (!parsed.noLow && !parsed.noHigh && parsed.low > parsed.high) return false;
  *range = parsed;
  return true;
}

bool rangeAlerts(const Range& range, int64_t value) {
  const bool within = (range.noLow || value >= range.low) && (range.noHigh || value <= range.high);
  return range.inside ? within : !within;
}

std::string rangeText(const Range& range) {
  std::string text = range.inside ? "@" : "";
  if (range.noLow) return text + "~:" + (range.noHigh ? "" : std::to_string(range.high));
  if (range.noHigh) return text + std::to_string(range.low) + ":";
  if (range.low == 0) return text + std::to_string(range.high);
  return text + std::to_string(range.low) + ":" + std::to_string(range.high);
}

std::string alertText(const Range& range) {
  const std::string low = std::to_string(range.low);
  const std::string high = std::to_string(range.high);
  if (range.inside) {
    if (range.noLow && range.noHigh) return "any value";
    if (range.noLow) return high + " or less";
    if (range.noHigh) return low + " or more";
    return "inside " + low + ".." + high;
  }
  if (range.noLow && range.noHigh) return "no value";
  if (range.noLow) return "above " + high;
  if (range.noHigh) return "below " + low;
  return "outside " + low + ".." + high;
}

bool parseThreshold(std::string_view text, Threshold* threshold) {
  Threshold parsed;
  const size_t comma = text.find(',');
  const std::string_view warning = text.substr(0, comma);
  const std::string_view critical = comma == std::string_view::npos ? "" : text.substr(comma + 1);
  if (!warning.empty()) {
    if (!parseRange(warning, &parsed.warning)) return false;
    parsed.hasWarning = true;
  }
  if (!critical.empty()) {
    if (!parseRange(critical, &parsed.critical)) return false;
    parsed.hasCritical = true;
  }
  if (!parsed.hasWarning && !parsed.hasCritical) return false;
  *threshold = parsed;
  return true;
}

CheckState thresholdState(const Threshold& threshold, int64_t value) {
  if (threshold.hasCritical && rangeAlerts(threshold.critical, value)) return CheckState::kCritical;
  if (threshold.hasWarning && rangeAlerts(threshold.warning, value)) return CheckState::kWarning;
  return CheckState::kOk;
}

Silence findSilence(DailyTraffic& traffic, const CheckSettings& settings) {
  Silence silence;
  uint32_t newest = kUndatedStamp;
  newestOf(traffic.echoDays, &newest);
  newestOf(traffic.nodeDays, &newest);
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

CheckOutcome checkTraffic(DailyTraffic& traffic, const CheckSettings& settings) {
  const Silence silence = findSilence(traffic, settings);
  const Day yesterday = settings.today - 1;
  const DayTotals totals = totalsOfDay(traffic, yesterday);
  std::vector<Measured> measured = {
      {"tossed_msgs", "tossed", false, &settings.tossed, totals.tossedMsgs},
      {"sent_bytes", "sent", true, &settings.sent, totals.sent},
      {"received_bytes", "received", true, &settings.received, totals.received},
  };
  CheckOutcome outcome;
  outcome.state = CheckState::kOk;
  for (Measured& m : measured) {
    m.state = thresholdState(*m.threshold, m.value);
    outcome.state = std::max(outcome.state, m.state);
  }
  for (const SilentKey& key : silence.silent) outcome.state = std::max(outcome.state, key.state);

  std::string status;
  std::string details;
  if (!silence.dated) {
    outcome.state = CheckState::kUnknown;
    status = "no traffic line in the data has a date";
  } else if (int64_t{settings.today} - silence.newest > settings.staleDays) {
    outcome.state = CheckState::kUnknown;
    status = "no traffic since " + dayName(silence.newest) + ", " +
             plural(int64_t{settings.today} - silence.newest, "day", "days") + " before today (" +
             dayName(settings.today) + ")";
  }
  for (CheckState state : {CheckState::kCritical, CheckState::kWarning}) {
    std::vector<std::string> parts;
    for (bool area : {false, true}) {
      std::string group = silenceGroup(silence, area, state, settings);
      if (!group.empty()) parts.push_back(std::move(group));
    }
    for (const SilentKey& key : silence.silent) {
      if (key.state != state) continue;
      details += std::string(stateName(state)) + ": " + (key.area ? "area " : "node ") + shownName(key.name) +
                 " silent for " + plural(key.days, "day", "days") + ", last traffic " + dayName(key.last) +
                 "\n";
    }
    for (const Measured& m : measured) {
      if (m.state != state) continue;
      parts.push_back(measuredText(m, yesterday));
      details += std::string(stateName(state)) + ": " + parts.back() + "\n";
    }
    if (outcome.state == CheckState::kUnknown) continue;
    for (const std::string& part : parts) status += (status.empty() ? "" : "; ") + part;
  }
  if (status.empty()) status = quietText(silence, settings);
  outcome.text = std::string(kPluginName) + " " + std::string(stateName(outcome.state)) + " - " + status;
  if (silence.dated) outcome.text += " | " + performanceData(silence, settings, measured);
  outcome.text += "\n" + details;
  return outcome;
}

CheckOutcome unknownOutcome(std::string_view reason) {
  CheckOutcome outcome;
  outcome.state = CheckState::kUnknown;
  outcome.text = std::string(kPluginName) + " UNKNOWN - " + std::string(reason) + "\n";
  return outcome;
}

}  // namespace mirstat
