// Writes mirstat-export's page for hand-made traffic, one file per case,
// into the folder given, for tests/scripts/html_page.py to parse: the cases
// that the fixtures cannot reach cheaply (many keys, hatched colours, gaps,
// a single period, no dates, a database as the source, wrapped sums, hostile
// bytes in every name).
//
// Usage: mirstat_html_samples FOLDER
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "base/output.h"
#include "days/periods.h"
#include "model/model.h"
#include "writers/html.h"

namespace {

using mirstat::PeriodKind;
using mirstat::PeriodTables;
using mirstat::SelectedTraffic;

// Keeps the texts that the rows' string_views point into.
std::deque<std::string> texts;

std::string_view keep(std::string text) {
  texts.push_back(std::move(text));
  return texts.back();
}

void addEcho(PeriodTables& period, std::string_view area, int64_t size, int64_t msgs) {
  period.echoes.push_back({area, size, msgs});
  period.echoTotals.size = mirstat::wrappingAdd(period.echoTotals.size, size);
  period.echoTotals.msgs = mirstat::wrappingAdd(period.echoTotals.msgs, msgs);
}

void addNode(PeriodTables& period, std::string_view address, int64_t sent, int64_t received) {
  period.nodes.push_back({address, sent, received});
  period.nodeTotals.sent = mirstat::wrappingAdd(period.nodeTotals.sent, sent);
  period.nodeTotals.received = mirstat::wrappingAdd(period.nodeTotals.received, received);
}

// The whole as the sum of the periods, keys in first-met order (the writer
// does not rely on the report's order beyond ties).
void sumWhole(SelectedTraffic& traffic) {
  PeriodTables whole;
  auto addTo = [](auto& rows, std::string_view key, int64_t a, int64_t b) {
    for (auto& row : rows) {
      auto& [rowKey, first, second] = row;
      if (rowKey == key) {
        first = mirstat::wrappingAdd(first, a);
        second = mirstat::wrappingAdd(second, b);
        return;
      }
    }
    rows.push_back({key, a, b});
  };
  for (const PeriodTables& period : traffic.periods) {
    for (const auto& row : period.echoes) addTo(whole.echoes, row.area, row.size, row.msgs);
    for (const auto& row : period.nodes) addTo(whole.nodes, row.address, row.sent, row.received);
  }
  for (const auto& row : whole.echoes) {
    whole.echoTotals.size = mirstat::wrappingAdd(whole.echoTotals.size, row.size);
    whole.echoTotals.msgs = mirstat::wrappingAdd(whole.echoTotals.msgs, row.msgs);
  }
  for (const auto& row : whole.nodes) {
    whole.nodeTotals.sent = mirstat::wrappingAdd(whole.nodeTotals.sent, row.sent);
    whole.nodeTotals.received = mirstat::wrappingAdd(whole.nodeTotals.received, row.received);
  }
  traffic.whole = std::move(whole);
}

PeriodTables day(mirstat::Day number, std::string name) {
  PeriodTables period;
  period.name = std::move(name);
  period.first = period.last = number;
  return period;
}

// What a page says it was made from, and the days of its traffic.
struct PageSource {
  mirstat::ReportSource source;
  mirstat::DaySpan span;
};

bool writePage(const std::string& folder, const std::string& name, const SelectedTraffic& traffic,
               PeriodKind by, const PageSource& source, size_t top) {
  std::string page;
  mirstat::OutStream out;
  out.memory = &page;
  mirstat::Report report;
  mirstat::pageOfPeriods(traffic, by, top, source.span, source.source, &report);
  mirstat::writeHtml(report, out);
  mirstat::flush(out);
  const std::string path = folder + "/" + name + ".html";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
  return std::fclose(file) == 0 && written;
}

PageSource logSource(std::vector<std::string> logs, mirstat::Day first, mirstat::Day last) {
  PageSource source;
  source.source.logs = std::move(logs);
  source.source.counts.lines = 1234;
  source.source.counts.recorded = 1000;
  source.span.dated = true;
  source.span.first = first;
  source.span.last = last;
  return source;
}

constexpr mirstat::Day kDec20 = 20807;  // 2026-12-20

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mirstat_html_samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;

  // A week by day with an empty day, an undated rest, more areas than the
  // chart's top and a node that falls silent on the last day.
  {
    SelectedTraffic traffic;
    const char* areas[] = {"RU.FIDO",    "FIDO.SYSOP",  "R50.TRAVEL", "XSU.NEWS",   "EST.MOVIES",
                           "RU.COOKING", "ZONE2.DOS",   "LV.CARS",    "FIDO.BOOKS", "XSU.TALKS",
                           "RU.CARS",    "EST.HISTORY", "FIDO.MOVIES"};
    const char* nodes[] = {"2:5020/1234.0", "1:103/705", "2:4977/6863.86", "4:421/9096", "2:5020/52"};
    for (int d = 0; d < 7; ++d) {
      PeriodTables period = day(kDec20 + d, "2026-12-" + std::to_string(20 + d));
      if (d != 3) {
        for (int a = 0; a < 13; ++a) {
          if ((a + d) % 5 == 4) continue;
          addEcho(period, areas[a], (a + 1) * 40000 + d * 7919, a + d + 1);
        }
        for (int n = 0; n < 5; ++n) {
          if (n == 4 && d == 6) continue;
          addNode(period, nodes[n], (n + 1) * 300000 + d * 1000, (5 - n) * 200000);
        }
      }
      traffic.periods.push_back(std::move(period));
    }
    PeriodTables undated;
    undated.undated = true;
    addEcho(undated, "RU.FIDO", 777, 1);
    traffic.periods.push_back(std::move(undated));
    sumWhole(traffic);
    ok &= writePage(folder, "week", traffic, PeriodKind::kDay,
                    logSource({"tosser.log.1", "tosser.log"}, kDec20, kDec20 + 6), 10);
  }

  // Many keys: hatched colours past the palette, tables and comparisons
  // past 50 rows.
  {
    SelectedTraffic traffic;
    for (int d = 0; d < 3; ++d) {
      PeriodTables period = day(kDec20 + 7 * d, "2026-W" + std::to_string(51 + d));
      for (int a = 0; a < 120; ++a) {
        if (d == 2 && a % 7 == 0) continue;
        addEcho(period, keep("AREA." + std::to_string(a)), (a % 17 + 1) * 1000003 + d * 999, a % 5 + 1);
      }
      for (int n = 0; n < 80; ++n)
        addNode(period, keep("2:50/" + std::to_string(n)), n * 12345, (80 - n) * 5432 + d);
      traffic.periods.push_back(std::move(period));
    }
    sumWhole(traffic);
    ok &= writePage(folder, "many", traffic, PeriodKind::kWeek, logSource({"big.log"}, kDec20, kDec20 + 20),
                    15);
  }

  // A single period: nothing to compare.
  {
    SelectedTraffic traffic;
    PeriodTables period = day(kDec20, "2026-12");
    addEcho(period, "RU.FIDO", 100, 1);
    addNode(period, "1:1/1", 10, 20);
    traffic.periods.push_back(std::move(period));
    sumWhole(traffic);
    ok &= writePage(folder, "single", traffic, PeriodKind::kMonth, logSource({"-"}, kDec20, kDec20), 10);
  }

  // No dates, read from a database: no charts, no lines or recorded.
  {
    SelectedTraffic traffic;
    addEcho(traffic.whole, "RU.FIDO", 100, 1);
    addNode(traffic.whole, "1:1/1", 10, 20);
    PageSource source;
    source.source.database = "history.db";
    source.source.hasCounts = false;
    ok &= writePage(folder, "undated", traffic, PeriodKind::kNone, source, 10);
  }

  // Sums that wrapped and negative counts; an empty first period.
  {
    SelectedTraffic traffic;
    traffic.periods.push_back(day(kDec20, "2026-12-20"));
    PeriodTables period = day(kDec20 + 1, "2026-12-21");
    addEcho(period, "WRAPPED", INT64_MAX, 1);
    addEcho(period, "WRAPPED2", INT64_MAX, 1);
    addEcho(period, "NEGATIVE", -5000, -3);
    addNode(period, "1:1/1", INT64_MIN, INT64_MAX);
    traffic.periods.push_back(std::move(period));
    sumWhole(traffic);
    ok &=
        writePage(folder, "wrapped", traffic, PeriodKind::kDay, logSource({"a.log"}, kDec20, kDec20 + 1), 10);
  }

  // Hostile bytes in every name, address, path and period name.
  {
    SelectedTraffic traffic;
    const std::string hostile[] = {"<script>alert(1)</script>", "\"quoted\" & 'single'",
                                   std::string("NUL\0BYTE", 8), "HIGH\xFF\xFE", "</svg></title><b>"};
    for (int d = 0; d < 2; ++d) {
      PeriodTables period = day(kDec20 + d, d == 0 ? "<i>log\xFF" : "log&\"2\"");
      for (const std::string& name : hostile) {
        addEcho(period, keep(name), 1000 * (d + 1), 1);
        addNode(period, keep("2:5020/1" + name), 500, 700 * d);
      }
      traffic.periods.push_back(std::move(period));
    }
    sumWhole(traffic);
    ok &= writePage(
        folder, "hostile", traffic, PeriodKind::kLog,
        logSource({"<script>x</script>.log", std::string("a\0\xFF\"&.log", 9)}, kDec20, kDec20 + 1), 3);
  }
  if (!ok) {
    std::perror(folder.c_str());
    return 1;
  }
  return 0;
}
