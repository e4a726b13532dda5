#include "check/plugin_text.h"

#include <string>
#include <vector>

#include "base/quote.h"

namespace mirstat {

namespace {

constexpr std::string_view kPluginName = "MIRSTAT";
// Names in the status line, per group: the rest are counted.
constexpr size_t kStatusNames = 3;

std::string plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A key as the output shows it: escaped, and cut when very long. A "|"
// would end the status text where monitoring reads performance data.
std::string shownName(std::string_view name) {
  std::string shown;
  appendShownName(shown, name, "|");
  return shown;
}

std::string amountText(const MeasuredTotal& total) {
  if (total.bytes) return std::to_string(total.value) + " B";
  return plural(total.value, "msg", "msgs");
}

// "tossed 5 msgs on 2026-12-24, below 10"
std::string measuredText(const MeasuredTotal& total, Day day) {
  const Threshold& threshold = *total.threshold;
  const Range& range = total.state == CheckState::kCritical ? threshold.critical : threshold.warning;
  return std::string(total.what) + " " + amountText(total) + " on " + dayName(day) + ", " + alertText(range);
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

// "'silent_nodes'=1;;;0;11", or "'silent_nodes'=U;;;0" without dated data.
std::string silentData(const Silence& silence, bool area) {
  const std::string label = area ? "'silent_areas'=" : "'silent_nodes'=";
  if (!silence.dated) return label + "U;;;0";
  int64_t count = 0;
  for (const SilentKey& key : silence.silent) count += key.area == area ? 1 : 0;
  return label + std::to_string(count) + ";;;0;" +
         std::to_string(area ? silence.areasChecked : silence.nodesChecked);
}

// "'sent_bytes'=200B;~:199;~:200;0", or "'sent_bytes'=U;~:199;~:200;0"
// where the data does not tell.
std::string totalData(const MeasuredTotal& total, bool known) {
  const Threshold& threshold = *total.threshold;
  const std::string value = known ? std::to_string(total.value) + (total.bytes ? "B" : "") : "U";
  return "'" + std::string(total.label) + "'=" + value + ";" +
         (threshold.hasWarning ? rangeText(threshold.warning) : "") + ";" +
         (threshold.hasCritical ? rangeText(threshold.critical) : "") + ";0";
}

std::string performanceData(const CheckVerdict& verdict, const CheckSettings& settings) {
  std::vector<std::string> data;
  if (settings.nodes) data.push_back(silentData(verdict.silence, false));
  if (settings.areas) data.push_back(silentData(verdict.silence, true));
  for (const MeasuredTotal& total : verdict.totals) data.push_back(totalData(total, verdict.totalsKnown()));
  std::string text;
  for (const std::string& item : data) text += (text.empty() ? "" : " ") + item;
  return text;
}

// Why the data could not be judged, or empty.
std::string unknownReason(const CheckVerdict& verdict, const CheckSettings& settings) {
  const Silence& silence = verdict.silence;
  if (!silence.dated) return "no traffic line in the data has a date";
  if (!verdict.stale) return "";
  return "no traffic since " + dayName(silence.newest) + ", " +
         plural(int64_t{settings.today} - silence.newest, "day", "days") + " before today (" +
         dayName(settings.today) + ")";
}

// What alerts with `state`: the status line's parts, and a line each of
// the long output.
void alertsOf(const CheckVerdict& verdict, const CheckSettings& settings, CheckState state,
              std::vector<std::string>* parts, std::string* details) {
  for (bool area : {false, true}) {
    std::string group = silenceGroup(verdict.silence, area, state, settings);
    if (!group.empty()) parts->push_back(std::move(group));
  }
  const std::string prefix = std::string(stateName(state)) + ": ";
  for (const SilentKey& key : verdict.silence.silent) {
    if (key.state != state) continue;
    *details += prefix + (key.area ? "area " : "node ") + shownName(key.name) + " silent for " +
                plural(key.days, "day", "days") + ", last traffic " + dayName(key.last) + "\n";
  }
  for (const MeasuredTotal& total : verdict.totals) {
    if (total.state != state) continue;
    parts->push_back(measuredText(total, verdict.yesterday));
    *details += prefix + parts->back() + "\n";
  }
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

std::string pluginText(const CheckVerdict& verdict, const CheckSettings& settings) {
  std::string status = unknownReason(verdict, settings);
  std::string details;
  for (CheckState state : {CheckState::kCritical, CheckState::kWarning}) {
    std::vector<std::string> parts;
    alertsOf(verdict, settings, state, &parts, &details);
    if (verdict.state == CheckState::kUnknown) continue;
    for (const std::string& part : parts) status += (status.empty() ? "" : "; ") + part;
  }
  if (status.empty()) status = quietText(verdict.silence, settings);
  std::string text = std::string(kPluginName) + " " + std::string(stateName(verdict.state)) + " - " + status;
  text += " | " + performanceData(verdict, settings);
  return text + "\n" + details;
}

std::string unknownText(std::string_view reason) {
  return std::string(kPluginName) + " UNKNOWN - " + std::string(reason) + "\n";
}

}  // namespace mirstat
