// mirstat-export's command line: what a run is asked to do, read from its
// arguments with GNU's getopt_long, so that `main` only carries it out.
#ifndef MIRSTAT_RUN_EXPORT_OPTIONS_H_
#define MIRSTAT_RUN_EXPORT_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "days/dates.h"
#include "days/periods.h"

namespace mirstat {

enum class ExportFormat { kCsv, kJson, kHtml, kText, kPrometheus };
enum class ExportTable { kEchoes, kNodes };

struct ExportOptions {
  ExportFormat format = ExportFormat::kCsv;
  ExportTable table = ExportTable::kEchoes;
  bool tableGiven = false;
  std::string output = "-";
  Selection selection;  // periods, range, --top (with the metrics, SIZE_MAX keeps every key)
  DateFormat dateFormat;
  std::string history;  // --db, or empty
  int waitSeconds = 30;
  bool waitGiven = false;
  // --keep-hours: the days for which the history keeps each key's hours;
  // -1 when not given (the history's own setting stands).
  int64_t keepHours = -1;
  // --nodelist and --echolist, in the order given.
  std::vector<std::string> nodelists;
  std::vector<std::string> echolists;
  std::string charset;  // --charset: a name that iconv knows, or empty
  std::vector<std::string> logs;
};

// What the command line asks for. A usage error's `problem` is the text of
// its message, or empty when getopt_long has printed it already.
struct ExportCommand {
  enum class Kind { kRun, kHelp, kVersion, kUsageError } kind = Kind::kRun;
  std::string problem;
};

// Reads argv (argv[0] is taken as "mirstat-export") into `options`.
// `today` gives the local date, asked only for "today" and "yesterday".
ExportCommand parseExportOptions(int argc, char** argv, Day (*today)(), ExportOptions* options);

// The texts of --help and --version.
extern const std::string_view kExportUsage;
extern const std::string_view kExportVersion;

}  // namespace mirstat

#endif  // MIRSTAT_RUN_EXPORT_OPTIONS_H_
