#include "writers/page_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/digits.h"
#include "tables/number.h"
#include "writers/html.h"
#include "writers/page_style.h"

namespace mirstat {

namespace {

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

// The bytes that a bar stands for: what is drawn.
double barHeight(const Chart::Bar& bar) {
  double height = 0;
  for (const Segment& segment : bar.segments) {
    if (segment.value > 0) height += static_cast<double>(segment.value);
  }
  return height;
}

}  // namespace

void startChart(Chart* chart, const TableKind& kind, const PeriodTables& whole, size_t top,
                const NameShowing& names) {
  chart->kind = &kind;
  chart->names = &names;
  chart->ranked = kind.keysOf(whole);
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
  if (period.estimated) {
    bar.estimated = true;
    bar.estimate = chart->kind->echo ? period.echoEstimate.size
                                     : wrappingAdd(period.nodeEstimate.sent, period.nodeEstimate.received);
    chart->highest = std::max(chart->highest, static_cast<double>(bar.estimate));
  }
}

namespace {

void appendSegmentTitle(std::string& html, const TableKind& kind, const NameShowing& names,
                        std::string_view period, const Segment& segment) {
  html.append("<title>");
  appendPlainText(html, period, names);
  html.append(": ");
  if (segment.rank == kOthers) {
    html.append("others");
  } else {
    appendTitleName(html, kind, segment.text, names);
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
    appendShortName(html, *chart.kind, chart.ranked[rank].text, *chart.names);
    html.append("</li>");
  }
  if (chart.othersDrawn) html.append("<li><span class=\"sw co\"></span>others</li>");
  html.append("</ul>\n");
}

// Where a chart's parts go, in tenths of a pixel.
struct Plot {
  size_t bars = 0;
  AxisStep step;
  uint64_t steps = 0;
  double axisTop = 0;
  int64_t slot = 0;
  int64_t barWidth = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t baseline = 0;
  size_t labelEvery = 1;
};

Plot plotOf(const Chart& chart) {
  Plot plot;
  plot.bars = chart.bars.size();
  plot.step = axisStep(chart.highest);
  plot.steps = static_cast<uint64_t>(std::ceil(chart.highest / plot.step.bytes()));
  plot.axisTop = plot.step.bytes() * static_cast<double>(plot.steps);
  plot.slot = slotWidth(plot.bars);
  plot.barWidth = plot.slot * 7 / 10;
  plot.width = kLeft + plot.slot * static_cast<int64_t>(plot.bars) + 200;
  plot.height = kTop + kPlotHeight + kBottom;
  plot.baseline = kTop + kPlotHeight;
  plot.labelEvery = (plot.bars + kMostLabels - 1) / kMostLabels;
  return plot;
}

// The <svg> element's start, its patterns and the value axis: a grid line
// and a label at every step.
void appendAxes(std::string& html, const Chart& chart, const Plot& plot, std::string_view caption,
                std::string_view axisTitle) {
  html.append("<div class=\"chart\"><svg xmlns=\"http://www.w3.org/2000/svg\"");
  appendAttribute(html, "width", plot.width);
  appendAttribute(html, "height", plot.height);
  html.append(" viewBox=\"0 0 ");
  appendCoordinate(html, plot.width);
  html.push_back(' ');
  appendCoordinate(html, plot.height);
  html.append("\" role=\"img\">\n<title>");
  appendFixed(html, caption);
  html.append("</title>\n");
  appendPatterns(html, chart);
  for (uint64_t i = 0; i <= plot.steps; ++i) {
    const int64_t y =
        plot.baseline - static_cast<int64_t>(i) * kPlotHeight / static_cast<int64_t>(plot.steps);
    html.append(i == 0 ? "<line class=\"axis\"" : "<line class=\"grid\"");
    appendAttribute(html, "x1", kLeft);
    appendAttribute(html, "y1", y);
    appendAttribute(html, "x2", plot.width - 100);
    appendAttribute(html, "y2", y);
    html.append("/><text text-anchor=\"end\"");
    appendAttribute(html, "x", kLeft - 60);
    appendAttribute(html, "y", y + 40);
    html.push_back('>');
    html.append(stepLabel(plot.step, i));
    html.append("</text>\n");
  }
  html.append("<line class=\"axis\"");
  appendAttribute(html, "x1", kLeft);
  appendAttribute(html, "y1", kTop);
  appendAttribute(html, "x2", kLeft);
  appendAttribute(html, "y2", plot.baseline);
  html.append("/>\n<text text-anchor=\"middle\" transform=\"translate(12 ");
  appendCoordinate(html, kTop + kPlotHeight / 2);
  html.append(") rotate(-90)\">");
  appendFixed(html, axisTitle);
  html.append("</text>\n");
}

void appendRect(std::string& html, int64_t x, int64_t y, int64_t width, int64_t height) {
  appendAttribute(html, "x", x);
  appendAttribute(html, "y", y);
  appendAttribute(html, "width", width);
  appendAttribute(html, "height", height);
}

// A bar's segments, bottom up. Their edges come from the running sum, so
// that rounding leaves no gaps. A bar whose traffic is too small to see
// keeps its largest key at the height of the mark of an empty period, so
// that it is not taken for one.
void appendSegments(std::string& html, const Chart& chart, const Plot& plot, const Chart::Bar& bar,
                    int64_t x) {
  const int64_t barTop = plot.baseline - std::llround(barHeight(bar) / plot.axisTop * kPlotHeight);
  const bool tiny = barHeight(bar) > 0 && plot.baseline - barTop < kEmptyHeight;
  double below = 0;
  int64_t lowEdge = plot.baseline;
  for (const Segment& segment : bar.segments) {
    if (segment.value <= 0) continue;
    below += static_cast<double>(segment.value);
    int64_t highEdge = plot.baseline - std::llround(below / plot.axisTop * kPlotHeight);
    if (tiny) {
      if (lowEdge != plot.baseline) break;
      highEdge = plot.baseline - kEmptyHeight;
    }
    if (highEdge >= lowEdge) continue;  // less than a tenth of a pixel
    html.append("<rect");
    if (segment.rank == kOthers) {
      html.append(" class=\"seg co\"");
    } else {
      appendFill(html, *chart.kind, segment.rank);
    }
    appendRect(html, x, highEdge, plot.barWidth, lowEdge - highEdge);
    html.push_back('>');
    appendSegmentTitle(html, *chart.kind, *chart.names, bar.period, segment);
    html.append("</rect>\n");
    lowEdge = highEdge;
  }
}

// A running period's estimate: an outline from the top of its bar up to
// the height of the estimate, where that is higher.
void appendEstimate(std::string& html, const Chart& chart, const Plot& plot, const Chart::Bar& bar,
                    int64_t x) {
  if (!bar.estimated) return;
  const int64_t barTop = plot.baseline - std::llround(barHeight(bar) / plot.axisTop * kPlotHeight);
  const int64_t top =
      plot.baseline - std::llround(static_cast<double>(bar.estimate) / plot.axisTop * kPlotHeight);
  if (top >= barTop) return;
  html.append("<rect class=\"est\"");
  appendRect(html, x, top, plot.barWidth, barTop - top);
  html.append("><title>");
  appendPlainText(html, bar.period, *chart.names);
  html.append(": ");
  html.append(groupSignedDigits(bar.estimate));
  html.append(" bytes at the same pace</title></rect>\n");
}

// Bar `p`: the mark of a period without traffic or its segments, and the
// period's name under it, slanted to fit, on every few.
void appendBar(std::string& html, const Chart& chart, const Plot& plot, size_t p) {
  const Chart::Bar& bar = chart.bars[p];
  const int64_t x = kLeft + plot.slot * static_cast<int64_t>(p) + (plot.slot - plot.barWidth) / 2;
  if (bar.segments.empty()) {
    html.append("<rect class=\"empty\"");
    appendRect(html, x, plot.baseline - kEmptyHeight, plot.barWidth, kEmptyHeight);
    html.append("><title>");
    appendPlainText(html, bar.period, *chart.names);
    html.append(": no traffic</title></rect>\n");
  }
  appendSegments(html, chart, plot, bar, x);
  appendEstimate(html, chart, plot, bar, x);
  if (p % plot.labelEvery != 0) return;
  const int64_t labelX = x + plot.barWidth / 2 + 40;
  html.append("<text text-anchor=\"end\" transform=\"translate(");
  appendCoordinate(html, labelX);
  html.push_back(' ');
  appendCoordinate(html, plot.baseline + 140);
  html.append(") rotate(-45)\">");
  appendShortPlainText(html, bar.period, *chart.names);
  html.append("</text>\n");
}

// The drawing, bar by bar, then the period axis' title and the legend.
void putDrawing(OutStream& out, std::string& html, const Chart& chart, PeriodKind by,
                std::string_view caption, std::string_view axisTitle) {
  const Plot plot = plotOf(chart);
  appendAxes(html, chart, plot, caption, axisTitle);
  put(out, html);
  for (size_t p = 0; p < plot.bars; ++p) {
    html.clear();
    appendBar(html, chart, plot, p);
    put(out, html);
  }
  html.clear();
  html.append("<text text-anchor=\"middle\"");
  appendAttribute(html, "x", kLeft + plot.slot * static_cast<int64_t>(plot.bars) / 2);
  appendAttribute(html, "y", plot.height - 40);
  html.push_back('>');
  html.append(periodKindName(by));
  html.append("</text>\n</svg></div>\n");
  appendLegend(html, chart);
  if (chart.ranked.size() > chart.shownKeys && chart.shownKeys == kMostChartKeys) {
    html.append("<p class=\"note\">The ");
    appendNumber(html, static_cast<int64_t>(kMostChartKeys));
    html.append(" largest ");
    html.append(chart.kind->plural);
    html.append(" have a look each; the other ");
    const size_t rest = chart.ranked.size() - kMostChartKeys;
    appendNumber(html, static_cast<int64_t>(rest));
    html.append(rest == 1 ? " is in others.</p>\n" : " are in others.</p>\n");
  }
}

}  // namespace

void putChart(OutStream& out, const Chart& chart, PeriodKind by, std::string_view caption,
              std::string_view axisTitle) {
  std::string html;
  html.append("<figure>\n<figcaption>");
  appendFixed(html, caption);
  html.append("</figcaption>\n");
  if (chart.highest <= 0) {
    html.append("<p class=\"note\">No traffic in any ");
    html.append(periodKindName(by));
    html.append(" of the chart.</p>\n");
  } else {
    putDrawing(out, html, chart, by, caption, axisTitle);
  }
  if (!chart.bars.empty() && chart.bars.back().estimated) {
    html.append("<p class=\"note\">The last ");
    html.append(periodKindName(by));
    html.append(" runs on: the dashed outline is where it ends at the same pace, ");
    html.append(groupSignedDigits(chart.bars.back().estimate));
    html.append(" bytes.</p>\n");
  }
  if (chart.undated) {
    html.append("<p class=\"note\">In no bar: ");
    appendNumber(html, chart.undatedValue);
    html.append(" bytes without a readable date.</p>\n");
  }
  html.append("</figure>\n");
  put(out, html);
}

}  // namespace mirstat
