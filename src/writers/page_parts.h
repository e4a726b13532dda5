// What the page's chart, comparison and tables share: the names and the
// numbers as the page writes them, a key's name shown short, and what
// each of the two tables is.
#ifndef MIRSTAT_WRITERS_PAGE_PARTS_H_
#define MIRSTAT_WRITERS_PAGE_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "days/periods.h"

namespace mirstat {

// A fixed text of this program: written as it stands.
inline void appendFixed(std::string& html, std::string_view text) { html.append(text); }

// "1'234", digits grouped as the report groups them.
void appendNumber(std::string& html, int64_t value);

// `part` of `whole` in per cent with one decimal, or "-" when there is no
// whole to measure by. `withSign` puts a "+" before a rise.
void appendPerCent(std::string& html, int64_t part, int64_t whole, bool withSign);

// A signed difference with its sign: "+1'234", "-56", "0".
void appendDifference(std::string& html, int64_t difference);

// One key of a table as the page sees it: its text and the amounts.
struct Key {
  std::string_view text;
  int64_t value = 0;   // what ranks and is charted: size, or sent + received
  int64_t first = 0;   // size or sent
  int64_t second = 0;  // msgs or received
};

// The keys of a period's (or the whole's) table, in its order.
std::vector<Key> echoKeys(const PeriodTables& tables);
std::vector<Key> nodeKeys(const PeriodTables& tables);

// What a chart and a comparison need to know of one table.
struct TableKind {
  bool echo;
  std::string_view chartId;    // prefix of the chart's pattern ids
  std::string_view keyHeader;  // "Area" or "Node"
  std::string_view plural;     // "areas" or "nodes"
  std::string_view singular;   // "area" or "node"
  std::string_view nameless;   // what stands for the empty name
  std::vector<Key> (*keysOf)(const PeriodTables&);
};

inline constexpr TableKind kEchoKind = {true, "e", "Area", "areas", "area", "(no name)", echoKeys};
inline constexpr TableKind kNodeKind = {false, "n", "Node", "nodes", "node", "(no address)", nodeKeys};

// How many characters a name may take on the page before it is cut:
// "..." then stands for the rest, which a <details> element or a <title>
// holds.
inline constexpr size_t kLongestShown = 60;

// A name as the page shows it (appendNameShown as `names` say), cut
// where it would take more than `most` characters.
struct ShownName {
  std::string text;
  bool cut = false;
};
ShownName shownName(std::string_view name, const NameShowing& names, size_t most);

// A key's name in element text: cut when long, and the empty name named.
void appendShortName(std::string& html, const TableKind& kind, std::string_view name,
                     const NameShowing& names);

// The same in a table cell, where the whole of a long name unfolds.
void appendNameCell(std::string& html, const TableKind& kind, std::string_view name,
                    const NameShowing& names);

// A name in text that cannot hold markup (an SVG <text>), cut when long.
void appendShortPlainText(std::string& html, std::string_view name, const NameShowing& names);

// A key's name in a <title>: whole.
void appendTitleName(std::string& html, const TableKind& kind, std::string_view name,
                     const NameShowing& names);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_PAGE_PARTS_H_
