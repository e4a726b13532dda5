#include "run/check_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/quote.h"
#include "run/command_line.h"
#include "version.h"

namespace mirstat {

const std::string_view kCheckVersion = "mirstat-check " MIRSTAT_RELEASE_VERSION "\n";
const std::string_view kCheckUsage =
    "Usage: mirstat-check [OPTION]... LOG...\n"
    "  or:  mirstat-check --db=FILE [OPTION]...\n"
    "Check, as a monitoring plugin, the traffic that Mirel Tosser logs or a\n"
    "mirstat-export history hold: the nodes (and areas) that fell silent, a history\n"
    "that no longer grows, and yesterday's totals against thresholds. A LOG of -\n"
    "is standard input; gzip-compressed logs are decompressed on the fly.\n"
    "\n"
    "  -w, --warning=DAYS   warn about a key silent for DAYS days or more (3)\n"
    "  -c, --critical=DAYS  critical for a key silent for DAYS days or more (7)\n"
    "      --lookback=DAYS  leave out keys silent for DAYS days or more (90)\n"
    "      --areas          check the echo areas as well as the nodes\n"
    "      --areas-only     check the echo areas alone\n"
    "      --ignore=PATTERN leave out the keys that match the shell PATTERN\n"
    "                       (repeatable)\n"
    "      --stale=DAYS     unknown when the newest day lies more than DAYS days\n"
    "                       before today (1)\n"
    "      --today=DATE     take DATE (YYYY-MM-DD) as today, not the local date\n"
    "      --tossed=WARN[,CRIT]    thresholds on yesterday's echo messages,\n"
    "      --sent=WARN[,CRIT]      bytes sent and bytes received, as ranges:\n"
    "      --received=WARN[,CRIT]  10, 10:, ~:10, 10:20, @10:20\n"
    "      --unusual[=K]    also judge yesterday's totals and each key against the\n"
    "                       same weekday of the 8 weeks before: unusual beyond K\n"
    "                       times the spread (4)\n"
    "      --unusual-min=BYTES[,MSGS]  the least change that is unusual\n"
    "                       (102400,100)\n"
    "  -q, --quiet          print nothing when the state is OK\n"
    "  -t, --timeout=SECONDS  unknown when the check takes more than SECONDS,\n"
    "                       waiting for a history that a recording run holds\n"
    "                       included (10; 0 for no bound)\n"
    "      --db=FILE        read the history FILE, which is never changed\n"
    "      --nodelist=FILE  warn of the nodes with traffic on the newest day that\n"
    "                       the nodelist FILE does not list, or lists as Down or\n"
    "                       Hold (plain, gzip or zip; repeatable)\n"
    "      --echolist=FILE  warn of the areas with traffic on the newest day that\n"
    "                       the echo list FILE does not name (repeatable)\n"
    "      --charset=NAME   show a name that is not UTF-8 decoded from the\n"
    "                       character set NAME, such as CP866\n"
    "      --date-format=FORMAT  how the lines write their date, as in\n"
    "                       mirstat-export\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "-w and -c take a number of days, not a range. Days are counted to the\n"
    "newest day in the data.\n"
    "\n"
    "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (also for a usage error,\n"
    "--help and --version).\n";

namespace {

CheckCommand usageError(std::string problem) { return {CheckCommand::Kind::kUsageError, std::move(problem)}; }

// getopt_long's values for the options without a short form.
enum LongOnly {
  kLookback = 256,
  kAreas,
  kAreasOnly,
  kIgnore,
  kStale,
  kToday,
  kTossed,
  kSent,
  kReceived,
  kDb,
  kDateFormat,
  kNodelist,
  kEcholist,
  kUnusual,
  kUnusualMin,
  kCharset,
};

// No two days of the calendar lie further apart: a larger count judges
// the same.
constexpr int64_t kMostDays = 3652059;
constexpr int64_t kMostSeconds = 86400;

// BYTES[,MSGS] of --unusual-min.
bool parseUsualLeast(const std::string& value, CheckSettings* settings) {
  const size_t comma = value.find(',');
  int64_t bytes = 0, msgs = settings->usualLeastMsgs;
  if (!parseWholeNumber(value.substr(0, comma), 0, INT64_MAX, &bytes)) return false;
  if (comma != std::string::npos && !parseWholeNumber(value.substr(comma + 1), 0, INT64_MAX, &msgs))
    return false;
  settings->usualLeastBytes = bytes;
  settings->usualLeastMsgs = msgs;
  return true;
}

// getopt_long's own complaint, as one line: the option as it was written.
std::string optionProblem(int option, int argc, char** argv) {
  const char* written = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
  const bool missing = option == ':';
  if (std::strncmp(written, "--", 2) == 0) {
    std::string name(written);
    if (missing) return "option " + quoteValue(name) + " requires an argument";
    return "unrecognized option " + quoteValue(name);
  }
  const std::string letter(1, static_cast<char>(optopt));
  if (missing) return "option requires an argument -- " + quoteValue(letter);
  return "invalid option -- " + quoteValue(letter);
}

}  // namespace

CheckCommand parseCheckOptions(int argc, char** argv, Day (*localToday)(), CheckOptions* options) {
  static const option kLongOptions[] = {
      {"warning", required_argument, nullptr, 'w'},
      {"critical", required_argument, nullptr, 'c'},
      {"lookback", required_argument, nullptr, kLookback},
      {"areas", no_argument, nullptr, kAreas},
      {"areas-only", no_argument, nullptr, kAreasOnly},
      {"ignore", required_argument, nullptr, kIgnore},
      {"stale", required_argument, nullptr, kStale},
      {"today", required_argument, nullptr, kToday},
      {"tossed", required_argument, nullptr, kTossed},
      {"sent", required_argument, nullptr, kSent},
      {"received", required_argument, nullptr, kReceived},
      {"quiet", no_argument, nullptr, 'q'},
      {"timeout", required_argument, nullptr, 't'},
      {"db", required_argument, nullptr, kDb},
      {"date-format", required_argument, nullptr, kDateFormat},
      {"nodelist", required_argument, nullptr, kNodelist},
      {"echolist", required_argument, nullptr, kEcholist},
      {"unusual", optional_argument, nullptr, kUnusual},
      {"unusual-min", required_argument, nullptr, kUnusualMin},
      {"charset", required_argument, nullptr, kCharset},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  CheckSettings& settings = options->settings;
  bool todayGiven = false;
  std::string problem;
  static char programName[] = "mirstat-check";
  argv = startOptions(&argc, argv, programName);
  opterr = 0;  // getopt_long's complaints become our one line
  int option;
  while ((option = getopt_long(argc, argv, ":w:c:qt:hV", kLongOptions, nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    auto days = [&](const char* name, int64_t least, int64_t* count) {
      if (parseWholeNumber(value, least, kMostDays, count)) return true;
      problem = "invalid number of days " + quoteValue(value) + " for " + name +
                ": use a whole number from " + std::to_string(least) + " up";
      return false;
    };
    auto threshold = [&](const char* name, Threshold* into) {
      if (parseThreshold(value, into)) return true;
      problem = "invalid threshold " + quoteValue(value) + " for " + name +
                ": use WARN[,CRIT], each a range of whole numbers as 10, 10:, ~:10, 10:20 or @10:20";
      return false;
    };
    switch (option) {
      case 'w':
        if (!days("--warning", 1, &settings.warningDays)) return usageError(problem);
        break;
      case 'c':
        if (!days("--critical", 1, &settings.criticalDays)) return usageError(problem);
        break;
      case kLookback:
        if (!days("--lookback", 1, &settings.lookbackDays)) return usageError(problem);
        break;
      case kStale:
        if (!days("--stale", 0, &settings.staleDays)) return usageError(problem);
        break;
      case kAreas:
        settings.areas = true;
        break;
      case kAreasOnly:
        settings.areas = true;
        settings.nodes = false;
        break;
      case kIgnore:
        settings.ignore.push_back(value);
        break;
      case kToday:
        if (value.size() != 10 || !parseRangeDate(value, false, 0, &settings.today)) {
          return usageError("invalid date " + quoteValue(value) + " for --today: use YYYY-MM-DD");
        }
        todayGiven = true;
        break;
      case kTossed:
        if (!threshold("--tossed", &settings.tossed)) return usageError(problem);
        break;
      case kSent:
        if (!threshold("--sent", &settings.sent)) return usageError(problem);
        break;
      case kReceived:
        if (!threshold("--received", &settings.received)) return usageError(problem);
        break;
      case 'q':
        options->quiet = true;
        break;
      case 't': {
        int64_t seconds = 0;
        if (!parseWholeNumber(value, 0, kMostSeconds, &seconds)) {
          return usageError("invalid time " + quoteValue(value) +
                            " for --timeout: use a whole number of seconds");
        }
        options->timeoutSeconds = static_cast<int>(seconds);
        break;
      }
      case kDb:
        if (value.empty()) return usageError("--db needs a FILE");
        options->history = value;
        break;
      case kDateFormat:
        if (!parseDateFormat(value, kLeadingFieldLength, &options->dateFormat, &problem)) {
          return usageError(problem);
        }
        break;
      case kNodelist:
      case kEcholist:
        problem = addListPath(option == kNodelist, value, &options->nodelists, &options->echolists);
        if (!problem.empty()) return usageError(problem);
        break;
      case kUnusual:
        settings.unusual = true;
        if (optarg != nullptr && !parseUsualFactor(value, &settings.usualFactor)) {
          return usageError("invalid factor " + quoteValue(value) +
                            " for --unusual: use a decimal number above 0, as 4 or 2.5");
        }
        break;
      case kUnusualMin:
        if (!parseUsualLeast(value, &settings)) {
          return usageError("invalid amounts " + quoteValue(value) +
                            " for --unusual-min: use BYTES[,MSGS], whole numbers from 0 up");
        }
        break;
      case kCharset:
        problem = charsetProblem(value);
        if (!problem.empty()) return usageError(problem);
        options->charset = value;
        break;
      case 'h':
        return {CheckCommand::Kind::kHelp, ""};
      case 'V':
        return {CheckCommand::Kind::kVersion, ""};
      default:
        return usageError(optionProblem(option, argc, argv));
    }
  }
  if (settings.warningDays > settings.criticalDays) {
    return usageError("--warning " + std::to_string(settings.warningDays) + " is more than --critical " +
                      std::to_string(settings.criticalDays));
  }
  if (settings.lookbackDays <= settings.criticalDays) {
    return usageError("--lookback " + std::to_string(settings.lookbackDays) +
                      " must be more than --critical " + std::to_string(settings.criticalDays));
  }
  for (int i = optind; i < argc; ++i) options->logs.emplace_back(argv[i]);
  if (!options->history.empty() && !options->logs.empty()) {
    return usageError("give --db=FILE or LOGs, not both: the check reads a history, it does not record one");
  }
  if (options->history.empty() && options->logs.empty()) return usageError("no LOG and no --db=FILE given");
  if (!todayGiven) settings.today = localToday();
  return {};
}

}  // namespace mirstat
