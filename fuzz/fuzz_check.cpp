// libFuzzer target for mirstat-check's range syntax and its plugin output,
// over thresholds and traffic made from arbitrary bytes (names of any
// bytes, days around `today`, amounts of any value), with checks that
// catch what monitoring would misread, not only crashes:
//   - a range that reads is written back as a text that reads as the same
//     range, and alerts at the same values;
//   - the output is one status line "MIRSTAT STATE - text | perfdata" with
//     the state the verdict has, then only long-output lines; no "|" but the
//     one before the performance data;
//   - the performance data is what a strict reader of the guidelines'
//     grammar accepts: 'label'=value[UOM];[warn];[crit];[min];[max], the
//     labels quoted, the value a number or U, the thresholds ranges;
//   - so with nodelists and echo lists of any bytes beside the traffic;
//   - the unusual rule's median and median absolute deviation of up to 8
//     days of any amounts are those of a plain sort, and a spike is never
//     a drop nor found below the usual value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "check/plugin_text.h"
#include "check/unusual.h"
#include "fuzz_common.h"
#include "lists/parse.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace {

using namespace mirstat;
using mirstat::fuzz::check;

// Takes bytes from the front of the input.
struct Input {
  std::string_view bytes;
  uint8_t byte() {
    if (bytes.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(bytes[0]);
    bytes.remove_prefix(1);
    return b;
  }
  int64_t amount() {
    if (byte() % 2 == 0) return byte();
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return static_cast<int64_t>(value);
  }
  std::string text(size_t most) {
    std::string taken(bytes.substr(0, byte() % (most + 1)));
    bytes.remove_prefix(taken.size());
    return taken;
  }
};

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number as the guidelines write values: "-12", "310.5".
bool isNumber(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const size_t point = text.find('.');
  return isDigits(text.substr(0, point)) && (point == text.npos || isDigits(text.substr(point + 1)));
}

// One item of performance data, read as strictly as the guidelines write it.
bool strictItem(std::string_view item) {
  if (item.size() < 4 || item[0] != '\'') return false;
  const size_t close = item.find('\'', 1);
  if (close == std::string_view::npos || close == 1 || item.substr(1, close - 1).find('=') != item.npos)
    return false;
  if (close + 1 >= item.size() || item[close + 1] != '=') return false;
  std::vector<std::string_view> fields;
  std::string_view rest = item.substr(close + 2);
  for (size_t semicolon; (semicolon = rest.find(';')) != rest.npos; rest.remove_prefix(semicolon + 1))
    fields.push_back(rest.substr(0, semicolon));
  fields.push_back(rest);
  if (fields.size() > 5) return false;
  std::string_view value = fields[0];
  if (value != "U") {
    if (!value.empty() && value.back() == 'B') value.remove_suffix(1);
    if (!isNumber(value)) return false;
  }
  Range range;
  for (size_t i = 1; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    if (i <= 2 ? !parseRange(fields[i], &range) : !isNumber(fields[i])) return false;
  }
  return true;
}

void checkRangeRoundTrip(std::string_view text, Input& in) {
  Range range;
  if (!parseRange(text, &range)) return;
  Range again;
  check(parseRange(rangeText(range), &again), "a written range reads");
  for (int i = 0; i < 4; ++i) {
    const int64_t value = i == 0 ? range.low : i == 1 ? range.high : in.amount();
    check(rangeAlerts(range, value) == rangeAlerts(again, value), "a written range alerts alike");
  }
  check(!alertText(range).empty(), "an alert has words");
}

void checkOutput(const std::string& text, const CheckVerdict& verdict) {
  const size_t end = text.find('\n');
  check(end != std::string::npos && text.back() == '\n', "lines end in LF");
  const std::string_view status(text.data(), end);
  const std::string head = "MIRSTAT " + std::string(stateName(verdict.state)) + " - ";
  check(status.substr(0, head.size()) == head, "the status line names the state");
  const size_t bar = status.find(" | ");
  check(bar != status.npos && status.find('|') == bar + 1, "one | before the performance data");
  check(text.find('|', end) == std::string::npos, "no | in the long output");
  std::string_view data = status.substr(bar + 3);
  for (size_t space; !data.empty(); data.remove_prefix(space == data.npos ? data.size() : space + 1)) {
    space = data.find(' ');
    check(strictItem(data.substr(0, space)), "performance data the guidelines' grammar reads");
  }
  for (char c : text) check(c == '\n' || (c >= 0x20 && c < 0x7F), "printable ASCII");
}

// Twice the median of `values` by sorting them: the middle one twice, or
// the middle two added.
UsualWide plainTwiceMedian(std::vector<UsualWide> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] + values[n / 2] : values[n / 2 - 1] + values[n / 2];
}

void checkUsual(Input& in) {
  std::vector<int64_t> days(in.byte() % 9);
  for (int64_t& day : days) day = in.amount();
  const int64_t value = in.amount();
  const Usual usual = usualOf(days);
  check(usual.known == (days.size() >= 2), "two days or more are judged");
  if (!usual.known) return;
  const UsualWide twice = plainTwiceMedian(std::vector<UsualWide>(days.begin(), days.end()));
  check(usual.twice == twice, "the median of a plain sort");
  std::vector<UsualWide> deviations;
  for (int64_t day : days)
    deviations.push_back(2 * UsualWide{day} > twice ? 2 * UsualWide{day} - twice
                                                    : twice - 2 * UsualWide{day});
  check(usual.madFours == plainTwiceMedian(deviations), "the deviation of a plain sort");
  const UsualFactor factor{1 + in.byte(), in.byte() % 2 == 0 ? 1 : 10};
  const Unusualness kind = judgeUsual(value, usual, factor, in.amount() & 0xFFFFF);
  if (kind == Unusualness::kSpike) check(2 * UsualWide{value} > twice, "a spike lies above the usual value");
  if (kind == Unusualness::kDrop)
    check(4 * UsualWide{value} < twice, "a drop lies below half the usual value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  checkUsual(in);
  CheckSettings settings;
  settings.today = dayOf(2026, 12, 25);
  settings.areas = in.byte() % 2 == 1;
  settings.nodes = !settings.areas || in.byte() % 2 == 1;
  settings.staleDays = in.byte() % 4;
  settings.unusual = in.byte() % 2 == 1;
  Threshold* thresholds[] = {&settings.tossed, &settings.sent, &settings.received};
  for (Threshold* threshold : thresholds) {
    const std::string text = in.text(12);
    checkRangeRoundTrip(text, in);
    parseThreshold(text, threshold);
  }
  DailyTraffic traffic;
  std::vector<std::string> names;
  for (size_t count = in.byte() % 16; count > 0 && !in.bytes.empty(); --count) names.push_back(in.text(24));
  for (const std::string& name : names) {
    const bool area = in.byte() % 2 == 1;
    const uint8_t ago = in.byte();
    const uint32_t stamp = ago == 255 ? kUndatedStamp : stampOfDay(settings.today + 5 - ago % 120);
    const int64_t first = in.amount(), second = in.amount();
    if (area) {
      addStamped(traffic.echoDays, stamp, addEchoTraffic(traffic.echoes, name, first, second), first, second);
    } else {
      addStamped(traffic.nodeDays, stamp, addNodeTraffic(traffic.nodes, name, first, second), first, second);
    }
  }
  // A nodelist whose every line names a net of the traffic's, and an echo
  // list of any bytes, when asked.
  Lists lists;
  if (in.byte() % 2 == 1) {
    std::string nodelist = "Zone,2,Z,Z,Z,-Unpublished-,300\r\nHost,5020,N,N,N,-Unpublished-,300\r\n";
    nodelist += in.text(200);
    lists.nodelists.lists.emplace_back();
    parseNodelist(nodelist, &lists.nodelists.lists.back());
  }
  if (in.byte() % 2 == 1) {
    lists.echolists.lists.emplace_back();
    parseEchoList(in.text(200), &lists.echolists.lists.back());
  }
  const CheckVerdict verdict = judgeTraffic(traffic, settings, lists);
  checkOutput(pluginText(verdict, settings), verdict);
  return 0;
}
