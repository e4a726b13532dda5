// mirstat-check's command line, read with GNU's getopt_long into what the
// check is to judge and where its data comes from, so that `main` only
// carries it out.
#ifndef MIRSTAT_RUN_CHECK_OPTIONS_H_
#define MIRSTAT_RUN_CHECK_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "days/dates.h"

namespace mirstat {

struct CheckOptions {
  CheckSettings settings;  // settings.today: --today, or the local date
  DateFormat dateFormat;
  std::string history;      // --db, or empty
  int timeoutSeconds = 10;  // -t: of the whole run, the wait for the history included; 0 none
  bool quiet = false;
  // --nodelist and --echolist, in the order given.
  std::vector<std::string> nodelists;
  std::vector<std::string> echolists;
  std::string charset;  // --charset: a name that iconv knows, or empty
  std::vector<std::string> logs;
};

// What the command line asks for. A usage error's `problem` is the text of
// its one line; getopt_long prints nothing of its own, since a monitoring
// system reads standard output alone.
struct CheckCommand {
  enum class Kind { kRun, kHelp, kVersion, kUsageError } kind = Kind::kRun;
  std::string problem;
};

// Reads argv (argv[0] is taken as "mirstat-check") into `options`.
// `today` gives the local date, asked only when --today is not given.
CheckCommand parseCheckOptions(int argc, char** argv, Day (*today)(), CheckOptions* options);

// The texts of --help and --version.
extern const std::string_view kCheckUsage;
extern const std::string_view kCheckVersion;

}  // namespace mirstat

#endif  // MIRSTAT_RUN_CHECK_OPTIONS_H_
