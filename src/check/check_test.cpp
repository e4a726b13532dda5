#include "check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lists/parse.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace mirstat {
namespace {

TEST(CheckThreshold, WarningCriticalAndState) {
  Threshold both;
  ASSERT_TRUE(parseThreshold("10:,5:", &both));
  EXPECT_EQ(CheckState::kCritical, thresholdState(both, 4));
  EXPECT_EQ(CheckState::kWarning, thresholdState(both, 5));
  EXPECT_EQ(CheckState::kWarning, thresholdState(both, 9));
  EXPECT_EQ(CheckState::kOk, thresholdState(both, 10));
  Threshold critical;
  ASSERT_TRUE(parseThreshold(",~:100", &critical));
  EXPECT_FALSE(critical.hasWarning);
  EXPECT_EQ(CheckState::kCritical, thresholdState(critical, 101));
  EXPECT_EQ(CheckState::kOk, thresholdState(Threshold(), 101));
  for (const char* text : {"", ",", "1,2,3", "x,1", "1,x"}) {
    Threshold threshold;
    EXPECT_FALSE(parseThreshold(text, &threshold)) << text;
  }
}

// Traffic per day made by hand: each (key, day) a recorded line.
struct Line {
  bool area;
  std::string_view key;
  Day day;  // 0: undated
  int64_t first, second;
};

void fill(DailyTraffic& traffic, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    const uint32_t stamp = line.day == 0 ? kUndatedStamp : stampOfDay(line.day);
    if (line.area) {
      addStamped(traffic.echoDays, stamp, addEchoTraffic(traffic.echoes, line.key, line.first, line.second),
                 line.first, line.second);
    } else {
      addStamped(traffic.nodeDays, stamp, addNodeTraffic(traffic.nodes, line.key, line.first, line.second),
                 line.first, line.second);
    }
  }
}

const Day kNewest = dayOf(2026, 12, 24);

TEST(CheckSilence, DaysCountedToTheNewestDay) {
  DailyTraffic traffic;
  fill(traffic, {
                    {false, "2:5020/1", kNewest, 0, 10},
                    {false, "2:5020/2", kNewest - 2, 5, 0},   // 2 days: quiet, not silent
                    {false, "2:5020/3", kNewest - 3, 5, 0},   // 3: warning
                    {false, "2:5020/3", kNewest - 9, 5, 0},   // an older day does not count
                    {false, "2:5020/3", kNewest + 2, 5, 0},   // nor one after today
                    {false, "2:5020/4", kNewest - 7, 0, 0},   // 7: critical, zero bytes are a line
                    {false, "2:5020/5", kNewest - 89, 1, 1},  // 89: critical still
                    {false, "2:5020/6", kNewest - 90, 1, 1},  // 90: gone, not counted
                    {false, "2:5020/7", 0, 1, 1},             // undated alone: not counted
                    {false, "1:1/1", kNewest - 7, 1, 1},      // ties: table (address) order
                    {true, "RU.QUIET", kNewest - 30, 1, 1},   // areas only when asked
                    {true, "RU.NEWEST", kNewest + 0, 1, 1},
                    {true, "RU.LATER", kNewest + 3, 1, 1},  // after today: not in the data
                });
  CheckSettings settings;
  settings.today = kNewest + 1;
  Silence silence = findSilence(traffic, settings);
  ASSERT_TRUE(silence.dated);
  EXPECT_EQ(kNewest, silence.newest);
  EXPECT_EQ(6u, silence.nodesChecked);
  EXPECT_EQ(0u, silence.areasChecked);
  const struct {
    const char* name;
    int64_t days;
    CheckState state;
  } expected[] = {{"2:5020/5", 89, CheckState::kCritical},
                  {"1:1/1", 7, CheckState::kCritical},
                  {"2:5020/4", 7, CheckState::kCritical},
                  {"2:5020/3", 3, CheckState::kWarning}};
  ASSERT_EQ(std::size(expected), silence.silent.size());
  for (size_t i = 0; i < silence.silent.size(); ++i) {
    EXPECT_EQ(expected[i].name, silence.silent[i].name) << i;
    EXPECT_EQ(expected[i].days, silence.silent[i].days) << i;
    EXPECT_EQ(expected[i].state, silence.silent[i].state) << i;
    EXPECT_EQ(kNewest - expected[i].days, silence.silent[i].last) << i;
  }

  settings.areas = true;
  settings.nodes = false;
  settings.ignore = {"RU.N*"};
  silence = findSilence(traffic, settings);
  EXPECT_EQ(1u, silence.areasChecked);
  ASSERT_EQ(1u, silence.silent.size());
  EXPECT_TRUE(silence.silent[0].area);
  EXPECT_EQ("RU.QUIET", silence.silent[0].name);
}

TEST(CheckSilence, IgnoredAndUndated) {
  DailyTraffic traffic;
  fill(traffic, {{false, "2:5020/1", kNewest, 0, 0},
                 {false, "2:5020/99", kNewest - 8, 0, 0},
                 {false, std::string_view("2:5020/9\0x", 10), kNewest - 8, 0, 0}});
  CheckSettings settings;
  settings.ignore = {"2:5020/9?", "*/nothing"};
  settings.today = kNewest + 1;
  const Silence silence = findSilence(traffic, settings);
  EXPECT_EQ(2u, silence.nodesChecked);
  ASSERT_EQ(1u, silence.silent.size());
  EXPECT_EQ(std::string_view("2:5020/9\0x", 10), silence.silent[0].name);  // a NUL matches no pattern

  DailyTraffic undated;
  fill(undated, {{false, "2:5020/1", 0, 1, 1}});
  EXPECT_FALSE(findSilence(undated, settings).dated);
}

TEST(CheckTraffic, StatesAndWhatTheyPrint) {
  DailyTraffic traffic;
  fill(traffic, {{false, "2:5020/1", kNewest, 100, 200},
                 {false, "2:5020/1", kNewest - 1, 1, 1},
                 {false, "2:5020/2\x1B[2J\\", kNewest - 8, 1, 1},
                 {true, "RU.FIDO", kNewest, 7, 700}});
  CheckSettings settings;
  settings.today = kNewest + 1;
  CheckOutcome outcome = checkTraffic(traffic, settings, Lists());
  EXPECT_EQ(CheckState::kCritical, outcome.state);
  EXPECT_EQ(
      "MIRSTAT CRITICAL - 1 of 2 nodes silent for 7 days or more: 2:5020/2\\x1B[2J\\\\ (8 days, last "
      "2026-12-16) | 'silent_nodes'=1;;;0;2 'tossed_msgs'=7;;;0 'sent_bytes'=200B;;;0 "
      "'received_bytes'=100B;;;0\n"
      "CRITICAL: node 2:5020/2\\x1B[2J\\\\ silent for 8 days, last traffic 2026-12-16\n",
      outcome.text);

  settings.ignore = {"2:5020/2*"};
  ASSERT_TRUE(parseThreshold("~:199,~:200", &settings.sent));
  outcome = checkTraffic(traffic, settings, Lists());
  EXPECT_EQ(CheckState::kWarning, outcome.state);
  EXPECT_EQ(
      "MIRSTAT WARNING - sent 200 B on 2026-12-24, above 199 | 'silent_nodes'=0;;;0;1 'tossed_msgs'=7;;;0 "
      "'sent_bytes'=200B;~:199;~:200;0 'received_bytes'=100B;;;0\n"
      "WARNING: sent 200 B on 2026-12-24, above 199\n",
      outcome.text);

  settings.today = kNewest + 2;  // yesterday has no traffic, and the data does not reach it
  outcome = checkTraffic(traffic, settings, Lists());
  EXPECT_EQ(CheckState::kUnknown, outcome.state);
  EXPECT_EQ(
      "MIRSTAT UNKNOWN - no traffic since 2026-12-24, 2 days before today (2026-12-26) | "
      "'silent_nodes'=0;;;0;1 "
      "'tossed_msgs'=U;;;0 'sent_bytes'=U;~:199;~:200;0 'received_bytes'=U;;;0\n",
      outcome.text);
  settings.staleDays = 2;
  outcome = checkTraffic(traffic, settings, Lists());
  EXPECT_EQ(CheckState::kOk, outcome.state);
  EXPECT_EQ(
      "MIRSTAT OK - none of 1 node silent for 3 days or more, newest day 2026-12-24 | 'silent_nodes'=0;;;0;1 "
      "'tossed_msgs'=0;;;0 'sent_bytes'=0B;~:199;~:200;0 'received_bytes'=0B;;;0\n",
      outcome.text);
}

TEST(CheckTraffic, LongNamesAreCut) {
  DailyTraffic traffic;
  const std::string name = "2:5020/" + std::string(300, '\x01');
  fill(traffic, {{false, "2:5020/1", kNewest, 0, 0}, {false, name, kNewest - 7, 0, 0}});
  CheckSettings settings;
  settings.today = kNewest + 1;
  const CheckOutcome outcome = checkTraffic(traffic, settings, Lists());
  std::string shown = "2:5020/";
  while (shown.size() + 4 <= 197) shown += "\\x01";
  EXPECT_NE(std::string::npos, outcome.text.find("CRITICAL: node " + shown + "... silent for 7 days"));
  EXPECT_GE(200u, (shown + "...").size());
}

// The nodes of the newest day that the nodelist does not list or lists as
// Down or Hold, and its areas that the echo list does not name, each a
// warning; a listed node that fell silent is named where its silence is.
TEST(CheckTraffic, WhatTheListsSay) {
  Lists lists;
  lists.nodelists.lists.emplace_back();
  parseNodelist(
      "Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\r\n"
      "Host,5020,Moscow_Net,Moscow,Net_Coordinator,-Unpublished-,300,CM\r\n"
      ",1,First_Station,Moscow,Ivan_Petrov,-Unpublished-,300,IBN\r\n"
      "Down,2,Gone_Station,Moscow,Anna|Ivanova,-Unpublished-,300\r\n"
      "Hold,3,_,Moscow,_,-Unpublished-,300\r\n"
      "Pvt,4,Private,Moscow,P\xC4tr,-Unpublished-,300\r\n"
      ",7,Quiet_Station,Moscow,Q_Sysop,-Unpublished-,300\r\n\x1A",
      &lists.nodelists.lists.back());
  lists.echolists.lists.emplace_back();
  parseEchoList("RU.FIDO  Talk of the Fido\r\n", &lists.echolists.lists.back());

  DailyTraffic traffic;
  fill(traffic, {{false, "2:5020/1", kNewest, 1, 1},
                 {false, "2:5020/2", kNewest, 1, 1},
                 {false, "2:5020/3.0", kNewest, 1, 1},
                 {false, "2:5020/4.1", kNewest, 1, 1},  // a point takes its boss node's entry
                 {false, "2:5020/5", kNewest, 0, 0},    // zero bytes are still a line
                 {false, "2:5020/6.2", kNewest, 1, 1},
                 {false, "2:5020/8", kNewest - 1, 1, 1},  // quiet, but not on the newest day
                 {false, "1:1/1", kNewest, 1, 1},         // ignored
                 {false, "2:5020/7", kNewest - 3, 1, 1},  // silent, and listed
                 {true, "RU.FIDO", kNewest, 1, 1},
                 {true, "RU.NEW", kNewest, 1, 1},
                 {true, "RU.OLD", kNewest - 1, 1, 1}});
  CheckSettings settings;
  settings.today = kNewest + 1;
  settings.ignore = {"1:*"};
  const CheckOutcome outcome = checkTraffic(traffic, settings, lists);
  EXPECT_EQ(CheckState::kWarning, outcome.state);
  EXPECT_EQ(
      "MIRSTAT WARNING - 1 of 8 nodes silent for 3 to 6 days: 2:5020/7 (Quiet Station, 3 days, last "
      "2026-12-21); 2 of 6 nodes with traffic on 2026-12-24 not in the nodelist: 2:5020/5, 2:5020/6.2; 1 of "
      "6 "
      "nodes with traffic on 2026-12-24 listed as Down: 2:5020/2; 1 of 6 nodes with traffic on 2026-12-24 "
      "listed as Hold: 2:5020/3.0; 1 of 2 areas with traffic on 2026-12-24 not in the echo list: RU.NEW | "
      "'silent_nodes'=1;;;0;8 'tossed_msgs'=2;;;0 'sent_bytes'=6B;;;0 'received_bytes'=6B;;;0 "
      "'unlisted_nodes'=2;;;0;6 'down_nodes'=1;;;0;6 'hold_nodes'=1;;;0;6 'unlisted_areas'=1;;;0;2\n"
      "WARNING: node 2:5020/7 (Quiet Station, Q Sysop) silent for 3 days, last traffic 2026-12-21\n"
      "WARNING: node 2:5020/5 not in the nodelist, traffic on 2026-12-24\n"
      "WARNING: node 2:5020/6.2 not in the nodelist, traffic on 2026-12-24\n"
      "WARNING: node 2:5020/2 (Gone Station, Anna\\x7CIvanova) listed as Down, traffic on 2026-12-24\n"
      "WARNING: node 2:5020/3.0 listed as Hold, traffic on 2026-12-24\n"
      "WARNING: area RU.NEW not in the echo list, traffic on 2026-12-24\n",
      outcome.text);

  // All listed: OK, and the counts say so; without dated data they are unknown.
  settings.ignore = {"1:*", "2:5020/[2356]*", "RU.NEW", "2:5020/7"};
  EXPECT_EQ(
      "MIRSTAT OK - none of 3 nodes silent for 3 days or more, newest day 2026-12-24 | "
      "'silent_nodes'=0;;;0;3 "
      "'tossed_msgs'=2;;;0 'sent_bytes'=6B;;;0 'received_bytes'=6B;;;0 'unlisted_nodes'=0;;;0;2 "
      "'down_nodes'=0;;;0;2 'hold_nodes'=0;;;0;2 'unlisted_areas'=0;;;0;1\n",
      checkTraffic(traffic, settings, lists).text);
  DailyTraffic undated;
  fill(undated, {{false, "2:5020/5", 0, 1, 1}});
  lists.nodelists.lists.clear();
  EXPECT_EQ(
      "MIRSTAT UNKNOWN - no traffic line in the data has a date | 'silent_nodes'=U;;;0 'tossed_msgs'=U;;;0 "
      "'sent_bytes'=U;;;0 'received_bytes'=U;;;0 'unlisted_areas'=U;;;0\n",
      checkTraffic(undated, settings, lists).text);
}

}  // namespace
}  // namespace mirstat
