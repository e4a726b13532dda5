#include "run/export_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/quote.h"
#include "run/command_line.h"
#include "version.h"

namespace mirstat {

const std::string_view kExportVersion = "mirstat-export " MIRSTAT_RELEASE_VERSION "\n";
const std::string_view kExportUsage =
    "Usage: mirstat-export [OPTION]... LOG...\n"
    "  or:  mirstat-export --db=FILE [OPTION]... [LOG]...\n"
    "Write the echo areas and the nodes of mirstat's report, summed over the\n"
    "Mirel Tosser logs given, as CSV, JSON, an HTML page with charts, a text\n"
    "report for the terminal and mail, or counters for Prometheus. A LOG of - is\n"
    "standard input; gzip-compressed logs are decompressed on the fly.\n"
    "\n"
    "  -f, --format=FORMAT  csv (the default), json, html, text or prometheus\n"
    "  -t, --table=TABLE    the table written as CSV: echoes (the default) or nodes\n"
    "  -b, --by=PERIOD      tables per hour, hour-of-day (00 to 23 over all the\n"
    "                       days), day, week (ISO 8601), month or log\n"
    "      --since=DATE     count only lines of DATE or later: YYYY-MM-DD,\n"
    "                       YYYY-MM-DDTHH (that hour), YYYY-MM (its first day),\n"
    "                       today or yesterday\n"
    "      --until=DATE     count only lines of DATE or earlier (YYYY-MM: its last)\n"
    "  -n, --top=N          keep the N largest rows of every table (html: the\n"
    "                       keys of its charts; text: its top areas and nodes;\n"
    "                       10 by default for both; prometheus: the keys with\n"
    "                       counters of their own, 10 by default, 0 for all)\n"
    "      --date-format=FORMAT  how the lines write their date, as '%d %b %y'\n"
    "                       (%Y %y %m %d %e %b %? %%), by default YYYY-MM-DD or\n"
    "                       DD.MM.YYYY\n"
    "  -o, --output=FILE    write to FILE, replacing it only when all went well\n"
    "      --db=FILE        add to the history FILE what the logs hold that it has\n"
    "                       not counted yet, then write from all that FILE holds\n"
    "      --wait=SECONDS   wait up to SECONDS for another run that holds the\n"
    "                       history (30 by default)\n"
    "      --keep-hours=DAYS  keep each key's traffic per hour for the DAYS days\n"
    "                       that end at the history's newest day (62 by default,\n"
    "                       0 for none; kept in the history for later runs)\n"
    "      --nodelist=FILE  read the nodelist FILE (plain, gzip or zip; repeatable:\n"
    "                       the first that lists a node counts)\n"
    "      --echolist=FILE  read the echo list FILE, one line an area: its tag,\n"
    "                       then its title (repeatable)\n"
    "      --charset=NAME   text and html: show a name that is not UTF-8 decoded\n"
    "                       from the character set NAME, such as CP866\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a log, a list or the output failed, 2 on a usage\n"
    "error.\n";

namespace {

// Ten thousand years of days: a longer retention keeps every day as well.
constexpr int64_t kMaxKeepHours = 3652500;

ExportCommand usageError(std::string problem) {
  return {ExportCommand::Kind::kUsageError, std::move(problem)};
}

// getopt_long's values for the options without a short form.
enum LongOnly { kSince = 256, kUntil, kDateFormat, kDb, kWait, kKeepHours, kNodelist, kEcholist, kCharset };

std::string invalidTop(const std::string& value) {
  return "invalid count " + quoteValue(value) + " for --top: use a whole number from 1 up";
}

bool parsePeriodKind(const std::string& value, PeriodKind* kind) {
  for (PeriodKind known : {PeriodKind::kHour, PeriodKind::kHourOfDay, PeriodKind::kDay, PeriodKind::kWeek,
                           PeriodKind::kMonth, PeriodKind::kLog}) {
    if (value == periodKindName(known)) {
      *kind = known;
      return true;
    }
  }
  return false;
}

}  // namespace

ExportCommand parseExportOptions(int argc, char** argv, Day (*localToday)(), ExportOptions* options) {
  static const option kLongOptions[] = {
      {"format", required_argument, nullptr, 'f'},
      {"table", required_argument, nullptr, 't'},
      {"by", required_argument, nullptr, 'b'},
      {"since", required_argument, nullptr, kSince},
      {"until", required_argument, nullptr, kUntil},
      {"top", required_argument, nullptr, 'n'},
      {"date-format", required_argument, nullptr, kDateFormat},
      {"db", required_argument, nullptr, kDb},
      {"wait", required_argument, nullptr, kWait},
      {"keep-hours", required_argument, nullptr, kKeepHours},
      {"nodelist", required_argument, nullptr, kNodelist},
      {"echolist", required_argument, nullptr, kEcholist},
      {"charset", required_argument, nullptr, kCharset},
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Selection& selection = options->selection;
  // The local date, read once, when a range needs it.
  bool todayRead = false;
  Day today = 0;
  auto rangeDate = [&](const std::string& value, bool monthEnd, Day* day) {
    if (!todayRead && (value == "today" || value == "yesterday")) {
      today = localToday();
      todayRead = true;
    }
    return parseRangeDate(value, monthEnd, today, day);
  };
  // YYYY-MM-DDTHH: that hour of that day; any other form its day's hours.
  auto rangeHour = [&](const std::string& value, bool until, Day* day, int* hour) {
    *hour = until ? 23 : 0;
    if (value.size() != 13 || value[10] != 'T') return rangeDate(value, until, day);
    const char high = value[11];
    const char low = value[12];
    if (high < '0' || high > '2' || low < '0' || low > '9' || (high == '2' && low > '3')) return false;
    *hour = (high - '0') * 10 + (low - '0');
    return parseRangeDate(value.substr(0, 10), false, 0, day);
  };
  std::string problem;
  std::optional<std::string> topGiven;  // the last --top, as given
  // getopt_long names the program by argv[0] in its messages.
  static char programName[] = "mirstat-export";
  argv = startOptions(&argc, argv, programName);
  int option;
  while ((option = getopt_long(argc, argv, "f:t:b:n:o:hV", kLongOptions, nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (option) {
      case 'f':
        if (value == "csv") {
          options->format = ExportFormat::kCsv;
        } else if (value == "json") {
          options->format = ExportFormat::kJson;
        } else if (value == "html") {
          options->format = ExportFormat::kHtml;
        } else if (value == "text") {
          options->format = ExportFormat::kText;
        } else if (value == "prometheus") {
          options->format = ExportFormat::kPrometheus;
        } else {
          return usageError("invalid format " + quoteValue(value) +
                            ": use csv, json, html, text or prometheus");
        }
        break;
      case 't':
        if (value == "echoes") {
          options->table = ExportTable::kEchoes;
        } else if (value == "nodes") {
          options->table = ExportTable::kNodes;
        } else {
          return usageError("invalid table " + quoteValue(value) + ": use echoes or nodes");
        }
        options->tableGiven = true;
        break;
      case 'b':
        if (!parsePeriodKind(value, &selection.by)) {
          return usageError("invalid period " + quoteValue(value) +
                            ": use hour, hour-of-day, day, week, month or log");
        }
        break;
      case kSince:
      case kUntil: {
        const bool until = option == kUntil;
        if (!rangeHour(value, until, until ? &selection.until : &selection.since,
                       until ? &selection.untilHour : &selection.sinceHour)) {
          return usageError("invalid date " + quoteValue(value) + " for " + (until ? "--until" : "--since") +
                            ": use YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM, today or yesterday");
        }
        (until ? selection.hasUntil : selection.hasSince) = true;
        break;
      }
      case 'n': {
        // One too large for size_t keeps every row. 0 is for the metrics
        // alone, told once the format is known.
        int64_t top = 0;
        if (!parseWholeNumber(value, 0, INT64_MAX, &top)) {
          return usageError(invalidTop(value));
        }
        selection.top = static_cast<size_t>(top);
        topGiven = value;
        break;
      }
      case kDateFormat:
        if (!parseDateFormat(value, kLeadingFieldLength, &options->dateFormat, &problem)) {
          return usageError(problem);
        }
        break;
      case 'o':
        options->output = value;
        break;
      case kDb:
        if (value.empty()) return usageError("--db needs a FILE");
        // The history is read and written in place, which a stream is not.
        if (value == "-") return usageError("--db needs a FILE, not standard input");
        options->history = value;
        break;
      case kWait: {
        // More than a day's worth of seconds waits as long as a day.
        int64_t seconds = 0;
        if (!parseWholeNumber(value, 0, 86400, &seconds)) {
          return usageError("invalid time " + quoteValue(value) +
                            " for --wait: use a whole number of seconds");
        }
        options->waitSeconds = static_cast<int>(seconds);
        options->waitGiven = true;
        break;
      }
      case kKeepHours:
        // Past ten thousand years every day is kept.
        if (!parseWholeNumber(value, 0, kMaxKeepHours, &options->keepHours)) {
          return usageError("invalid count " + quoteValue(value) +
                            " for --keep-hours: use a whole number of days from 0 up");
        }
        break;
      case kNodelist:
      case kEcholist:
        problem = addListPath(option == kNodelist, value, &options->nodelists, &options->echolists);
        if (!problem.empty()) return usageError(problem);
        break;
      case kCharset:
        problem = charsetProblem(value);
        if (!problem.empty()) return usageError(problem);
        options->charset = value;
        break;
      case 'h':
        return {ExportCommand::Kind::kHelp, ""};
      case 'V':
        return {ExportCommand::Kind::kVersion, ""};
      default:  // getopt_long has said what was wrong
        return usageError("");
    }
  }
  if (options->format == ExportFormat::kJson && options->tableGiven) {
    return usageError("--table applies to CSV; JSON holds both tables");
  }
  if (options->format == ExportFormat::kHtml && options->tableGiven) {
    return usageError("--table applies to CSV; the page holds both tables");
  }
  if (options->format == ExportFormat::kText && options->tableGiven) {
    return usageError("--table applies to CSV; the text report holds both tables");
  }
  if (!options->charset.empty() && options->format != ExportFormat::kText &&
      options->format != ExportFormat::kHtml) {
    return usageError("--charset applies to the text report and the page; data formats keep a name's bytes");
  }
  if (options->format == ExportFormat::kPrometheus) {
    // Counters that only grow: the whole's totals, never a part of them.
    if (options->tableGiven) return usageError("--table applies to CSV; the metrics hold both tables");
    if (selection.by != PeriodKind::kNone) {
      return usageError(
          "--by does not go with --format=prometheus: counters are totals over everything read");
    }
    if (hasRange(selection)) {
      return usageError(std::string(selection.hasSince ? "--since" : "--until") +
                        " does not go with --format=prometheus: counters are totals over everything read");
    }
    // 0 asks for every key; not given, the model's kMetricsTop.
    if (topGiven && selection.top == 0) selection.top = SIZE_MAX;
  } else if (topGiven && selection.top == 0) {
    return usageError(invalidTop(*topGiven));
  }
  if (selection.hasSince && selection.hasUntil &&
      hourNumber(selection.since, selection.sinceHour) > hourNumber(selection.until, selection.untilHour)) {
    // Named as given: by the hour where either end was.
    const bool hours = hasHourRange(selection);
    return usageError("--since " +
                      (hours ? hourName(selection.since, selection.sinceHour) : dayName(selection.since)) +
                      " is after --until " +
                      (hours ? hourName(selection.until, selection.untilHour) : dayName(selection.until)));
  }
  const bool history = !options->history.empty();
  if (history && selection.by == PeriodKind::kLog) {
    return usageError("--by=log does not go with --db: the history keeps days, not logs");
  }
  if (!history && options->waitGiven) return usageError("--wait applies to --db");
  if (!history && options->keepHours >= 0) return usageError("--keep-hours applies to --db");
  for (int i = optind; i < argc; ++i) options->logs.emplace_back(argv[i]);
  if (options->logs.empty() && !history) return usageError("no LOG given");
  return {};
}

}  // namespace mirstat
