/*
 * Checks the plugin's output as whole strings, so wording, order, separators and line ends are all
 * fixed at once. The verdicts are built by verdictOf rather than judged from data, and each test
 * then sets the states or flags it needs before it calls pluginText. A change to any phrase in the
 * output has to be made in the expected strings too.
 */
#include "check/plugin_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mirstat {
namespace {

// Days support plain arithmetic, so kNewest - 9 is 2026-12-15 in the expected text.
const Day kNewest = dayOf(2026, 12, 24);

// A verdict as the judgement would leave it, made by hand.
CheckVerdict verdictOf(const CheckSettings& settings, std::vector<SilentKey> silent, uint64_t nodes,
                       uint64_t areas) {
  CheckVerdict verdict;
  verdict.silence.dated = true;
  verdict.silence.newest = kNewest;
  verdict.silence.nodesChecked = nodes;
  verdict.silence.areasChecked = areas;
  verdict.silence.silent = std::move(silent);
  verdict.yesterday = settings.today - 1;
  // The totals point at the thresholds inside `settings`, which therefore has to outlive the
  // verdict. The fixed amounts 1, 20 and 30 are what the expected performance data shows.
  verdict.totals = {{"tossed_msgs", "tossed", false, &settings.tossed, 1},
                    {"sent_bytes", "sent", true, &settings.sent, 20},
                    {"received_bytes", "received", true, &settings.received, 30}};
  // Relies on the enumerators rising from warning to critical. Only silent keys count here; a test
  // that alerts on a total sets that state itself.
  for (const SilentKey& key : verdict.silence.silent) verdict.state = std::max(verdict.state, key.state);
  return verdict;
}

TEST(PluginText, StatusLineNamesThreeOfAGroupThenCounts) {
  CheckSettings settings;
  settings.areas = true;
  settings.today = kNewest + 1;
  // "2:" alerts below 2, and the tossed total is 1, which gives "below 2" in the text and "2:" in
  // the warning field.
  ASSERT_TRUE(parseThreshold("2:", &settings.tossed));
  const CheckState crit = CheckState::kCritical, warn = CheckState::kWarning;
  // Four critical nodes are one more than the status line names, so it ends in "and 1 more" while
  // the long output still lists all four. The single area tests the singular "1 of 1 area".
  CheckVerdict verdict = verdictOf(settings,
                                   {{false, "1:1/1", kNewest - 9, 9, crit},
                                    {false, "1:1/2", kNewest - 8, 8, crit},
                                    {false, "1:1/3", kNewest - 7, 7, crit},
                                    {false, "1:1/4", kNewest - 7, 7, crit},
                                    {true, "RU.A", kNewest - 3, 3, warn}},
                                   5, 1);
  // The overall state stays critical; this only makes the total appear as a warning after the
  // silent groups.
  verdict.totals[0].state = warn;
  EXPECT_EQ(
      "MIRSTAT CRITICAL - 4 of 5 nodes silent for 7 days or more: 1:1/1 (9 days, last 2026-12-15), 1:1/2 (8 "
      "days, last 2026-12-16), 1:1/3 (7 days, last 2026-12-17) and 1 more; 1 of 1 area silent for 3 to 6 "
      "days: RU.A (3 days, last 2026-12-21); tossed 1 msg on 2026-12-24, below 2 | 'silent_nodes'=4;;;0;5 "
      "'silent_areas'=1;;;0;1 'tossed_msgs'=1;2:;;0 'sent_bytes'=20B;;;0 'received_bytes'=30B;;;0\n"
      "CRITICAL: node 1:1/1 silent for 9 days, last traffic 2026-12-15\n"
      "CRITICAL: node 1:1/2 silent for 8 days, last traffic 2026-12-16\n"
      "CRITICAL: node 1:1/3 silent for 7 days, last traffic 2026-12-17\n"
      "CRITICAL: node 1:1/4 silent for 7 days, last traffic 2026-12-17\n"
      "WARNING: area RU.A silent for 3 days, last traffic 2026-12-21\n"
      "WARNING: tossed 1 msg on 2026-12-24, below 2\n",
      pluginText(verdict, settings));
}

TEST(PluginText, UnknownSaysWhyAndStillListsTheAlerts) {
  CheckSettings settings;
  settings.criticalDays = 4;  // the warning band is one day
  settings.today = kNewest + 3;
  CheckVerdict verdict = verdictOf(settings, {{false, "1:1/1", kNewest - 3, 3, CheckState::kWarning}}, 1, 0);
  // A stale verdict turns the totals into U, but the silent count stays a number because the data
  // is dated.
  verdict.stale = true;
  verdict.state = CheckState::kUnknown;
  EXPECT_EQ(
      "MIRSTAT UNKNOWN - no traffic since 2026-12-24, 3 days before today (2026-12-27) | "
      "'silent_nodes'=1;;;0;1 'tossed_msgs'=U;;;0 'sent_bytes'=U;;;0 'received_bytes'=U;;;0\n"
      "WARNING: node 1:1/1 silent for 3 days, last traffic 2026-12-21\n",
      pluginText(verdict, settings));

  // A fresh verdict clears the stale flag and has no silent keys, so the status falls back to the
  // quiet sentence.
  verdict = verdictOf(settings, {}, 1, 0);
  verdict.state = CheckState::kOk;
  EXPECT_EQ(
      "MIRSTAT OK - none of 1 node silent for 3 days or more, newest day 2026-12-24 | 'silent_nodes'=0;;;0;1 "
      "'tossed_msgs'=1;;;0 'sent_bytes'=20B;;;0 'received_bytes'=30B;;;0\n",
      pluginText(verdict, settings));

  // Without dates the silent count becomes U as well and loses its maximum.
  verdict.silence.dated = false;
  verdict.state = CheckState::kUnknown;
  EXPECT_EQ(
      "MIRSTAT UNKNOWN - no traffic line in the data has a date | 'silent_nodes'=U;;;0 'tossed_msgs'=U;;;0 "
      "'sent_bytes'=U;;;0 'received_bytes'=U;;;0\n",
      pluginText(verdict, settings));
  EXPECT_EQ("MIRSTAT UNKNOWN - x: Permission denied\n", unknownText("x: Permission denied"));
}

TEST(PluginText, BarsInNamesCannotStartThePerformanceData) {
  CheckSettings settings;
  settings.areas = true;
  settings.nodes = false;
  settings.today = kNewest + 1;
  // The first bar is followed by text that looks like a performance field; the hundred after it
  // push the name past the length limit.
  const std::string name = "RU.A|'x'=1 " + std::string(100, '|');
  CheckVerdict verdict = verdictOf(settings, {{true, name, kNewest - 7, 7, CheckState::kCritical}}, 0, 1);
  // Each bar is shown as four characters. The start is 14 long and 45 more bars bring it to 194;
  // another would make 198, over the 197 that leave room for "...". The cut thus falls between
  // escapes, never inside one.
  std::string shown = "RU.A\\x7C'x'=1 ";
  while (shown.size() + 4 <= 197) shown += "\\x7C";
  EXPECT_EQ(
      "MIRSTAT CRITICAL - 1 of 1 area silent for 7 days or more: " + shown +
          "... (7 days, last 2026-12-17) | 'silent_areas'=1;;;0;1 'tossed_msgs'=1;;;0 'sent_bytes'=20B;;;0 "
          "'received_bytes'=30B;;;0\n"
          "CRITICAL: area " +
          shown + "... silent for 7 days, last traffic 2026-12-17\n",
      pluginText(verdict, settings));
}

}  // namespace
}  // namespace mirstat
