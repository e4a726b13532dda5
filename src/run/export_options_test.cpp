#include "run/export_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirstat {
namespace {

Day fixedToday() { return dayOf(2026, 12, 25); }

struct Parsed {
  ExportCommand command;
  ExportOptions options;
};

Parsed parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "anything");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.command =
      parseExportOptions(static_cast<int>(arguments.size()), argv.data(), fixedToday, &parsed.options);
  return parsed;
}

TEST(ExportOptions, RunsWithWhatWasGiven) {
  Parsed parsed = parse({"-f", "json", "--by=week", "--since=yesterday", "--until=2026-12", "-n", "3", "-o",
                         "out.json", "--db=h.db", "--wait=5", "--keep-hours=0", "a.log", "-"});
  ASSERT_EQ(ExportCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
  const ExportOptions& options = parsed.options;
  EXPECT_EQ(ExportFormat::kJson, options.format);
  EXPECT_EQ(PeriodKind::kWeek, options.selection.by);
  EXPECT_TRUE(options.selection.hasSince && options.selection.hasUntil);
  EXPECT_EQ(dayOf(2026, 12, 24), options.selection.since);
  EXPECT_EQ(dayOf(2026, 12, 31), options.selection.until);
  EXPECT_EQ(3u, options.selection.top);
  EXPECT_EQ("out.json", options.output);
  EXPECT_EQ("h.db", options.history);
  EXPECT_EQ(5, options.waitSeconds);
  EXPECT_EQ(0, options.keepHours);
  EXPECT_EQ((std::vector<std::string>{"a.log", "-"}), options.logs);

  Parsed plain = parse({"a.log"});
  EXPECT_EQ(ExportFormat::kCsv, plain.options.format);
  EXPECT_EQ(ExportTable::kEchoes, plain.options.table);
  EXPECT_EQ("-", plain.options.output);
  EXPECT_EQ(30, plain.options.waitSeconds);
  EXPECT_EQ(0u, plain.options.selection.top);
}

// An hour of --since is its start, of --until its end; a day's ends are
// its first and last hour; "T" needs two digits of an hour of the day.
TEST(ExportOptions, HoursOfTheRange) {
  const struct {
    const char* since;
    const char* until;
    PeriodKind by;
    Day sinceDay;
    int sinceHour;
    Day untilDay;
    int untilHour;
  } cases[] = {
      {"2026-12-20T14", "2026-12-21T00", PeriodKind::kHour, dayOf(2026, 12, 20), 14, dayOf(2026, 12, 21), 0},
      {"2026-12-20T00", "2026-12-20T23", PeriodKind::kHourOfDay, dayOf(2026, 12, 20), 0, dayOf(2026, 12, 20),
       23},
      {"2026-12", "yesterday", PeriodKind::kHour, dayOf(2026, 12, 1), 0, dayOf(2026, 12, 24), 23},
  };
  for (const auto& known : cases) {
    Parsed parsed = parse({std::string("--since=") + known.since, std::string("--until=") + known.until,
                           std::string("--by=") + std::string(periodKindName(known.by)), "a"});
    ASSERT_EQ(ExportCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
    const Selection& selection = parsed.options.selection;
    EXPECT_EQ(known.by, selection.by) << known.since;
    EXPECT_EQ(known.sinceDay, selection.since) << known.since;
    EXPECT_EQ(known.sinceHour, selection.sinceHour) << known.since;
    EXPECT_EQ(known.untilDay, selection.until) << known.until;
    EXPECT_EQ(known.untilHour, selection.untilHour) << known.until;
  }
  for (const char* bad : {"2026-12-20T24", "2026-12-20T1", "2026-12-20T001", "2026-12-20 14", "2026-12-20t14",
                          "2026-02-29T10", "2026-12T10", "todayT10"}) {
    EXPECT_EQ(ExportCommand::Kind::kUsageError, parse({std::string("--until=") + bad, "a"}).command.kind)
        << bad;
  }
}

TEST(ExportOptions, Formats) {
  const struct {
    const char* name;
    ExportFormat format;
  } cases[] = {{"csv", ExportFormat::kCsv},
               {"json", ExportFormat::kJson},
               {"html", ExportFormat::kHtml},
               {"text", ExportFormat::kText}};
  for (const auto& known : cases) {
    Parsed parsed = parse({std::string("--format=") + known.name, "a"});
    ASSERT_EQ(ExportCommand::Kind::kRun, parsed.command.kind) << known.name;
    EXPECT_EQ(known.format, parsed.options.format) << known.name;
    // --top is left to the writer, which has its own default for text.
    EXPECT_EQ(0u, parsed.options.selection.top) << known.name;
  }
  EXPECT_EQ(ExportCommand::Kind::kUsageError, parse({"-f", "TEXT", "a"}).command.kind);
  EXPECT_EQ(ExportCommand::Kind::kUsageError, parse({"-f", "txt", "a"}).command.kind);
}

// The metrics leave --top to the model's default (0) unless told, and take
// 0 for every key (one too many for size_t), wherever --top and --format
// stand.
TEST(ExportOptions, MetricsTop) {
  const struct {
    std::vector<std::string> arguments;
    size_t top;
  } cases[] = {
      {{"-f", "prometheus", "a"}, 0},
      {{"-f", "prometheus", "--top=0", "a"}, SIZE_MAX},
      {{"--top=0", "--format=prometheus", "a"}, SIZE_MAX},
      {{"-n", "0", "-n", "3", "-f", "prometheus", "a"}, 3},
      {{"-n", "3", "-n", "0", "-f", "prometheus", "a"}, SIZE_MAX},
  };
  for (const auto& known : cases) {
    Parsed parsed = parse(known.arguments);
    ASSERT_EQ(ExportCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
    EXPECT_EQ(ExportFormat::kPrometheus, parsed.options.format);
    EXPECT_EQ(known.top, parsed.options.selection.top) << known.arguments[known.arguments.size() - 2];
  }
}

TEST(ExportOptions, HelpAndVersionStopTheParse) {
  EXPECT_EQ(ExportCommand::Kind::kHelp, parse({"--help", "--bogus"}).command.kind);
  EXPECT_EQ(ExportCommand::Kind::kVersion, parse({"-V"}).command.kind);
}

TEST(ExportOptions, UsageErrors) {
  const struct {
    std::vector<std::string> arguments;
    const char* problem;
  } cases[] = {
      {{}, "no LOG given"},
      {{"-f", "xml", "a"}, "invalid format 'xml': use csv, json, html, text or prometheus"},
      {{"-t", "areas", "a"}, "invalid table 'areas': use echoes or nodes"},
      {{"-b", "year", "a"}, "invalid period 'year': use hour, hour-of-day, day, week, month or log"},
      {{"--since=2026-13-01", "a"},
       "invalid date '2026-13-01' for --since: use YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM, today or yesterday"},
      {{"--top=0", "a"}, "invalid count '0' for --top: use a whole number from 1 up"},
      {{"--top=-1", "a"}, "invalid count '-1' for --top: use a whole number from 1 up"},
      {{"--top=00", "-f", "json", "a"}, "invalid count '00' for --top: use a whole number from 1 up"},
      {{"-n", "0", "-f", "prometheus", "-f", "text", "a"},
       "invalid count '0' for --top: use a whole number from 1 up"},
      {{"-f", "prometheus", "-t", "nodes", "a"}, "--table applies to CSV; the metrics hold both tables"},
      {{"-f", "prometheus", "--by=day", "a"},
       "--by does not go with --format=prometheus: counters are totals over everything read"},
      {{"--by=log", "-f", "prometheus", "a"},
       "--by does not go with --format=prometheus: counters are totals over everything read"},
      {{"-f", "prometheus", "--since=2026-12", "a"},
       "--since does not go with --format=prometheus: counters are totals over everything read"},
      {{"-f", "prometheus", "--until=today", "--db=h"},
       "--until does not go with --format=prometheus: counters are totals over everything read"},
      {{"--wait=1.5", "--db=h", "a"}, "invalid time '1.5' for --wait: use a whole number of seconds"},
      {{"--db=", "a"}, "--db needs a FILE"},
      {{"--db=-", "a"}, "--db needs a FILE, not standard input"},
      {{"-f", "json", "-t", "nodes", "a"}, "--table applies to CSV; JSON holds both tables"},
      {{"-f", "html", "-t", "nodes", "a"}, "--table applies to CSV; the page holds both tables"},
      {{"-f", "text", "--table=echoes", "a"}, "--table applies to CSV; the text report holds both tables"},
      {{"--table=nodes", "--format=text", "a"}, "--table applies to CSV; the text report holds both tables"},
      {{"--since=2026-12-02", "--until=2026-12-01", "a"}, "--since 2026-12-02 is after --until 2026-12-01"},
      {{"--since=2026-12-20T15", "--until=2026-12-20T14", "a"},
       "--since 2026-12-20T15 is after --until 2026-12-20T14"},
      {{"--since=2026-12-21", "--until=2026-12-20T23", "a"},
       "--since 2026-12-21 is after --until 2026-12-20"},
      {{"--since=2026-12-20T25", "a"},
       "invalid date '2026-12-20T25' for --since: use YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM, today or "
       "yesterday"},
      {{"--db=h", "--by=log"}, "--by=log does not go with --db: the history keeps days, not logs"},
      {{"--wait=3", "a"}, "--wait applies to --db"},
      {{"--keep-hours=5", "a"}, "--keep-hours applies to --db"},
      {{"--keep-hours=-1", "--db=h", "a"},
       "invalid count '-1' for --keep-hours: use a whole number of days from 0 up"},
      {{"--keep-hours=", "--db=h"},
       "invalid count '' for --keep-hours: use a whole number of days from 0 up"},
      {{"--charset=NO-SUCH", "-f", "text", "a"},
       "unknown character set 'NO-SUCH' for --charset: 'iconv --list' names those known"},
      {{"--charset=CP866//TRANSLIT", "-f", "html", "a"},
       "unknown character set 'CP866//TRANSLIT' for --charset: 'iconv --list' names those known"},
      {{"--charset=CP866", "a"},
       "--charset applies to the text report and the page; data formats keep a name's bytes"},
      {{"--charset=CP866", "-f", "json", "a"},
       "--charset applies to the text report and the page; data formats keep a name's bytes"},
      {{"-f", "prometheus", "--charset=CP866", "a"},
       "--charset applies to the text report and the page; data formats keep a name's bytes"},
      {{"--date-format=", "a"}, nullptr},  // the date format's own message
  };
  for (const auto& known : cases) {
    Parsed parsed = parse(known.arguments);
    EXPECT_EQ(ExportCommand::Kind::kUsageError, parsed.command.kind) << known.arguments.size();
    if (known.problem != nullptr) {
      EXPECT_EQ(known.problem, parsed.command.problem);
    } else {
      EXPECT_FALSE(parsed.command.problem.empty());
    }
  }
}

TEST(ExportOptions, UnknownOptionIsSaidByGetopt) {
  testing::internal::CaptureStderr();
  Parsed parsed = parse({"--bogus", "a"});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ExportCommand::Kind::kUsageError, parsed.command.kind);
  EXPECT_EQ("", parsed.command.problem);
  EXPECT_EQ("mirstat-export: unrecognized option '--bogus'\n", said);
}

TEST(ExportOptions, ParsesAfreshEachTime) {
  // getopt_long keeps its place between calls unless it is reset.
  EXPECT_EQ(ExportCommand::Kind::kUsageError, parse({"-f", "xml", "a"}).command.kind);
  Parsed parsed = parse({"-f", "json", "b"});
  EXPECT_EQ(ExportCommand::Kind::kRun, parsed.command.kind);
  EXPECT_EQ((std::vector<std::string>{"b"}), parsed.options.logs);
}

TEST(ExportOptions, ListsInTheOrderGiven) {
  Parsed parsed = parse({"--nodelist=NODELIST.003", "--echolist", "BACKBONE.NA", "--nodelist", "OTHERNET.Z03",
                         "--echolist=ELIST.NA", "a.log"});
  ASSERT_EQ(ExportCommand::Kind::kRun, parsed.command.kind) << parsed.command.problem;
  EXPECT_EQ((std::vector<std::string>{"NODELIST.003", "OTHERNET.Z03"}), parsed.options.nodelists);
  EXPECT_EQ((std::vector<std::string>{"BACKBONE.NA", "ELIST.NA"}), parsed.options.echolists);
  EXPECT_EQ((std::vector<std::string>{"a.log"}), parsed.options.logs);
  EXPECT_TRUE(parse({"a.log"}).options.nodelists.empty());
  EXPECT_EQ("--nodelist needs a FILE", parse({"--nodelist=", "a.log"}).command.problem);
  EXPECT_EQ("--echolist needs a FILE", parse({"--echolist=", "a.log"}).command.problem);
}

}  // namespace
}  // namespace mirstat
