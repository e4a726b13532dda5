#include "report/report.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/digits.h"
#include "tables/shown.h"

namespace mirstat {

namespace {

constexpr std::string_view kEchoHeading =
    " Echo                                    Size                Msgs\n";
constexpr std::string_view kNodeHeading =
    "\n Node                                    Sent                Recd\n";
constexpr std::string_view kTotalLabel = " Total:";

// The rule is as wide as the headings: 65 times the single horizontal line
// of code page 437 (0xC4), or of Unicode in a build for UTF-8 terminals.
constexpr int kReportWidth = 65;
#ifdef MIRSTAT_UTF8_RULE
constexpr std::string_view kRuleStroke = "\xE2\x94\x80";
#else
constexpr std::string_view kRuleStroke = "\xC4";
#endif

// Where the two number columns end.
constexpr int64_t kFirstColumnEnd = 45;
constexpr int64_t kSecondColumnWidth = 20;

void putRule(OutStream& out) {
  std::string rule;
  rule.reserve(kReportWidth * kRuleStroke.size() + 1);
  for (int i = 0; i < kReportWidth; ++i) rule.append(kRuleStroke);
  rule.push_back('\n');
  put(out, rule);
}

// `value` grouped and right-aligned in `width` columns; a wider text is
// written whole, with nothing before it.
void putField(OutStream& out, int64_t value, int64_t width) {
  std::string text = groupDigits(value);
  int64_t length = static_cast<int64_t>(text.size());
  if (length < width) putBlanks(out, static_cast<size_t>(width - length));
  put(out, text);
}

// A row: the key from column 1, the first number ending in column 45 (or
// right behind a key too long for that), the second 20 columns further.
void putRow(OutStream& out, std::string_view key, int64_t first, int64_t second) {
  put(out, key);
  putField(out, first, kFirstColumnEnd - static_cast<int64_t>(key.size()));
  putField(out, second, kSecondColumnWidth);
  put(out, "\n");
  flush(out);
}

void putTotals(OutStream& out, int64_t first, int64_t second) { putRow(out, kTotalLabel, first, second); }

}  // namespace

void writeReport(EchoTable& echoes, NodeTable& nodes, OutStream& out) {
  put(out, kEchoHeading);
  putRule(out);
  EchoTotals echoTotals =
      walkShownEchoes(echoes, [&](const EchoStat& area) { putRow(out, area.name, area.size, area.msgs); });
  putRule(out);
  putTotals(out, echoTotals.size, echoTotals.msgs);

  put(out, kNodeHeading);
  putRule(out);
  NodeTotals nodeTotals = walkShownNodes(
      nodes, [&](const NodeStat& node) { putRow(out, node.addressText, node.sent, node.received); });
  putRule(out);
  putTotals(out, nodeTotals.sent, nodeTotals.received);
}

}  // namespace mirstat
