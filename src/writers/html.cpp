#include "writers/html.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/digits.h"
#include "days/changes.h"
#include "days/dates.h"
#include "tables/number.h"

namespace mirstat {

namespace {

// Rows shown before the rest of a table goes into a <details> element.
constexpr size_t kRowsShown = 50;

// Paul Tol's muted scheme, ordered so that a dark colour stands between
// two light ones; keys past its length get the same colours hatched. On
// the dark background its two darkest colours are lightened, to stand out
// from it as well as the others do (3:1 at least).
constexpr size_t kPaletteSize = 9;

// The style sheet: the palette, light and dark schemes, narrow screens and
// print. Every colour the charts use is set here.
constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;--bg:#ffffff;--fg:#1a1a1a;--muted:#595959;--line:#d0d0d0;"
    "--c0:#332288;--c1:#DDCC77;--c2:#117733;--c3:#CC6677;--c4:#88CCEE;--c5:#882255;--c6:#44AA99;"
    "--c7:#999933;--c8:#AA4499;--co:#BBBBBB}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#1b1b1f;--fg:#e8e8e8;--muted:#a8a8a8;--line:#4a4a4a;"
    "--c0:#7766DD;--c5:#B04080}}\n"
    "@media print{:root{color-scheme:light;--bg:#ffffff;--fg:#000000;--muted:#404040;--line:#c0c0c0}"
    "*{print-color-adjust:exact;-webkit-print-color-adjust:exact}figure,tr{break-inside:avoid}"
    ".chart{overflow:visible}summary{display:none}}\n"
    // Folded rows print too, where the browser lets a style open them.
    "@media print{details::details-content{content-visibility:visible;display:block}}\n"
    "body{margin:0 auto;padding:0 1rem 2rem;max-width:72rem;background:var(--bg);color:var(--fg);"
    "font:15px/1.45 system-ui,sans-serif}\n"
    "h1{font-size:1.5rem;margin:1rem 0 .5rem}h2{font-size:1.2rem;margin:2rem 0 .5rem}"
    "h3{font-size:1rem;margin:1.2rem 0 .4rem}\n"
    "figure{margin:1rem 0}figcaption{font-weight:600;margin-bottom:.3rem}\n"
    ".chart{overflow-x:auto}.chart svg{display:block;max-width:100%;height:auto}\n"
    "svg text{fill:var(--fg);font:11px system-ui,sans-serif}svg .axis{stroke:var(--fg);stroke-width:1}"
    "svg .grid{stroke:var(--line);stroke-width:1}svg rect.seg{stroke:var(--bg);stroke-width:.5}"
    "svg .empty{fill:var(--muted)}"
    "svg .hatch{fill:var(--bg)}\n"
    ".c0{fill:var(--c0);background:var(--c0)}.c1{fill:var(--c1);background:var(--c1)}"
    ".c2{fill:var(--c2);background:var(--c2)}.c3{fill:var(--c3);background:var(--c3)}"
    ".c4{fill:var(--c4);background:var(--c4)}.c5{fill:var(--c5);background:var(--c5)}"
    ".c6{fill:var(--c6);background:var(--c6)}.c7{fill:var(--c7);background:var(--c7)}"
    ".c8{fill:var(--c8);background:var(--c8)}.co{fill:var(--co);background:var(--co)}\n"
    ".legend{list-style:none;padding:0;margin:.4rem 0;display:flex;flex-wrap:wrap;gap:.2rem 1rem}"
    ".legend li{overflow-wrap:anywhere}"
    ".sw{display:inline-block;width:.9em;height:.9em;margin-right:.35em;vertical-align:-.1em;"
    "border:1px solid var(--line)}"
    // The hatches of the charts' patterns (rotated by 45, 135, 0 and 90
    // degrees): a gradient's bands run across its angle, 90 degrees on.
    ".h1{background-image:repeating-linear-gradient(135deg,transparent 0 4px,var(--bg) 4px 6px)}"
    ".h2{background-image:repeating-linear-gradient(225deg,transparent 0 4px,var(--bg) 4px 6px)}"
    ".h3{background-image:repeating-linear-gradient(90deg,transparent 0 4px,var(--bg) 4px 6px)}"
    ".h4{background-image:repeating-linear-gradient(180deg,transparent 0 4px,var(--bg) 4px 6px)}\n"
    ".wide{overflow-x:auto}table{border-collapse:collapse;margin:.3rem 0}"
    "th,td{padding:.15rem .6rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}"
    "td:not(:first-child),th:not(:first-child){text-align:right;font-variant-numeric:tabular-nums;"
    "white-space:nowrap}td:first-child{overflow-wrap:anywhere;min-width:8rem;max-width:28rem}\n"
    ".x{color:var(--muted);font-family:ui-monospace,monospace}.note{color:var(--muted)}"
    "summary{cursor:pointer;margin:.3rem 0}details.name summary{margin:0}ul.logs{margin:.2rem "
    "0;padding-left:1.2rem;overflow-wrap:anywhere}\n"
    "@media (max-width:480px){body{padding:0 .5rem 1rem;font-size:14px}th,td{padding:.15rem .3rem}}\n";

constexpr char kHex[] = "0123456789ABCDEF";

// Printable ASCII but the backslash stands for itself. A backslash is
// written \\ among the escapes, so that a name holding the text \x41 never
// looks like one holding the byte 0x41.
bool isPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

// The escape of one printable byte, or null when it stands for itself.
const char* reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// Both escapes in one loop: a run of bytes that are not printable becomes
// \xHH each, wrapped in `open` and `close`.
void appendEscaped(std::string& html, std::string_view bytes, std::string_view open, std::string_view close) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (isPrintable(c)) {
      const char* escape = reference(bytes[i]);
      if (escape != nullptr) {
        html.append(escape);
      } else {
        html.push_back(bytes[i]);
      }
      ++i;
      continue;
    }
    html.append(open);
    for (; i < bytes.size() && !isPrintable(static_cast<unsigned char>(bytes[i])); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == '\\') {
        html.append("\\\\");
        continue;
      }
      html.append("\\x");
      html.push_back(kHex[b >> 4]);
      html.push_back(kHex[b & 0xF]);
    }
    html.append(close);
  }
}

// A fixed text of this program: written as it stands.
void appendFixed(std::string& html, std::string_view text) { html.append(text); }

void appendNumber(std::string& html, int64_t value) { html.append(groupSignedDigits(value)); }

// Tenths as a decimal with one digit after the point: 1234 gives "123.4".
void appendTenths(std::string& html, int64_t tenths) {
  if (tenths < 0) {
    html.push_back('-');
    tenths = -tenths;
  }
  html.append(std::to_string(tenths / 10));
  html.push_back('.');
  html.push_back(static_cast<char>('0' + tenths % 10));
}

// `part` of `whole` in per cent with one decimal, or "-" when there is no
// whole to measure by. `withSign` puts a "+" before a rise.
void appendPerCent(std::string& html, int64_t part, int64_t whole, bool withSign) {
  int64_t rounded;
  if (!perCentTenths(part, whole, &rounded)) {
    html.push_back('-');
    return;
  }
  if (withSign && rounded > 0) html.push_back('+');
  appendTenths(html, rounded);
  html.push_back('%');
}

// A signed difference with its sign: "+1'234", "-56", "0".
void appendDifference(std::string& html, int64_t difference) {
  if (difference > 0) html.push_back('+');
  appendNumber(html, difference);
}

// One key of a table as the page sees it: its text and the amounts.
struct Key {
  std::string_view text;
  int64_t value = 0;   // what ranks and is charted: size, or sent + received
  int64_t first = 0;   // size or sent
  int64_t second = 0;  // msgs or received
};

Key keyOf(const EchoRow& row) { return {row.area, row.size, row.size, row.msgs}; }
Key keyOf(const NodeRow& row) {
  return {row.address, wrappingAdd(row.sent, row.received), row.sent, row.received};
}

// The keys in table order, or largest first as --top ranks them.
template <typename Row>
std::vector<Key> keysOfRows(std::vector<Row> rows, bool ranked) {
  if (ranked) sortLargestFirst(rows);
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const Row& row : rows) keys.push_back(keyOf(row));
  return keys;
}

std::vector<Key> echoKeys(const PeriodTables& tables) { return keysOfRows(tables.echoes, false); }
std::vector<Key> nodeKeys(const PeriodTables& tables) { return keysOfRows(tables.nodes, false); }
std::vector<Key> rankedEchoKeys(const PeriodTables& tables) { return keysOfRows(tables.echoes, true); }
std::vector<Key> rankedNodeKeys(const PeriodTables& tables) { return keysOfRows(tables.nodes, true); }

// What a chart and a comparison need to know of one table.
struct TableKind {
  bool echo;
  std::string_view chartId;    // prefix of the chart's pattern ids
  std::string_view keyHeader;  // "Area" or "Node"
  std::string_view plural;     // "areas" or "nodes"
  std::string_view nameless;   // what stands for the empty name
  std::vector<Key> (*keysOf)(const PeriodTables&);
  std::vector<Key> (*rankedKeysOf)(const PeriodTables&);  // largest first
};

constexpr TableKind kEchoKind = {true, "e", "Area", "areas", "(no name)", echoKeys, rankedEchoKeys};
constexpr TableKind kNodeKind = {false, "n", "Node", "nodes", "(no address)", nodeKeys, rankedNodeKeys};

std::vector<Key> largestFirst(const PeriodTables& tables, const TableKind& kind) {
  return kind.rankedKeysOf(tables);
}

// ---- names ----

// How many characters a name may take on the page before it is cut:
// "..." then stands for the rest, which a <details> element or a <title>
// holds.
constexpr size_t kLongestShown = 60;
constexpr std::string_view kCut = "...";

// The characters that a byte of a name takes on the page.
size_t shownWidth(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return isPrintable(byte) ? 1 : byte == '\\' ? 2 : 4;
}

// The bytes of `name` shown before the cut, or all of them: a byte that is
// not printable takes the four characters of its \xHH, a backslash two.
std::string_view shownPart(std::string_view name) {
  size_t width = 0;
  for (char c : name) width += shownWidth(c);
  if (width <= kLongestShown) return name;
  size_t kept = 0;
  width = 0;
  for (; kept < name.size(); ++kept) {
    const size_t cost = shownWidth(name[kept]);
    if (width + cost > kLongestShown - kCut.size()) break;
    width += cost;
  }
  return name.substr(0, kept);
}

// A key's name in element text: cut when long, and the empty name named.
void appendShortName(std::string& html, const TableKind& kind, std::string_view name) {
  if (name.empty()) {
    html.append("<span class=\"note\">");
    html.append(kind.nameless);
    html.append("</span>");
    return;
  }
  const std::string_view shown = shownPart(name);
  appendHtmlText(html, shown);
  if (shown.size() < name.size()) html.append(kCut);
}

// The same in a table cell, where the whole of a long name unfolds.
void appendNameCell(std::string& html, const TableKind& kind, std::string_view name) {
  if (shownPart(name).size() == name.size()) {
    appendShortName(html, kind, name);
    return;
  }
  html.append("<details class=\"name\"><summary>");
  appendShortName(html, kind, name);
  html.append("</summary>");
  appendHtmlText(html, name);
  html.append("</details>");
}

// A key's name in a <title>: whole.
void appendTitleName(std::string& html, const TableKind& kind, std::string_view name) {
  if (name.empty()) {
    html.append(kind.nameless);
  } else {
    appendPlainText(html, name);
  }
}

// ---- the charts ----

// Pixel coordinates are written in tenths, so that the page's bytes do not
// depend on how a double prints.
void appendCoordinate(std::string& html, int64_t tenths) {
  html.append(std::to_string(tenths / 10));
  if (tenths % 10 != 0) {
    html.push_back('.');
    html.push_back(static_cast<char>('0' + tenths % 10));
  }
}

void appendAttribute(std::string& html, std::string_view name, int64_t tenths) {
  html.push_back(' ');
  html.append(name);
  html.append("=\"");
  appendCoordinate(html, tenths);
  html.push_back('"');
}

// An axis step: `multiple` of the binary unit 1024^power.
struct AxisStep {
  uint64_t multiple = 1;
  int power = 0;
  double bytes() const { return static_cast<double>(multiple) * std::pow(1024.0, power); }
};

constexpr std::string_view kUnitNames[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// The smallest step of 1, 2 or 5 times a power of ten in a binary unit that
// divides `top` into at most five parts.
AxisStep axisStep(double top) {
  static constexpr uint64_t kMultiples[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
  AxisStep step;
  for (int power = 0; power < 7; ++power) {
    for (uint64_t multiple : kMultiples) {
      step = {multiple, power};
      if (step.bytes() * 5 >= top) return step;
    }
  }
  return step;
}

// "0", "512 B", "1'536 KiB".
std::string stepLabel(const AxisStep& step, uint64_t count) {
  if (count == 0) return "0";
  return groupDigits(static_cast<int64_t>(step.multiple * count)) + " " + std::string(kUnitNames[step.power]);
}

// The bars' geometry, in tenths of a pixel.
constexpr int64_t kLeft = 800;
constexpr int64_t kTop = 150;
constexpr int64_t kPlotHeight = 2000;
constexpr int64_t kBottom = 850;
constexpr int64_t kEmptyHeight = 20;  // the mark of a period without traffic, on the baseline

int64_t slotWidth(size_t bars) {
  if (bars <= 12) return 520;
  if (bars <= 40) return 280;
  return 180;
}

// Past this many bars only every few carry their period's name, so that
// the names do not overlap.
constexpr size_t kMostLabels = 60;

// A key's look: one of the palette's colours, solid or hatched at one of
// the angles, so that no two keys of a chart look alike. The keys past
// kMostChartKeys are part of "others".
constexpr int kHatchAngles[] = {45, 135, 0, 90};
constexpr size_t kLooks = 1 + sizeof kHatchAngles / sizeof kHatchAngles[0];
constexpr size_t kMostChartKeys = kPaletteSize * kLooks;

size_t colourOf(size_t rank) { return rank % kPaletteSize; }
size_t hatchOf(size_t rank) { return rank / kPaletteSize; }  // 0: solid

void appendFill(std::string& html, const TableKind& kind, size_t rank) {
  if (hatchOf(rank) == 0) {
    html.append(" class=\"seg c");
    html.append(std::to_string(colourOf(rank)));
    html.push_back('"');
  } else {
    html.append(" class=\"seg\" fill=\"url(#");
    html.append(kind.chartId);
    html.append(std::to_string(rank));
    html.append(")\"");
  }
}

struct Segment {
  size_t rank;  // kOthers for the rest
  int64_t value;
  int64_t first;
  int64_t second;
  std::string_view text;
};
constexpr size_t kOthers = SIZE_MAX;

// One chart as the periods go by: the keys it shows, a bar per dated
// period and the sum of the undated traffic, which has no bar.
struct Chart {
  const TableKind* kind = nullptr;
  std::vector<Key> ranked;  // the whole's keys, largest first
  size_t shownKeys = 0;
  std::unordered_map<std::string_view, size_t> rankOf;
  struct Bar {
    std::string period;
    std::vector<Segment> segments;  // bottom up: the top keys by rank, then the others
  };
  std::vector<Bar> bars;
  double highest = 0;
  bool othersDrawn = false;
  bool undated = false;  // the undated period holds rows of this table
  int64_t undatedValue = 0;
};

// The bytes that a bar stands for: what is drawn.
double barHeight(const Chart::Bar& bar) {
  double height = 0;
  for (const Segment& segment : bar.segments) {
    if (segment.value > 0) height += static_cast<double>(segment.value);
  }
  return height;
}

void startChart(Chart* chart, const TableKind& kind, const PeriodTables& whole, size_t top) {
  chart->kind = &kind;
  chart->ranked = largestFirst(whole, kind);
  chart->shownKeys = std::min({top == 0 ? chart->ranked.size() : top, chart->ranked.size(), kMostChartKeys});
  chart->rankOf.reserve(chart->shownKeys * 2);
  for (size_t i = 0; i < chart->shownKeys; ++i) chart->rankOf.emplace(chart->ranked[i].text, i);
}

void addBar(Chart* chart, const PeriodTables& period) {
  if (period.undated) {
    for (const Key& key : chart->kind->keysOf(period)) {
      chart->undated = true;
      chart->undatedValue = wrappingAdd(chart->undatedValue, key.value);
    }
    return;
  }
  Chart::Bar& bar = chart->bars.emplace_back();
  bar.period = period.name;
  Segment others{kOthers, 0, 0, 0, {}};
  bool hasOthers = false;
  for (const Key& key : chart->kind->keysOf(period)) {
    auto found = chart->rankOf.find(key.text);
    if (found == chart->rankOf.end()) {
      others.value = wrappingAdd(others.value, key.value);
      others.first = wrappingAdd(others.first, key.first);
      others.second = wrappingAdd(others.second, key.second);
      hasOthers = true;
    } else {
      bar.segments.push_back({found->second, key.value, key.first, key.second, key.text});
    }
  }
  std::sort(bar.segments.begin(), bar.segments.end(),
            [](const Segment& a, const Segment& b) { return a.rank < b.rank; });
  if (hasOthers) bar.segments.push_back(others);
  chart->highest = std::max(chart->highest, barHeight(bar));
  if (hasOthers && others.value > 0) chart->othersDrawn = true;
}

void appendSegmentTitle(std::string& html, const TableKind& kind, std::string_view period,
                        const Segment& segment) {
  html.append("<title>");
  appendPlainText(html, period);
  html.append(": ");
  if (segment.rank == kOthers) {
    html.append("others");
  } else {
    appendTitleName(html, kind, segment.text);
  }
  html.append(", ");
  appendNumber(html, segment.value);
  html.append(" bytes");
  if (kind.echo) {
    html.append(", ");
    appendNumber(html, segment.second);
    html.append(" messages");
  } else {
    html.append(" (sent ");
    appendNumber(html, segment.first);
    html.append(", received ");
    appendNumber(html, segment.second);
    html.push_back(')');
  }
  html.append("</title>");
}

// The hatched looks, one pattern each: the colour with stripes of the
// background across it.
void appendPatterns(std::string& html, const Chart& chart) {
  if (chart.shownKeys <= kPaletteSize) return;
  html.append("<defs>");
  for (size_t rank = kPaletteSize; rank < chart.shownKeys; ++rank) {
    html.append("<pattern id=\"");
    html.append(chart.kind->chartId);
    html.append(std::to_string(rank));
    html.append("\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(");
    html.append(std::to_string(kHatchAngles[hatchOf(rank) - 1]));
    html.append(")\"><rect width=\"6\" height=\"6\" class=\"c");
    html.append(std::to_string(colourOf(rank)));
    html.append("\"/><rect width=\"2\" height=\"6\" class=\"hatch\"/></pattern>");
  }
  html.append("</defs>\n");
}

void appendLegend(std::string& html, const Chart& chart) {
  html.append("<ul class=\"legend\">");
  for (size_t rank = 0; rank < chart.shownKeys; ++rank) {
    html.append("<li><span class=\"sw c");
    html.append(std::to_string(colourOf(rank)));
    if (hatchOf(rank) != 0) {
      html.append(" h");
      html.append(std::to_string(hatchOf(rank)));
    }
    html.append("\"></span>");
    appendShortName(html, *chart.kind, chart.ranked[rank].text);
    html.append("</li>");
  }
  if (chart.othersDrawn) html.append("<li><span class=\"sw co\"></span>others</li>");
  html.append("</ul>\n");
}

// A stacked bar chart of the dated periods, with its legend and what it
// leaves out.
void putChart(OutStream& out, const Chart& chart, PeriodKind by, std::string_view caption,
              std::string_view axisTitle) {
  const TableKind& kind = *chart.kind;
  std::string html;
  html.append("<figure>\n<figcaption>");
  appendFixed(html, caption);
  html.append("</figcaption>\n");
  if (chart.highest <= 0) {
    html.append("<p class=\"note\">No traffic in any ");
    html.append(periodKindName(by));
    html.append(" of the chart.</p>\n");
  } else {
    const size_t bars = chart.bars.size();
    const AxisStep step = axisStep(chart.highest);
    const uint64_t steps = static_cast<uint64_t>(std::ceil(chart.highest / step.bytes()));
    const double axisTop = step.bytes() * static_cast<double>(steps);
    const int64_t slot = slotWidth(bars);
    const int64_t barWidth = slot * 7 / 10;
    const int64_t width = kLeft + slot * static_cast<int64_t>(bars) + 200;
    const int64_t height = kTop + kPlotHeight + kBottom;
    const int64_t baseline = kTop + kPlotHeight;
    const size_t labelEvery = (bars + kMostLabels - 1) / kMostLabels;

    html.append("<div class=\"chart\"><svg xmlns=\"http://www.w3.org/2000/svg\"");
    appendAttribute(html, "width", width);
    appendAttribute(html, "height", height);
    html.append(" viewBox=\"0 0 ");
    appendCoordinate(html, width);
    html.push_back(' ');
    appendCoordinate(html, height);
    html.append("\" role=\"img\">\n<title>");
    appendFixed(html, caption);
    html.append("</title>\n");
    appendPatterns(html, chart);

    // The value axis: a grid line and a label at every step.
    for (uint64_t i = 0; i <= steps; ++i) {
      const int64_t y = baseline - static_cast<int64_t>(i) * kPlotHeight / static_cast<int64_t>(steps);
      html.append(i == 0 ? "<line class=\"axis\"" : "<line class=\"grid\"");
      appendAttribute(html, "x1", kLeft);
      appendAttribute(html, "y1", y);
      appendAttribute(html, "x2", width - 100);
      appendAttribute(html, "y2", y);
      html.append("/><text text-anchor=\"end\"");
      appendAttribute(html, "x", kLeft - 60);
      appendAttribute(html, "y", y + 40);
      html.push_back('>');
      html.append(stepLabel(step, i));
      html.append("</text>\n");
    }
    html.append("<line class=\"axis\"");
    appendAttribute(html, "x1", kLeft);
    appendAttribute(html, "y1", kTop);
    appendAttribute(html, "x2", kLeft);
    appendAttribute(html, "y2", baseline);
    html.append("/>\n<text text-anchor=\"middle\" transform=\"translate(12 ");
    appendCoordinate(html, kTop + kPlotHeight / 2);
    html.append(") rotate(-90)\">");
    appendFixed(html, axisTitle);
    html.append("</text>\n");
    put(out, html);

    for (size_t p = 0; p < bars; ++p) {
      const Chart::Bar& bar = chart.bars[p];
      html.clear();
      const int64_t x = kLeft + slot * static_cast<int64_t>(p) + (slot - barWidth) / 2;
      if (bar.segments.empty()) {
        html.append("<rect class=\"empty\"");
        appendAttribute(html, "x", x);
        appendAttribute(html, "y", baseline - kEmptyHeight);
        appendAttribute(html, "width", barWidth);
        appendAttribute(html, "height", kEmptyHeight);
        html.append("><title>");
        appendPlainText(html, bar.period);
        html.append(": no traffic</title></rect>\n");
      }
      // Segment edges from the running sum, so that rounding leaves no gaps.
      // A bar whose traffic is too small to see keeps its largest key at
      // the height of the mark of an empty period, so that it is not taken
      // for one.
      const int64_t barTop = baseline - std::llround(barHeight(bar) / axisTop * kPlotHeight);
      const bool tiny = barHeight(bar) > 0 && baseline - barTop < kEmptyHeight;
      double below = 0;
      int64_t lowEdge = baseline;
      for (const Segment& segment : bar.segments) {
        if (segment.value <= 0) continue;
        below += static_cast<double>(segment.value);
        int64_t highEdge = baseline - std::llround(below / axisTop * kPlotHeight);
        if (tiny) {
          if (lowEdge != baseline) break;
          highEdge = baseline - kEmptyHeight;
        }
        if (highEdge >= lowEdge) continue;  // less than a tenth of a pixel
        html.append("<rect");
        if (segment.rank == kOthers) {
          html.append(" class=\"seg co\"");
        } else {
          appendFill(html, kind, segment.rank);
        }
        appendAttribute(html, "x", x);
        appendAttribute(html, "y", highEdge);
        appendAttribute(html, "width", barWidth);
        appendAttribute(html, "height", lowEdge - highEdge);
        html.push_back('>');
        appendSegmentTitle(html, kind, bar.period, segment);
        html.append("</rect>\n");
        lowEdge = highEdge;
      }
      // The period's name under its bar, slanted to fit.
      if (p % labelEvery == 0) {
        const int64_t labelX = x + barWidth / 2 + 40;
        html.append("<text text-anchor=\"end\" transform=\"translate(");
        appendCoordinate(html, labelX);
        html.push_back(' ');
        appendCoordinate(html, baseline + 140);
        html.append(") rotate(-45)\">");
        const std::string_view shown = shownPart(bar.period);
        appendPlainText(html, shown);
        if (shown.size() < bar.period.size()) html.append(kCut);
        html.append("</text>\n");
      }
      put(out, html);
    }
    html.clear();
    html.append("<text text-anchor=\"middle\"");
    appendAttribute(html, "x", kLeft + slot * static_cast<int64_t>(bars) / 2);
    appendAttribute(html, "y", height - 40);
    html.push_back('>');
    html.append(periodKindName(by));
    html.append("</text>\n</svg></div>\n");
    appendLegend(html, chart);
    if (chart.ranked.size() > chart.shownKeys && chart.shownKeys == kMostChartKeys) {
      html.append("<p class=\"note\">The ");
      appendNumber(html, static_cast<int64_t>(kMostChartKeys));
      html.append(" largest ");
      html.append(kind.plural);
      html.append(" have a look each; the other ");
      appendNumber(html, static_cast<int64_t>(chart.ranked.size() - kMostChartKeys));
      html.append(" are in others.</p>\n");
    }
  }
  if (chart.undated) {
    html.append("<p class=\"note\">In no bar: ");
    appendNumber(html, chart.undatedValue);
    html.append(" bytes without a readable date.</p>\n");
  }
  html.append("</figure>\n");
  put(out, html);
}

// ---- what changed ----

// "2026-12-21 to 2026-12-23", or the one day.
void appendDays(std::string& html, Day first, Day last) {
  html.append(dayName(first));
  if (last != first) {
    html.append(" to ");
    html.append(dayName(last));
  }
}

// Puts a table of `count` rows under the header row `header`, each row's
// cells appended by `cells(html, i)`; past kRowsShown rows the rest follows
// in a <details> element whose summary counts them as "N more `what`".
template <typename Cells>
void putFoldedTable(OutStream& out, std::string& html, size_t count, const std::string& header,
                    std::string_view what, Cells cells) {
  for (size_t i = 0; i < count; ++i) {
    if (i == kRowsShown) {
      html.append("</tbody></table></div>\n<details><summary>");
      appendNumber(html, static_cast<int64_t>(count - kRowsShown));
      html.append(" more ");
      html.append(what);
      html.append("</summary>");
    }
    if (i == 0 || i == kRowsShown) {
      html.append("<div class=\"wide\"><table><thead><tr>");
      html.append(header);
      html.append("</tr></thead><tbody>\n");
    }
    html.append("<tr>");
    cells(html, i);
    html.append("</tr>\n");
    if (html.size() > 60000) {
      put(out, html);
      html.clear();
    }
  }
  if (count > 0) html.append("</tbody></table></div>\n");
  if (count > kRowsShown) html.append("</details>\n");
  put(out, html);
  html.clear();
}

// One cell: "<td>" + what `append` writes + "</td>".
template <typename Append>
void appendCell(std::string& html, Append append) {
  html.append("<td>");
  append();
  html.append("</td>");
}

void putComparison(OutStream& out, const TableKind& kind, const Changes& changes) {
  const TableChanges& table = kind.echo ? changes.echoes : changes.nodes;
  std::string html;
  html.append("<h3>");
  html.append(kind.echo ? "Echo areas" : "Nodes");
  html.append("</h3>\n");
  if (table.changed.empty()) {
    html.append("<p class=\"note\">No ");
    html.append(kind.plural);
    html.append(" with traffic in the last period.</p>\n");
  }
  std::string header = "<th>" + std::string(kind.keyHeader) + "</th><th>";
  appendHtmlText(header, changes.before);
  header.append("</th>");
  std::string changeHeader = header + "<th>";
  appendHtmlText(changeHeader, changes.last);
  changeHeader.append("</th><th>Difference</th><th>Per cent</th>");
  putFoldedTable(out, html, table.changed.size(), changeHeader, kind.plural, [&](std::string& row, size_t i) {
    const KeyChange& change = table.changed[i];
    appendCell(row, [&] { appendNameCell(row, kind, change.key); });
    appendCell(row, [&] {
      if (!change.isNew) appendNumber(row, change.before);
    });
    appendCell(row, [&] { appendNumber(row, change.last); });
    appendCell(row, [&] { appendDifference(row, change.difference); });
    appendCell(row, [&] {
      if (change.isNew) {
        row.append("new");
      } else {
        appendPerCent(row, change.difference, change.before, true);
      }
    });
  });
  if (table.quiet.empty()) return;
  html.append("<p>Silent in ");
  appendHtmlText(html, changes.last);
  html.append(", with traffic in ");
  appendHtmlText(html, changes.before);
  html.append(":</p>\n");
  const bool lastDays = table.quiet.front().hasLastDay;
  if (lastDays) header.append("<th>Last traffic</th>");
  const std::string more = "silent " + std::string(kind.plural);
  putFoldedTable(out, html, table.quiet.size(), header, more, [&](std::string& row, size_t i) {
    const QuietKey& key = table.quiet[i];
    appendCell(row, [&] { appendNameCell(row, kind, key.key); });
    appendCell(row, [&] { appendNumber(row, key.before); });
    if (lastDays) appendCell(row, [&] { row.append(key.hasLastDay ? dayName(key.lastDay) : "-"); });
  });
}

void putChanges(OutStream& out, const Changes& changes) {
  std::string html;
  if (changes.outcome != ChangesOutcome::kCompared) {
    html.append("<section id=\"changes\">\n<h2>What changed</h2>\n<p>");
    switch (changes.outcome) {
      case ChangesOutcome::kNoDatedPeriods:
        html.append("There are no dated periods: nothing to compare.");
        break;
      case ChangesOutcome::kNoTraffic:
        html.append("No period has traffic: nothing to compare.");
        break;
      case ChangesOutcome::kOnlyPeriod:
        html.append("There is a single period with traffic, ");
        appendHtmlText(html, changes.last);
        html.append(", and none before it: nothing to compare.");
        break;
      default:
        if (changes.partial) {
          html.append("The same days of ");
          appendHtmlText(html, changes.before);
          html.append(" (");
          appendDays(html, changes.beforeFirst, changes.beforeLast);
          html.append(") have no traffic");
        } else {
          appendHtmlText(html, changes.before);
          html.append(" has no traffic");
        }
        html.append(": nothing to compare ");
        appendHtmlText(html, changes.last);
        html.append(" with.");
    }
    html.append("</p>\n</section>\n");
    put(out, html);
    return;
  }
  html.append("<section id=\"changes\">\n<h2>What changed: ");
  appendHtmlText(html, changes.last);
  html.append(changes.partial ? " so far against the same days of " : " against ");
  appendHtmlText(html, changes.before);
  html.append("</h2>\n");
  if (changes.partial) {
    html.append("<p class=\"note\">");
    appendHtmlText(html, changes.last);
    html.append(" is not over: its days ");
    appendDays(html, changes.lastFirst, changes.lastLast);
    html.append(" against ");
    appendDays(html, changes.beforeFirst, changes.beforeLast);
    html.append(".</p>\n");
  }
  html.append(
      "<p class=\"note\">Bytes: the size of the echo mail per area, sent plus received per "
      "node.</p>\n");
  put(out, html);
  putComparison(out, kEchoKind, changes);
  putComparison(out, kNodeKind, changes);
  put(out, "</section>\n");
}

// ---- the tables ----

void putTable(OutStream& out, const TableKind& kind, const PeriodTables& whole) {
  const std::vector<Key> keys = largestFirst(whole, kind);
  const int64_t total =
      kind.echo ? whole.echoTotals.size : wrappingAdd(whole.nodeTotals.sent, whole.nodeTotals.received);
  std::string html;
  html.append("<section id=\"");
  html.append(kind.plural);
  html.append("\">\n<h2>");
  html.append(kind.echo ? "Echo areas" : "Nodes");
  html.append("</h2>\n");
  if (keys.empty()) {
    html.append("<p class=\"note\">None.</p>\n");
  }
  const std::string header = kind.echo ? "<th>Area</th><th>Size</th><th>Messages</th><th>Share</th>"
                                       : "<th>Node</th><th>Sent</th><th>Received</th><th>Share</th>";
  putFoldedTable(out, html, keys.size(), header, kind.plural, [&](std::string& row, size_t i) {
    const Key& key = keys[i];
    appendCell(row, [&] { appendNameCell(row, kind, key.text); });
    appendCell(row, [&] { appendNumber(row, key.first); });
    appendCell(row, [&] { appendNumber(row, key.second); });
    appendCell(row, [&] { appendPerCent(row, key.value, total, false); });
  });
  html.append("</section>\n");
  put(out, html);
}

// ---- the heading and the totals ----

void appendSpan(std::string& html, const PageSource& source) {
  if (!source.dated) {
    html.append("no dates");
    return;
  }
  html.append(dayName(source.firstDay));
  if (source.lastDay != source.firstDay) {
    html.append(" to ");
    html.append(dayName(source.lastDay));
  }
}

void putHeading(OutStream& out, const PageSource& source, PeriodKind by) {
  std::string html;
  html.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Echo mail and node "
      "traffic, ");
  appendSpan(html, source);
  html.append("</title>\n<style>\n");
  html.append(kStyle);
  html.append("</style>\n</head>\n<body>\n<header>\n<h1>Echo mail and node traffic</h1>\n<p>");
  if (source.dated) {
    html.append(source.firstDay == source.lastDay ? "On " : "From ");
    appendSpan(html, source);
  } else {
    html.append("No dated traffic");
  }
  if (by != PeriodKind::kNone) {
    html.append(", by ");
    html.append(periodKindName(by));
  }
  html.append(".</p>\n");
  auto appendList = [&](const std::vector<std::string>& paths) {
    html.append("<ul class=\"logs\">");
    for (const std::string& path : paths) {
      html.append("<li>");
      appendHtmlText(html, path);
      html.append("</li>");
    }
    html.append("</ul>\n");
  };
  if (!source.database.empty()) {
    html.append("<p>The history database read:</p>\n");
    appendList({source.database});
    if (!source.logs.empty()) html.append("<p>The logs added to it first, in this order:</p>\n");
  } else {
    html.append(source.logs.size() == 1 ? "<p>The log read:</p>\n"
                                        : "<p>The logs read, in this order:</p>\n");
  }
  if (!source.logs.empty()) appendList(source.logs);
  html.append("</header>\n");
  put(out, html);
}

void appendTotalRow(std::string& html, std::string_view what, int64_t value) {
  html.append("<tr><th>");
  appendFixed(html, what);
  html.append("</th><td>");
  appendNumber(html, value);
  html.append("</td></tr>\n");
}

void putTotals(OutStream& out, const PageSource& source, const PeriodTables& whole) {
  std::string html;
  html.append("<section id=\"totals\">\n<h2>Totals</h2>\n<table>\n<tbody>\n");
  appendTotalRow(html, "Echo mail, bytes", whole.echoTotals.size);
  appendTotalRow(html, "Echo mail, messages", whole.echoTotals.msgs);
  appendTotalRow(html, "Bytes sent", whole.nodeTotals.sent);
  appendTotalRow(html, "Bytes received", whole.nodeTotals.received);
  if (source.hasCounts) {
    appendTotalRow(html, "Lines", static_cast<int64_t>(source.counts.lines));
    appendTotalRow(html, "Recorded lines", static_cast<int64_t>(source.counts.recorded));
  }
  html.append("</tbody>\n</table>\n</section>\n");
  put(out, html);
}

}  // namespace

void appendHtmlText(std::string& html, std::string_view bytes) {
  appendEscaped(html, bytes, "<span class=\"x\">", "</span>");
}

void appendPlainText(std::string& html, std::string_view bytes) { appendEscaped(html, bytes, "", ""); }

PeriodKind defaultPagePeriods(const PageSource& source) {
  return defaultPeriods(source.dated, source.firstDay, source.lastDay);
}

PeriodKind pagePeriods(const DaySpan& span, Selection selection) {
  static constexpr PeriodKind kLonger[] = {PeriodKind::kDay,       PeriodKind::kWeek,   PeriodKind::kMonth,
                                           PeriodKind::kYear,      PeriodKind::kDecade, PeriodKind::kCentury,
                                           PeriodKind::kMillennium};
  if (!isDatedKind(selection.by)) return selection.by;
  const PeriodKind* kind = std::find(std::begin(kLonger), std::end(kLonger), selection.by);
  for (; kind != std::end(kLonger); ++kind) {
    selection.by = *kind;
    if (countDatedPeriods(span, selection) <= kMostPeriods) break;
  }
  return selection.by;
}

namespace {

// The page, its periods built one at a time by `build(i)`, which returns
// period i of `count`: memory holds the charts' bars and the periods that
// "What changed" compares, not every period's rows.
template <typename Build>
void writePage(const PeriodTables& whole, size_t count, Build build, const PageLayout& layout,
               const PageSource& source, const ChangeDays& days, OutStream& out) {
  const PeriodKind by = layout.by;
  putHeading(out, source, by);
  putTotals(out, source, whole);

  Chart echoChart;
  Chart nodeChart;
  startChart(&echoChart, kEchoKind, whole, layout.top);
  startChart(&nodeChart, kNodeKind, whole, layout.top);
  // The last dated period with traffic and the one before it.
  PeriodTables previous, last, beforeLast;
  size_t dated = 0;
  size_t lastIndex = 0;
  bool anyTraffic = false;
  for (size_t i = 0; by != PeriodKind::kNone && i < count; ++i) {
    const PeriodTables& period = build(i);
    addBar(&echoChart, period);
    addBar(&nodeChart, period);
    if (period.undated) continue;
    if (hasTraffic(period)) {
      anyTraffic = true;
      lastIndex = dated;
      last = period;
      if (dated > 0) beforeLast = previous;
    }
    previous = period;
    ++dated;
  }
  if (dated > 0) {
    std::string html = "<section id=\"over-time\">\n<h2>Over time, by ";
    html.append(periodKindName(by));
    html.append("</h2>\n");
    if (layout.asked != by) {
      html.append("<p class=\"note\">By ");
      html.append(periodKindName(by));
      html.append(": by ");
      html.append(periodKindName(layout.asked));
      html.append(" the charts would have ");
      appendNumber(html, static_cast<int64_t>(layout.askedBars));
      html.append(" bars, more than the ");
      appendNumber(html, static_cast<int64_t>(kMostPeriods));
      html.append(" that a chart shows.</p>\n");
    }
    put(out, html);
    putChart(out, echoChart, by, "Echo mail: bytes per area", "bytes");
    putChart(out, nodeChart, by, "Node traffic: bytes sent plus received per node", "bytes");
    put(out, "</section>\n");
  }
  putChanges(out, compareLastPeriods(dated, anyTraffic && lastIndex > 0 ? &beforeLast : nullptr,
                                     anyTraffic ? &last : nullptr, days));
  putTable(out, kEchoKind, whole);
  putTable(out, kNodeKind, whole);
  put(out, "</body>\n</html>\n");
}

}  // namespace

void writeHtml(const SelectedTraffic& traffic, const PageLayout& layout, const PageSource& source,
               const ChangeDays& days, OutStream& out) {
  writePage(
      traffic.whole, traffic.periods.size(),
      [&](size_t i) -> const PeriodTables& { return traffic.periods[i]; }, layout, source, days, out);
}

void writeHtmlPage(DailyTraffic& whole, const std::vector<DailyTraffic*>& logs,
                   const std::vector<std::string>& names, Selection selection, PageSource source,
                   OutStream& out) {
  const bool byLog = selection.by == PeriodKind::kLog;
  DaySpan span;
  if (byLog) {
    for (const DailyTraffic* log : logs) widenDaySpan(*log, selection, &span);
  } else {
    widenDaySpan(whole, selection, &span);
  }
  source.dated = span.dated;
  source.firstDay = span.first;
  source.lastDay = span.last;
  if (selection.by == PeriodKind::kNone) selection.by = defaultPagePeriods(source);
  PageLayout layout;
  layout.asked = selection.by;
  layout.askedBars = countDatedPeriods(span, selection);
  layout.by = selection.by = pagePeriods(span, selection);
  layout.top = selection.top == 0 ? kPageTop : selection.top;
  selection.top = 0;
  PeriodPlan plan;
  planSelection(whole, logs, names, selection, &plan);
  ChangeDays days;
  if (byLog) {
    days.logs = logs;
  } else {
    days.whole = &whole;
  }
  days.range = selection;
  days.dated = source.dated;
  days.newest = source.lastDay;
  PeriodTables wholeTables;
  buildWhole(plan, &wholeTables);
  PeriodTables period;
  writePage(
      wholeTables, periodCount(plan),
      [&](size_t i) -> const PeriodTables& {
        buildPeriod(plan, i, &period);
        return period;
      },
      layout, source, days, out);
}

}  // namespace mirstat
