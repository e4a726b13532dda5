/*
 * Turns a finished verdict and its settings into the text a monitoring plugin prints. pluginText
 * drives it: for critical and then warning it has alertsOf gather short parts for the status line
 * and full lines for the long output, then it joins the parts, adds the performance data and puts
 * the details last. Helpers that return an empty string mean "nothing to say", and their callers
 * leave the separator out. Nothing is judged here: states, counts and usual values are read from
 * the verdict, and no state is kept between calls.
 */
#include "check/plugin_text.h"

#include <string>
#include <vector>

#include "base/charset.h"
#include "base/quote.h"

namespace mirstat {

namespace {

// Starts the status line in both pluginText and unknownText.
constexpr std::string_view kPluginName = "MIRSTAT";
// Names in the status line, per group: the rest are counted.
constexpr size_t kStatusNames = 3;

// Just 1 takes the singular, so a zero count reads "0 days".
std::string plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A key as the output shows it: escaped (or with --charset decoded), and
// cut when very long. A "|" would end the status text where monitoring
// reads performance data.
std::string shownName(std::string_view name, const CheckSettings& settings) {
  // Keys and nodelist texts go through here before they reach the output. Names of totals do not,
  // as they are the program's own words.
  std::string shown;
  appendNameShown(shown, name, settings.names, kLongestShownName, "|");
  return shown;
}

// Only message counts have a plural; bytes keep the exact figure with "B", since a threshold is
// compared with that number and not with a rounded one.
std::string amountText(const MeasuredTotal& total) {
  if (total.bytes) return std::to_string(total.value) + " B";
  return plural(total.value, "msg", "msgs");
}

// "tossed 5 msgs on 2026-12-24, below 10"
std::string measuredText(const MeasuredTotal& total, Day day) {
  // The threshold is held by pointer, so the settings it points into must outlive the verdict. The
  // range quoted is the one that belongs to the total's state: a critical total cites the critical
  // range, even where the warning range is also broken.
  const Threshold& threshold = *total.threshold;
  const Range& range = total.state == CheckState::kCritical ? threshold.critical : threshold.warning;
  return std::string(total.what) + " " + amountText(total) + " on " + dayName(day) + ", " + alertText(range);
}

// The span of days that leads to `state`. Warning ends the day before critical begins: with 3 and
// 7 days it reads "3 to 6 days" and critical "7 days or more". With 3 and 4 the band is a single
// day, so "3 days" replaces "3 to 3 days".
std::string silenceBand(CheckState state, const CheckSettings& settings) {
  if (state == CheckState::kCritical) return plural(settings.criticalDays, "day", "days") + " or more";
  if (settings.criticalDays - 1 == settings.warningDays) return plural(settings.warningDays, "day", "days");
  return std::to_string(settings.warningDays) + " to " + plural(settings.criticalDays - 1, "day", "days");
}

// The first kStatusNames of `names`, then how many more: "A, B, C and 2 more".
std::string namesAndMore(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < kStatusNames; ++i) text += (i > 0 ? ", " : "") + names[i];
  // Exactly kStatusNames names get no suffix, so "and 0 more" cannot appear.
  if (names.size() > kStatusNames) text += " and " + std::to_string(names.size() - kStatusNames) + " more";
  return text;
}

// An empty field counts as blank too, because the search finds no character other than a space.
bool isBlank(std::string_view field) { return field.find_first_not_of(' ') == std::string_view::npos; }

// What the nodelist calls a node: "Some Station, Ivan Petrov", its name
// and its sysop, either left out where blank.
std::string whoText(const NodeEntry& entry, const CheckSettings& settings) {
  std::string text;
  for (const std::string* field : {&entry.name, &entry.sysop}) {
    // Skipping before the separator is chosen keeps a lone sysop from starting with a comma.
    if (isBlank(*field)) continue;
    text += (text.empty() ? "" : ", ") + shownName(*field, settings);
  }
  return text;
}

// " (Some Station, Ivan Petrov)" after a node's address, or "".
std::string whoAfter(const NodeEntry* entry, const CheckSettings& settings) {
  // A null entry means there is no nodelist record to quote. It gives the same empty result as a
  // record whose name and sysop are both blank, so no empty brackets are printed.
  const std::string who = entry == nullptr ? "" : whoText(*entry, settings);
  return who.empty() ? "" : " (" + who + ")";
}

// "2 of 11 nodes silent for 7 days or more: A (9 days, last 2026-12-16), B
// (Some Station, 8 days, ...)"
std::string silenceGroup(const Silence& silence, bool area, CheckState state, const CheckSettings& settings) {
  std::vector<std::string> names;
  for (const SilentKey& key : silence.silent) {
    // One call covers one kind and one state, so critical and warning keys form separate groups,
    // each with its own band of days.
    if (key.area != area || key.state != state) continue;
    // The status line takes just the station name to stay short; the sysop appears in the long
    // output, through whoAfter.
    const bool named = key.listed != nullptr && !isBlank(key.listed->name);
    names.push_back(shownName(key.name, settings) + " (" +
                    (named ? shownName(key.listed->name, settings) + ", " : "") +
                    plural(key.days, "day", "days") + ", last " + dayName(key.last) + ")");
  }
  // The empty result tells alertsOf to add no part. Past this point the count is that of the whole
  // group, though namesAndMore spells out no more than three.
  if (names.empty()) return "";
  const uint64_t checked = area ? silence.areasChecked : silence.nodesChecked;
  return std::to_string(names.size()) + " of " + std::to_string(checked) + " " +
         (area ? (checked == 1 ? "area" : "areas") : (checked == 1 ? "node" : "nodes")) + " silent for " +
         silenceBand(state, settings) + ": " + namesAndMore(names);
}

// "none of 11 nodes and 40 areas silent for 3 days or more, newest day 2026-12-24"
std::string quietText(const Silence& silence, const CheckSettings& settings) {
  // Names only the kinds the settings ask for, so a run without areas reads "none of 11 nodes
  // silent for ...". The limit quoted is the warning one, as the lower bound of what would have
  // alerted.
  std::string kinds;
  if (settings.nodes) kinds = plural(static_cast<int64_t>(silence.nodesChecked), "node", "nodes");
  if (settings.areas) {
    if (!kinds.empty()) kinds += " and ";
    kinds += plural(static_cast<int64_t>(silence.areasChecked), "area", "areas");
  }
  return "none of " + kinds + " silent for " + plural(settings.warningDays, "day", "days") +
         " or more, newest day " + dayName(silence.newest);
}

// ---- unusual days ----

std::string wideText(UsualWide value) {
  // The loop below produces no digits for zero, so it needs its own answer.
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  for (; value != 0; value /= 10) {
    // The remainder takes the sign of the dividend, so each digit is made positive by itself: -37
    // gives 7, then 3, then the sign in front. Negating the whole value first would overflow for
    // the lowest one, which has no positive counterpart.
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
  }
  return negative ? "-" + digits : digits;
}

// Half units as a number: "310", "310.5".
std::string halvesText(UsualWide twice) {
  const UsualWide whole = twice / 2;
  const bool half = twice % 2 != 0;
  // Division drops the sign here: -1 halves to 0, which wideText would print without a minus. From
  // -3 on the whole part carries it, giving "-1.5".
  if (twice < 0 && whole == 0 && half) return "-0.5";
  return wideText(whole) + (half ? ".5" : "");
}

// Bytes in binary units, to the nearest: one decimal below 10, none from
// 10 up ("512 B", "4.1 MiB", "310 KiB").
std::string humanBytes(UsualWide bytes) {
  static constexpr std::string_view kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 0) return "-" + humanBytes(-bytes);
  size_t unit = 0;
  // `scale` is the number of bytes in kUnits[unit], and both must advance together. The loop stops
  // at the last unit, so larger amounts stay in EiB with more digits.
  UsualWide scale = 1;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) scale *= 1024, ++unit;
  if (unit == 0) return wideText(bytes) + " B";
  // Adding half a unit before dividing rounds to the nearest tenth. 1536 bytes give (15360 + 512)
  // / 1024 = 15, shown as "1.5 KiB". The choice of format is made on the rounded tenths, so 9.96
  // KiB becomes 100 tenths and prints as "10 KiB", not "10.0 KiB".
  const UsualWide tenths = (bytes * 10 + scale / 2) / scale;
  const std::string number = tenths < 100 ? wideText(tenths / 10) + "." + wideText(tenths % 10)
                                          : wideText((bytes + scale / 2) / scale);
  return number + " " + std::string(kUnits[unit]);
}

// Unlike amountText, this rounds bytes to a readable unit: these lines are for people, while the
// exact usual values go into the performance data.
std::string usualAmount(UsualWide amount, bool bytes) {
  if (bytes) return humanBytes(amount);
  return wideText(amount) + (amount == 1 ? " msg" : " msgs");
}

// A total is named by the program and is shown as it is; a key comes from the data and has to be
// escaped.
std::string unusualName(const UnusualValue& value, const CheckSettings& settings) {
  return value.total ? std::string(value.name) : shownName(value.name, settings);
}

// "spike: RU.COOKING 4.1 MiB, usual 310 KiB (x13.5)"; a usual 0 has no ratio.
std::string unusualLine(const UnusualValue& value, const CheckSettings& settings) {
  std::string line = std::string(value.kind == Unusualness::kSpike ? "spike: " : "drop: ") +
                     unusualName(value, settings) + " " + usualAmount(value.value, value.bytes) + ", usual " +
                     usualAmount(value.usual.twice / 2, value.bytes);
  // The usual value is stored doubled, so value / (twice / 2) in tenths is value * 20 / twice.
  // With a value of 7 and twice = 5, a usual of 2.5, that is 140 / 5 = 28, shown as "x2.8". The
  // division truncates. Testing twice above 0 also keeps it from dividing by zero.
  if (value.usual.twice > 0 && value.value >= 0) {
    const UsualWide tenths = UsualWide{value.value} * 20 / value.usual.twice;
    line += " (x" + wideText(tenths / 10) + "." + wideText(tenths % 10) + ")";
  }
  return line + "\n";
}

// "unusual yesterday: spike RU.COOKING, drop sent and 2 more"
std::string unusualGroup(const UnusualVerdict& unusual, CheckState state, const CheckSettings& settings) {
  std::vector<std::string> names;
  for (const UnusualValue& value : unusual.found) {
    if (value.state != state) continue;
    // Amounts are left out to keep the status line short; unusualLine gives them in the long
    // output.
    names.push_back((value.kind == Unusualness::kSpike ? "spike " : "drop ") + unusualName(value, settings));
  }
  if (names.empty()) return "";
  return std::string(state == CheckState::kCritical ? "unusual two days running: " : "unusual yesterday: ") +
         namesAndMore(names);
}

// The long output's lines on the unusual days: spikes, then drops, then
// what could not be judged.
std::string unusualDetails(const UnusualVerdict& unusual, const CheckSettings& settings) {
  if (!unusual.asked) return "";
  // Without enough history there is one line of explanation and nothing else, since no finding or
  // unjudged key would mean anything yet.
  if (!unusual.judged) {
    return "unusual: no judgement before " + std::to_string(kUsualLeastSpan) +
           " days of data before yesterday (first day " + dayName(unusual.firstDay) + ")\n";
  }
  std::string text;
  // The outer loop is over the kind, which puts spikes before drops and keeps the verdict's order
  // within each.
  for (Unusualness kind : {Unusualness::kSpike, Unusualness::kDrop}) {
    for (const UnusualValue& value : unusual.found) {
      if (value.kind == kind) text += unusualLine(value, settings);
    }
  }
  std::string totals;
  for (std::string_view name : unusual.unjudgedTotals)
    totals += (totals.empty() ? "" : ", ") + std::string(name);
  if (!totals.empty()) text += "unusual: no judgement of " + totals + ": fewer than 2 days to compare\n";
  if (unusual.unjudgedKeys > 0) {
    text += "unusual: no judgement of " + plural(static_cast<int64_t>(unusual.unjudgedKeys), "key", "keys") +
            ": fewer than 2 days to compare\n";
  }
  return text;
}

// "'sent_bytes_usual'=310.5B;;;0 ... 'unusual_keys'=1;;;0"
std::string unusualData(const CheckVerdict& verdict) {
  const UnusualVerdict& unusual = verdict.unusual;
  // Usual values and the key count are reported only when a judgement was made and the totals
  // hold; otherwise the fields stay in place with U, so the set of labels does not change from run
  // to run.
  const bool known = unusual.judged && verdict.totalsKnown();
  // These labels must follow the order of unusual.totals. The index also decides the unit: entry 0
  // counts messages and the other two are bytes.
  const char* labels[] = {"'tossed_msgs_usual'=", "'sent_bytes_usual'=", "'received_bytes_usual'="};
  std::string data;
  for (int i = 0; i < 3; ++i) {
    const Usual& usual = unusual.totals[i];
    data += std::string(i > 0 ? " " : "") + labels[i] +
            (known && usual.known ? halvesText(usual.twice) + (i > 0 ? "B" : "") : "U") + ";;;0";
  }
  int64_t keys = 0;
  // A total that is unusual is left out of this count, which is for keys alone.
  for (const UnusualValue& value : unusual.found) keys += value.total ? 0 : 1;
  return data + " 'unusual_keys'=" + (known ? std::to_string(keys) : "U") + ";;;0";
}

// ---- what the lists say ----

// "2 of 9 nodes with traffic on 2026-12-24 not in the nodelist: A, B", one
// group of each finding.
void listGroups(const CheckVerdict& verdict, const CheckSettings& settings, std::vector<std::string>* parts) {
  const FoundKeys& lists = verdict.lists;
  // The order of this list is the order of the groups in the status line. A finding without keys
  // adds no part.
  for (ListFinding finding : {ListFinding::kUnlistedNode, ListFinding::kDownNode, ListFinding::kHoldNode,
                              ListFinding::kUnlistedArea}) {
    std::vector<std::string> names;
    for (const FoundKey& key : lists.found) {
      if (key.finding == finding) names.push_back(shownName(key.name, settings));
    }
    if (names.empty()) continue;
    const bool area = finding == ListFinding::kUnlistedArea;
    // The base of "2 of 9" is the keys of that kind that had traffic, not the size of the list
    // they were looked up in.
    const uint64_t seen = area ? lists.areasSeen : lists.nodesSeen;
    parts->push_back(std::to_string(names.size()) + " of " + std::to_string(seen) + " " +
                     (area ? (seen == 1 ? "area" : "areas") : (seen == 1 ? "node" : "nodes")) +
                     " with traffic on " + dayName(verdict.silence.newest) + " " +
                     std::string(findingText(finding)) + ": " + namesAndMore(names));
  }
}

// "WARNING: node 2:5020/52 (Some Station, Ivan Petrov) listed as Down,
// traffic on 2026-12-24"
std::string listDetails(const CheckVerdict& verdict, const CheckSettings& settings) {
  std::string text;
  for (const FoundKey& key : verdict.lists.found) {
    const bool area = key.finding == ListFinding::kUnlistedArea;
    // The prefix is fixed because a list finding is a warning at most; alertsOf calls this in its
    // warning pass for the same reason.
    text += std::string(stateName(CheckState::kWarning)) + ": " + (area ? "area " : "node ") +
            shownName(key.name, settings) + whoAfter(key.listed, settings) + " " +
            std::string(findingText(key.finding)) + ", traffic on " + dayName(verdict.silence.newest) + "\n";
  }
  return text;
}

// "'unlisted_nodes'=1;;;0;9 'down_nodes'=0;;;0;9 'hold_nodes'=0;;;0;9
// 'unlisted_areas'=2;;;0;40", each of the lists given; U without dated data.
std::string listData(const CheckVerdict& verdict) {
  const FoundKeys& lists = verdict.lists;
  std::string text;
  // Appends one field. The opening quote comes with the separator, and the closing one with the
  // equals sign. The last number is the maximum, left off when the value is U.
  auto add = [&](std::string_view label, ListFinding finding, uint64_t seen) {
    int64_t count = 0;
    for (const FoundKey& key : lists.found) count += key.finding == finding ? 1 : 0;
    text += (text.empty() ? "'" : " '") + std::string(label) +
            "'=" + (verdict.silence.dated ? std::to_string(count) + ";;;0;" + std::to_string(seen) : "U;;;0");
  };
  if (lists.nodesAsked) {
    add("unlisted_nodes", ListFinding::kUnlistedNode, lists.nodesSeen);
    add("down_nodes", ListFinding::kDownNode, lists.nodesSeen);
    add("hold_nodes", ListFinding::kHoldNode, lists.nodesSeen);
  }
  if (lists.areasAsked) add("unlisted_areas", ListFinding::kUnlistedArea, lists.areasSeen);
  return text;
}

// ---- performance data ----

// "'silent_nodes'=1;;;0;11", or "'silent_nodes'=U;;;0" without dated data.
std::string silentData(const Silence& silence, bool area) {
  const std::string label = area ? "'silent_areas'=" : "'silent_nodes'=";
  if (!silence.dated) return label + "U;;;0";
  // Counts warning and critical keys together, so the figure can exceed either group in the status
  // line.
  int64_t count = 0;
  for (const SilentKey& key : silence.silent) count += key.area == area ? 1 : 0;
  return label + std::to_string(count) + ";;;0;" +
         std::to_string(area ? silence.areasChecked : silence.nodesChecked);
}

// "'sent_bytes'=200B;~:199;~:200;0", or "'sent_bytes'=U;~:199;~:200;0"
// where the data does not tell.
std::string totalData(const MeasuredTotal& total, bool known) {
  // The limits are printed even when the value is U, and a limit that was not set leaves its place
  // empty so that the following fields keep their positions.
  const Threshold& threshold = *total.threshold;
  const std::string value = known ? std::to_string(total.value) + (total.bytes ? "B" : "") : "U";
  return "'" + std::string(total.label) + "'=" + value + ";" +
         (threshold.hasWarning ? rangeText(threshold.warning) : "") + ";" +
         (threshold.hasCritical ? rangeText(threshold.critical) : "") + ";0";
}

// Which fields appear depends on what was asked for, not on what was found, so a graph does not
// lose a field on a quiet day.
std::string performanceData(const CheckVerdict& verdict, const CheckSettings& settings) {
  std::vector<std::string> data;
  if (settings.nodes) data.push_back(silentData(verdict.silence, false));
  if (settings.areas) data.push_back(silentData(verdict.silence, true));
  for (const MeasuredTotal& total : verdict.totals) data.push_back(totalData(total, verdict.totalsKnown()));
  if (verdict.unusual.asked) data.push_back(unusualData(verdict));
  if (verdict.lists.nodesAsked || verdict.lists.areasAsked) data.push_back(listData(verdict));
  std::string text;
  for (const std::string& item : data) text += (text.empty() ? "" : " ") + item;
  return text;
}

// Why the data could not be judged, or empty.
std::string unknownReason(const CheckVerdict& verdict, const CheckSettings& settings) {
  const Silence& silence = verdict.silence;
  // This test comes first because the newest day, which the rest relies on, says something only
  // when a line had a date.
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
  // Parts are added in a fixed order: silent nodes, silent areas, totals, unusual days, list
  // findings. That is also their order in the status line.
  for (bool area : {false, true}) {
    std::string group = silenceGroup(verdict.silence, area, state, settings);
    if (!group.empty()) parts->push_back(std::move(group));
  }
  const std::string prefix = std::string(stateName(state)) + ": ";
  for (const SilentKey& key : verdict.silence.silent) {
    if (key.state != state) continue;
    *details += prefix + (key.area ? "area " : "node ") + shownName(key.name, settings) +
                whoAfter(key.listed, settings) + " silent for " + plural(key.days, "day", "days") +
                ", last traffic " + dayName(key.last) + "\n";
  }
  for (const MeasuredTotal& total : verdict.totals) {
    if (total.state != state) continue;
    parts->push_back(measuredText(total, verdict.yesterday));
    *details += prefix + parts->back() + "\n";
  }
  std::string unusual = unusualGroup(verdict.unusual, state, settings);
  if (!unusual.empty()) parts->push_back(std::move(unusual));
  // List findings carry no state of their own. Without this return they would be reported in the
  // critical pass as well, and so twice.
  if (state != CheckState::kWarning) return;
  listGroups(verdict, settings, parts);
  *details += listDetails(verdict, settings);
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
      // Leaves the switch for the shared return, which also answers for a value outside the
      // enumerators.
      break;
  }
  return "UNKNOWN";
}

std::string pluginText(const CheckVerdict& verdict, const CheckSettings& settings) {
  std::string status = unknownReason(verdict, settings);
  std::string details;
  // Critical goes first, so the gravest alerts lead both the status line and the long output.
  for (CheckState state : {CheckState::kCritical, CheckState::kWarning}) {
    std::vector<std::string> parts;
    alertsOf(verdict, settings, state, &parts, &details);
    // An unknown verdict keeps the reason as its status. The parts are dropped, but alertsOf has
    // already written the details, so the alerts still appear below.
    if (verdict.state == CheckState::kUnknown) continue;
    for (const std::string& part : parts) status += (status.empty() ? "" : "; ") + part;
  }
  if (verdict.totalsKnown()) details += unusualDetails(verdict.unusual, settings);
  // Reached with nothing to report: no reason and no part from either pass. It must stay after the
  // loop, which joins parts on whether the status is still empty.
  if (status.empty()) status = quietText(verdict.silence, settings);
  std::string text = std::string(kPluginName) + " " + std::string(stateName(verdict.state)) + " - " + status;
  text += " | " + performanceData(verdict, settings);
  return text + "\n" + details;
}

// Needs no verdict, so it suits a run that has none to show; the line carries no performance data.
std::string unknownText(std::string_view reason) {
  return std::string(kPluginName) + " UNKNOWN - " + std::string(reason) + "\n";
}

}  // namespace mirstat
