// libFuzzer target for mirstat-export's text report: a log made from the
// input (names of any bytes, dates from the year 1 to 9999, amounts of any
// size, undated lines), reported with --by, a range, --top and --charset
// (none or CP866) that the input chooses, with checks that catch wrong
// layout and not only crashes:
//   - without --charset the report is printable ASCII and LF; with it,
//     UTF-8 without a control character but LF or a bidirectional control;
//   - no line is longer than 78 characters but by a name's 200, nor than
//     mail's 998 bytes, and every underline is as long as its title;
//   - the periods' section (of dates, or with --by=log of the logs' paths)
//     has a row for every period of the model and never more than 400
//     dated ones;
//   - in every table of keys the names start in the column of its header's
//     "Area" or "Node", after the two blanks between columns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/output.h"
#include "base/quote.h"
#include "days/testing.h"
#include "fuzz_common.h"
#include "model/model.h"
#include "writers/text.h"

namespace {

using namespace mirstat;
using mirstat::fuzz::check;

// Takes bytes from the front of the input.
struct Input {
  std::string_view bytes;
  uint8_t byte() {
    if (bytes.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(bytes[0]);
    bytes.remove_prefix(1);
    return b;
  }
  std::string text(size_t most) {
    std::string taken(bytes.substr(0, byte() % (most + 1)));
    bytes.remove_prefix(taken.size());
    for (char& c : taken) c = c == '\n' ? '_' : c;
    return taken;
  }
};

std::string dateOf(Input& input) {
  static constexpr int kYears[] = {1, 99, 1000, 1969, 1970, 2025, 2026, 9999};
  const int year = kYears[input.byte() % 8] + input.byte() % 3;
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year > 9999 ? 9999 : year, 1 + input.byte() % 12,
                1 + input.byte() % 28);
  return date;
}

// "YYYY-MM-DD HH:MM:SS AREA: toss - N msgs (B bytes)" and the node lines,
// some without a date.
std::string logOf(Input& input) {
  std::string log;
  const size_t lines = input.byte() % 24;
  for (size_t i = 0; i < lines; ++i) {
    const uint8_t kind = input.byte();
    std::string line = kind & 1 ? dateOf(input) + " 10:00:00 " : "";
    const std::string amount = std::to_string(input.byte() * (kind & 2 ? 1000003u : 1u));
    switch (kind >> 2 & 3) {
      case 0:
      case 1:
        line += "A" + input.text(kind & 16 ? 250 : 12) + ": toss - " + std::to_string(input.byte()) +
                " msgs (" + amount + " bytes)";
        break;
      case 2:
        line += "[01] Sent to 2:" + std::to_string(input.byte() % 4) + "/" + std::to_string(input.byte()) +
                " - " + amount + " bytes, 1.0 s";
        break;
      default:
        line +=
            "[01] [Inbound] (" + amount + " bytes from 1:1/" + std::to_string(input.byte() % 3) + ") x.pkt";
    }
    log += line + "\n";
  }
  return log;
}

struct Line {
  std::string_view bytes;
  std::vector<size_t> starts;  // the byte where each character starts
};

std::vector<Line> linesOf(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    check(end != std::string_view::npos, "every line ends in LF");
    Line line{text.substr(start, end - start), {}};
    for (size_t at = 0; at < line.bytes.size();) {
      line.starts.push_back(at);
      const uint32_t c = fuzz::nextCodePoint(line.bytes, &at);
      check(c != UINT32_MAX, "UTF-8");
      check(!fuzz::isShownControl(c), "no control character but LF");
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The header of a table of keys: "Rank ... Area", " Before ... Node",
// "Last day ... Area", after "What changed" (where no name starts a line).
bool isKeysHeader(std::string_view line) {
  if (!endsWith(line, "  Area") && !endsWith(line, "  Node")) return false;
  const std::string_view first = line.substr(line.find_first_not_of(' '));
  return first.substr(0, 5) == "Rank " || first.substr(0, 7) == "Before " ||
         first.substr(0, 9) == "Last day ";
}

// The rows of the table under header `h` until a blank line or a line of
// its own ("Areas silent in ...:"): names from the header's last column.
void checkKeyColumn(const std::vector<Line>& lines, size_t h) {
  const Line& header = lines[h];
  const size_t column = header.starts.size() - 4;
  for (size_t i = h + 1; i < lines.size() && !lines[i].bytes.empty() && !endsWith(lines[i].bytes, ":"); ++i) {
    const Line& row = lines[i];
    if (row.bytes.substr(0, 7) == "Areas: " || row.bytes.substr(0, 7) == "Nodes: ") break;
    // An empty area's name leaves its row ending before the column.
    if (row.starts.size() == column - 2) continue;
    check(row.starts.size() > column, "a row reaches its name's column");
    check(row.bytes.substr(row.starts[column] - 2, 2) == "  ", "two blanks before the name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  static constexpr PeriodKind kKinds[] = {PeriodKind::kNone, PeriodKind::kDay, PeriodKind::kWeek,
                                          PeriodKind::kMonth, PeriodKind::kLog};
  Selection selection;
  const uint8_t options = input.byte();
  selection.by = kKinds[(options & 3) + ((options & 32) != 0 ? 1 : 0)];
  selection.top = input.byte() % 13;
  if (options & 4) {
    selection.hasSince = true;
    parseRangeDate(dateOf(input), false, 0, &selection.since);
  }
  if (options & 8) {
    selection.hasUntil = true;
    parseRangeDate(dateOf(input), true, 0, &selection.until);
  }
  if (selection.hasSince && selection.hasUntil && selection.since > selection.until)
    selection.hasUntil = false;
  const bool decoded = (options & 16) != 0;
  const std::string log = logOf(input);

  // Two logs, the names of paths: with --by=log they name the periods.
  const size_t cut = log.empty() ? 0 : input.byte() % (log.size() + 1);
  ReportSource source;
  source.logs = {input.text(30), input.text(30)};
  DailyTraffic parts[2];
  DailyTraffic traffic;
  for (size_t i = 0; i < 2; ++i) {
    if (!scanDays(i == 0 ? std::string_view(log).substr(0, cut) : std::string_view(log).substr(cut),
                  parts[i])) {
      return 0;
    }
    mergeTables(traffic, parts[i]);
  }
  Report report;
  buildReport(traffic, {&parts[0], &parts[1]}, source.logs, selection, ReportKind::kText, source, nullptr,
              &report);
  NameCharset cp866;
  if (decoded) {
    check(cp866.open("CP866"), "CP866 opens");
    report.names.charset = &cp866;
  }
  std::string written;
  OutStream out;
  out.memory = &written;
  writeText(report, out);
  flush(out);

  if (!decoded) {
    for (char c : written) {
      const unsigned char byte = static_cast<unsigned char>(c);
      check((byte >= 0x20 && byte < 0x7F) || byte == '\n', "printable ASCII and LF");
    }
  }
  const std::vector<Line> lines = linesOf(written);
  size_t periodsHeader = 0;
  size_t keysFrom = 0;  // the title of what changed, after which the keys' tables come
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    check(line.starts.size() <= kTextWidth + kLongestShownName, "within 78 characters but a name");
    check(line.bytes.size() <= 998, "within mail's 998 bytes");
    if (i > 0 && !line.bytes.empty() && line.bytes.find_first_not_of('-') == std::string_view::npos) {
      check(line.starts.size() == lines[i - 1].starts.size(), "an underline as long as its title");
      if (periodsHeader == 0 && lines[i - 1].bytes.substr(0, 3) == "By ") periodsHeader = i + 1;
    }
    if (line.bytes.substr(0, 12) == "What changed") keysFrom = i;
    if (keysFrom > 0 && isKeysHeader(line.bytes)) checkKeyColumn(lines, i);
  }
  check(periodsHeader > 0 && periodsHeader < lines.size(), "the periods' section");
  size_t rows = 0;
  if (lines[periodsHeader].bytes != "none") {
    for (size_t i = periodsHeader + 1; i < lines.size() && !lines[i].bytes.empty(); ++i) {
      if (selection.by != PeriodKind::kLog) {
        check(lines[i].starts.size() <= kTextWidth, "a row of dates in 78");
      }
      // A running last period's estimate is a row of its own, no period.
      if (lines[i].bytes.substr(0, 5) != "est. ") ++rows;
    }
  }
  const size_t periods = periodCount(report);
  check(rows == periods, "a row for every period");
  check(periods <= kMostPeriods + 1, "at most 400 dated periods");
  return 0;
}
