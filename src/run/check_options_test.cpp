#include "run/check_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirstat {
namespace {

Day fixedToday() { return dayOf(2026, 12, 25); }

struct Parsed {
  CheckCommand command;
  CheckOptions options;
};

Parsed parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "anything");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.command =
      parseCheckOptions(static_cast<int>(arguments.size()), argv.data(), fixedToday, &parsed.options);
  return parsed;
}

TEST(CheckOptions, RunsWithWhatWasGiven) {
  Parsed parsed =
      parse({"-w", "2", "--critical=5", "--lookback=30", "--areas", "--ignore=2:5020/*", "--ignore", "RU.*",
             "--stale=0", "--today=2026-02-28", "--tossed=10:", "--sent=,~:100", "--received=@1:2,3", "-q",
             "-t", "4", "--date-format=%d.%m.%Y", "a.log", "-"});
  ASSERT_EQ(CheckCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
  const CheckSettings& settings = parsed.options.settings;
  EXPECT_EQ(2, settings.warningDays);
  EXPECT_EQ(5, settings.criticalDays);
  EXPECT_EQ(30, settings.lookbackDays);
  EXPECT_TRUE(settings.nodes && settings.areas);
  EXPECT_EQ((std::vector<std::string>{"2:5020/*", "RU.*"}), settings.ignore);
  EXPECT_EQ(0, settings.staleDays);
  EXPECT_EQ(dayOf(2026, 2, 28), settings.today);
  EXPECT_TRUE(settings.tossed.hasWarning && !settings.tossed.hasCritical && settings.tossed.warning.noHigh);
  EXPECT_TRUE(!settings.sent.hasWarning && settings.sent.hasCritical && settings.sent.critical.noLow);
  EXPECT_TRUE(settings.received.warning.inside && settings.received.critical.high == 3);
  EXPECT_TRUE(parsed.options.quiet);
  EXPECT_EQ(4, parsed.options.timeoutSeconds);
  EXPECT_TRUE(parsed.options.dateFormat.pattern);
  EXPECT_EQ((std::vector<std::string>{"a.log", "-"}), parsed.options.logs);

  Parsed plain = parse({"--db=h.db", "--areas-only"});
  ASSERT_EQ(CheckCommand::Kind::kRun, plain.command.kind) << plain.command.problem;
  const CheckSettings& defaults = plain.options.settings;
  EXPECT_EQ(3, defaults.warningDays);
  EXPECT_EQ(7, defaults.criticalDays);
  EXPECT_EQ(90, defaults.lookbackDays);
  EXPECT_EQ(1, defaults.staleDays);
  EXPECT_TRUE(!defaults.nodes && defaults.areas);
  EXPECT_EQ(fixedToday(), defaults.today);
  EXPECT_EQ(10, plain.options.timeoutSeconds);
  EXPECT_FALSE(plain.options.quiet);
  EXPECT_EQ("h.db", plain.options.history);
  // Days past the calendar's span judge as its span does.
  EXPECT_EQ(3652059, parse({"--lookback=99999999999999999999", "x"}).options.settings.lookbackDays);
}

TEST(CheckOptions, UnusualWithAndWithoutItsFactor) {
  const struct {
    std::vector<std::string> arguments;
    bool unusual;
    int64_t numerator, denominator, bytes, msgs;
  } cases[] = {
      {{"x"}, false, 4, 1, 102400, 100},
      {{"--unusual", "x"}, true, 4, 1, 102400, 100},
      {{"--unusual=2.5", "x"}, true, 25, 10, 102400, 100},
      {{"--unusual", "--unusual-min=0", "x"}, true, 4, 1, 0, 100},
      {{"--unusual-min=5000,7", "--unusual=10", "x"}, true, 10, 1, 5000, 7},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    ASSERT_EQ(CheckCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
    const CheckSettings& settings = parsed.options.settings;
    EXPECT_EQ(c.unusual, settings.unusual) << c.arguments[0];
    EXPECT_EQ(c.numerator, settings.usualFactor.numerator) << c.arguments[0];
    EXPECT_EQ(c.denominator, settings.usualFactor.denominator) << c.arguments[0];
    EXPECT_EQ(c.bytes, settings.usualLeastBytes) << c.arguments[0];
    EXPECT_EQ(c.msgs, settings.usualLeastMsgs) << c.arguments[0];
  }
  // "--unusual 4" is --unusual and a LOG named 4, as getopt_long reads an
  // optional value.
  EXPECT_EQ((std::vector<std::string>{"4", "x"}), parse({"--unusual", "4", "x"}).options.logs);
  for (const char* bad : {"--unusual=0", "--unusual=", "--unusual=-1", "--unusual-min=", "--unusual-min=1,",
                          "--unusual-min=,1", "--unusual-min=1,2,3", "--unusual-min=1k"}) {
    EXPECT_EQ(CheckCommand::Kind::kUsageError, parse({bad, "x"}).command.kind) << bad;
  }
}

TEST(CheckOptions, HelpAndVersionStopTheParse) {
  EXPECT_EQ(CheckCommand::Kind::kHelp, parse({"--help", "--bogus"}).command.kind);
  EXPECT_EQ(CheckCommand::Kind::kVersion, parse({"-V"}).command.kind);
}

TEST(CheckOptions, UsageErrors) {
  const struct {
    std::vector<std::string> arguments;
    const char* problem;
  } cases[] = {
      {{}, "no LOG and no --db=FILE given"},
      {{"--db=h.db", "a.log"},
       "give --db=FILE or LOGs, not both: the check reads a history, it does not record one"},
      {{"--db="}, "--db needs a FILE"},
      {{"-w", "0", "a"}, "invalid number of days '0' for --warning: use a whole number from 1 up"},
      {{"-c", "-1", "a"}, "invalid number of days '-1' for --critical: use a whole number from 1 up"},
      {{"--stale=x", "a"}, "invalid number of days 'x' for --stale: use a whole number from 0 up"},
      {{"-w", "8", "a"}, "--warning 8 is more than --critical 7"},
      {{"--lookback=7", "a"}, "--lookback 7 must be more than --critical 7"},
      {{"--today=2026-12", "a"}, "invalid date '2026-12' for --today: use YYYY-MM-DD"},
      {{"--today=2026-02-29", "a"}, "invalid date '2026-02-29' for --today: use YYYY-MM-DD"},
      {{"--tossed=10:5", "a"},
       "invalid threshold '10:5' for --tossed: use WARN[,CRIT], each a range of whole numbers as 10, 10:, "
       "~:10, "
       "10:20 or @10:20"},
      {{"-t", "1s", "a"}, "invalid time '1s' for --timeout: use a whole number of seconds"},
      {{"--bogus", "a"}, "unrecognized option '--bogus'"},
      {{"--quiet=1", "a"}, "unrecognized option '--quiet=1'"},
      {{"-x", "a"}, "invalid option -- 'x'"},
      {{"a", "-w"}, "option requires an argument -- 'w'"},
      {{"a", "--ignore"}, "option '--ignore' requires an argument"},
      {{"--charset=KOI9", "a"},
       "unknown character set 'KOI9' for --charset: 'iconv --list' names those known"},
      {{"--date-format=%Y", "a"}, nullptr},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.arguments);
    EXPECT_EQ(CheckCommand::Kind::kUsageError, parsed.command.kind) << (c.problem ? c.problem : "");
    if (c.problem != nullptr) {
      EXPECT_EQ(c.problem, parsed.command.problem);
    }
  }
}

TEST(CheckOptions, ListsInTheOrderGiven) {
  Parsed parsed = parse({"--nodelist=NODELIST.003", "--echolist", "BACKBONE.NA", "--nodelist", "OTHERNET.Z03",
                         "--echolist=ELIST.NA", "a.log"});
  ASSERT_EQ(CheckCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
  EXPECT_EQ((std::vector<std::string>{"NODELIST.003", "OTHERNET.Z03"}), parsed.options.nodelists);
  EXPECT_EQ((std::vector<std::string>{"BACKBONE.NA", "ELIST.NA"}), parsed.options.echolists);
  EXPECT_EQ((std::vector<std::string>{"a.log"}), parsed.options.logs);
  EXPECT_TRUE(parse({"a.log"}).options.nodelists.empty());
  EXPECT_EQ("--nodelist needs a FILE", parse({"--nodelist=", "a.log"}).command.problem);
  EXPECT_EQ("--echolist needs a FILE", parse({"--echolist=", "a.log"}).command.problem);
}

}  // namespace
}  // namespace mirstat
