#include "days/changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "days/testing.h"

namespace mirstat {
namespace {

// "AREA ±bytes[ new]" for each change, then "quiet KEY bytes LASTDAY".
std::string describe(const TableChanges& table) {
  std::string text;
  for (const KeyChange& change : table.changed) {
    text += std::string(change.key) + " " + std::to_string(change.before) + ">" +
            std::to_string(change.last) + (change.isNew ? " new" : "") + "; ";
  }
  for (const QuietKey& key : table.quiet) {
    text += "quiet " + std::string(key.key) + " " + std::to_string(key.before) + " " +
            (key.hasLastDay ? dayName(key.lastDay) : "-") + "; ";
  }
  return text;
}

// Scans `log`, takes its periods `by` and compares the last with traffic
// with the one before, as the writers do.
struct Compared {
  DailyTraffic traffic;
  Changes changes;
};

void compare(const std::string& log, PeriodKind by, Compared* compared, Selection selection = Selection()) {
  DailyTraffic& traffic = compared->traffic;
  ASSERT_TRUE(scanDays(log, traffic));
  ChangeDays days;
  days.whole = &traffic;
  days.range = selection;
  Day first = 0;
  widenDatedSpan(traffic, selection, &days.dated, &first, &days.newest);
  selection.by = by;
  PeriodPlan plan;
  planPeriods(traffic, selection, &plan);
  std::vector<PeriodTables> periods(plan.datedPeriods);
  std::vector<const PeriodTables*> dated;
  for (size_t i = 0; i < periods.size(); ++i) {
    buildPeriod(plan, i, &periods[i]);
    dated.push_back(&periods[i]);
  }
  const size_t last = lastWithTraffic(dated);
  const bool hasLast = last < dated.size();
  compared->changes = compareLastPeriods(dated.size(), hasLast && last > 0 ? dated[last - 1] : nullptr,
                                         hasLast ? dated[last] : nullptr, days);
}

std::string line(const char* day, const char* area, int bytes) {
  return std::string(day) + " 10:00:00 " + area + ": toss - 1 msgs (" + std::to_string(bytes) + " bytes)\n";
}

std::string sent(const char* day, const char* node, int bytes) {
  return std::string(day) + " 10:00:00 [01] Sent to " + node + " - " + std::to_string(bytes) + " bytes\n";
}

// The last week ends on Wednesday: its three days against the same three
// of the week before. B.AREA's traffic on the 18th is outside them, so it
// is not quiet, but the 18th is A.AREA's last day.
TEST(Changes, AnIncompleteWeekIsComparedWithTheSameDaysBefore) {
  Compared compared;
  compare(line("2026-12-14", "A.AREA", 100) + line("2026-12-15", "C.AREA", 300) +
              line("2026-12-18", "A.AREA", 50) + line("2026-12-18", "B.AREA", 7000) +
              line("2026-12-21", "C.AREA", 600) + sent("2026-12-22", "2:5020/1", 10) +
              sent("2026-12-16", "2:5020/2", 20) + sent("2026-12-20", "2:5020/1", 1) +
              line("2026-12-23", "D.AREA", 1),
          PeriodKind::kWeek, &compared);
  const Changes& changes = compared.changes;
  ASSERT_EQ(ChangesOutcome::kCompared, changes.outcome);
  EXPECT_EQ("2026-W52", changes.last);
  EXPECT_EQ("2026-W51", changes.before);
  EXPECT_TRUE(changes.partial);
  EXPECT_EQ(dayOf(2026, 12, 21), changes.lastFirst);
  EXPECT_EQ(dayOf(2026, 12, 23), changes.lastLast);
  EXPECT_EQ(dayOf(2026, 12, 14), changes.beforeFirst);
  EXPECT_EQ(dayOf(2026, 12, 16), changes.beforeLast);
  EXPECT_EQ("C.AREA 300>600; D.AREA 0>1 new; quiet A.AREA 100 2026-12-18; ", describe(changes.echoes));
  EXPECT_EQ("2:5020/1 0>10 new; quiet 2:5020/2 20 2026-12-16; ", describe(changes.nodes));
}

TEST(Changes, Outcomes) {
  const struct {
    std::string log;
    PeriodKind by;
    ChangesOutcome outcome;
    const char* last;
    const char* before;
    bool partial;
  } cases[] = {
      {"", PeriodKind::kDay, ChangesOutcome::kNoDatedPeriods, "", "", false},
      {"no date 10:00:00 A.AREA: toss - 1 msgs (5 bytes)\n", PeriodKind::kDay,
       ChangesOutcome::kNoDatedPeriods, "", "", false},
      {line("2026-12-20", "A.AREA", 5), PeriodKind::kDay, ChangesOutcome::kOnlyPeriod, "2026-12-20", "",
       false},
      // A day against an empty day, and a week against the empty same days.
      {line("2026-12-18", "A.AREA", 5) + line("2026-12-20", "A.AREA", 5), PeriodKind::kDay,
       ChangesOutcome::kNothingBefore, "2026-12-20", "2026-12-19", false},
      {line("2026-12-19", "A.AREA", 5) + line("2026-12-22", "A.AREA", 5), PeriodKind::kWeek,
       ChangesOutcome::kNothingBefore, "2026-W52", "2026-W51", true},
      // A week that ends on its Sunday is over.
      {line("2026-12-19", "A.AREA", 5) + line("2026-12-27", "A.AREA", 5), PeriodKind::kWeek,
       ChangesOutcome::kCompared, "2026-W52", "2026-W51", false},
      {line("2026-12-01", "A.AREA", 5) + line("2026-12-31", "A.AREA", 5), PeriodKind::kMonth,
       ChangesOutcome::kOnlyPeriod, "2026-12", "", false},
  };
  for (const auto& known : cases) {
    Compared compared;
    compare(known.log, known.by, &compared);
    const Changes& changes = compared.changes;
    EXPECT_EQ(known.outcome, changes.outcome) << known.log;
    EXPECT_EQ(known.last, changes.last) << known.log;
    EXPECT_EQ(known.before, changes.before) << known.log;
    EXPECT_EQ(known.partial, changes.partial) << known.log;
  }
}

// The month before is shorter: its same days end with it.
TEST(Changes, AnIncompleteMonthAgainstAShorterOne) {
  Compared compared;
  compare(line("2027-02-27", "A.AREA", 5) + line("2027-03-30", "A.AREA", 9), PeriodKind::kMonth, &compared);
  const Changes& changes = compared.changes;
  ASSERT_EQ(ChangesOutcome::kCompared, changes.outcome);
  EXPECT_TRUE(changes.partial);
  EXPECT_EQ(dayOf(2027, 3, 1), changes.lastFirst);
  EXPECT_EQ(dayOf(2027, 3, 30), changes.lastLast);
  EXPECT_EQ(dayOf(2027, 2, 1), changes.beforeFirst);
  EXPECT_EQ(dayOf(2027, 2, 28), changes.beforeLast);
  EXPECT_EQ("A.AREA 5>9; ", describe(changes.echoes));
}

// --until cuts the span: the newest line within it decides, and a quiet
// key's last day is the last within the range.
TEST(Changes, WithinTheRange) {
  Compared compared;
  Selection range;
  range.hasUntil = true;
  range.until = dayOf(2026, 12, 21);
  compare(line("2026-12-20", "A.AREA", 5) + line("2026-12-20", "B.AREA", 5) +
              line("2026-12-21", "A.AREA", 6) + line("2026-12-24", "B.AREA", 5),
          PeriodKind::kDay, &compared, range);
  EXPECT_EQ(ChangesOutcome::kCompared, compared.changes.outcome);
  EXPECT_EQ("A.AREA 5>6; quiet B.AREA 5 2026-12-20; ", describe(compared.changes.echoes));
}

// Without the traffic per day, the periods are compared as they stand.
TEST(Changes, WithoutDays) {
  PeriodTables before, last;
  before.name = "2026-W51";
  last.name = "2026-W52";
  before.first = dayOf(2026, 12, 14);
  before.last = before.first + 6;
  last.first = dayOf(2026, 12, 21);
  last.last = last.first + 6;
  before.echoes = {{"A", 10, 1}, {"B", 30, 1}, {"Q", 5, 1}};
  last.echoes = {{"A", 40, 1}, {"B", 0, 1}, {"N", 2, 1}};
  const Changes changes = compareLastPeriods(2, &before, &last, ChangeDays());
  EXPECT_EQ(ChangesOutcome::kCompared, changes.outcome);
  EXPECT_FALSE(changes.partial);
  // Largest difference first, either way; ties as --top ranks.
  EXPECT_EQ("A 10>40; B 30>0; N 0>2 new; quiet Q 5 -; ", describe(changes.echoes));
}

TEST(Changes, PerCent) {
  int64_t tenths = 0;
  EXPECT_FALSE(perCentTenths(5, 0, &tenths));
  EXPECT_FALSE(perCentTenths(5, -3, &tenths));
  ASSERT_TRUE(perCentTenths(1, 3, &tenths));
  EXPECT_EQ(333, tenths);
  ASSERT_TRUE(perCentTenths(-1, 8, &tenths));
  EXPECT_EQ(-125, tenths);  // -12.5: half away from zero
  ASSERT_TRUE(perCentTenths(INT64_MAX, 1, &tenths));
  EXPECT_EQ(int64_t{100000000000000000}, tenths);
}

}  // namespace
}  // namespace mirstat
