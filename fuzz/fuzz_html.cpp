// libFuzzer target for mirstat-export's page: traffic made from arbitrary
// bytes (names of any bytes, amounts of any value, periods with and without
// traffic, --top from 0 up) written by writeHtml, with checks that catch
// markup let through and not only crashes:
//   - the page is UTF-8 without a control character but LF or a
//     bidirectional control, and every "&" starts one of the five
//     references that the escapes write;
//   - its markup, the tags in order with their attributes, is that of the
//     same traffic with every name replaced by a plain one (an address of
//     the same zone and net), once the spans
//     that mark escaped bytes are left out: nothing in a name adds, drops or
//     changes a tag.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/output.h"
#include "days/periods.h"
#include "fuzz_common.h"
#include "model/model.h"
#include "tables/tables.h"
#include "writers/html.h"

namespace {

using namespace mirstat;
using mirstat::fuzz::check;

// Takes bytes from the front of the input.
struct Input {
  std::string_view bytes;
  uint8_t byte() {
    if (bytes.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(bytes[0]);
    bytes.remove_prefix(1);
    return b;
  }
  int64_t amount() {
    switch (byte() % 4) {
      case 0:
        return byte();
      case 1:
        return -static_cast<int64_t>(byte());
      case 2: {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | byte();
        return static_cast<int64_t>(value);
      }
      default:
        return byte() % 2 ? INT64_MAX : INT64_MIN;
    }
  }
  std::string text() {
    size_t length = byte() % 12;
    std::string taken(bytes.substr(0, length));
    bytes.remove_prefix(taken.size());
    return taken;
  }
};

// A page's traffic with names given by the caller: the `hostile` ones
// taken from the input, or plain ones in their place.
struct Plan {
  std::vector<std::string> names;  // distinct within each table
  struct Entry {
    bool echo;
    size_t name;
    int64_t first, second;
  };
  std::vector<std::vector<Entry>> periods;
  std::vector<std::string> periodNames;
  PeriodKind by = PeriodKind::kDay;
  size_t top = 0;
};

// A plain name in place of `name`, of the same width on the page (a
// character of a UTF-8 name one, a byte that is not shown as one its
// \xHH), so that both are cut or neither, and as an address of the same
// zone and net, which the networks' tables sum by; the empty name stays
// empty, as the page names it.
std::string plainName(const std::string& name, size_t i) {
  if (name.empty()) return name;
  NameShowing showing;
  showing.decodeUtf8 = true;
  std::string shown;
  const size_t width = appendNameShown(shown, name, showing, SIZE_MAX);
  const FtnAddress address = parseAddress(name);
  std::string plain = std::to_string(static_cast<uint32_t>(address.zone)) + ":" +
                      std::to_string(static_cast<uint32_t>(address.net)) + "/K" + std::to_string(i);
  if (plain.size() < width) plain.append(width - plain.size(), '_');
  return plain;
}

std::string page(const Plan& plan, bool hostile) {
  std::deque<std::string> names;
  for (size_t i = 0; i < plan.names.size(); ++i) {
    names.push_back(hostile ? plan.names[i] : plainName(plan.names[i], i));
  }
  SelectedTraffic traffic;
  auto addRow = [](PeriodTables& tables, const Plan::Entry& entry, std::string_view name) {
    if (entry.echo) {
      for (EchoRow& row : tables.echoes) {
        if (row.area == name) {
          row.size = wrappingAdd(row.size, entry.first);
          row.msgs = wrappingAdd(row.msgs, entry.second);
          return;
        }
      }
      tables.echoes.push_back({name, entry.first, entry.second});
    } else {
      for (NodeRow& row : tables.nodes) {
        if (row.address == name) {
          row.sent = wrappingAdd(row.sent, entry.first);
          row.received = wrappingAdd(row.received, entry.second);
          return;
        }
      }
      tables.nodes.push_back({name, entry.first, entry.second});
    }
  };
  for (size_t p = 0; p < plan.periods.size(); ++p) {
    PeriodTables period;
    period.name = hostile ? plan.periodNames[p] : "P" + std::to_string(p);
    for (const Plan::Entry& entry : plan.periods[p]) {
      addRow(period, entry, names[entry.name]);
      addRow(traffic.whole, entry, names[entry.name]);
    }
    traffic.periods.push_back(std::move(period));
  }
  for (const EchoRow& row : traffic.whole.echoes) {
    traffic.whole.echoTotals.size = wrappingAdd(traffic.whole.echoTotals.size, row.size);
    traffic.whole.echoTotals.msgs = wrappingAdd(traffic.whole.echoTotals.msgs, row.msgs);
  }
  for (const NodeRow& row : traffic.whole.nodes) {
    traffic.whole.nodeTotals.sent = wrappingAdd(traffic.whole.nodeTotals.sent, row.sent);
    traffic.whole.nodeTotals.received = wrappingAdd(traffic.whole.nodeTotals.received, row.received);
  }
  ReportSource source;
  source.logs = {hostile ? plan.periodNames.empty() ? std::string("log") : plan.periodNames[0] : "L"};
  DaySpan span;
  span.dated = true;
  span.first = 20000;
  span.last = 20000 + static_cast<Day>(plan.periods.size());
  std::string written;
  OutStream out;
  out.memory = &written;
  Report report;
  pageOfPeriods(traffic, plan.by, plan.top, span, source, &report);
  writeHtml(report, out);
  flush(out);
  return written;
}

// The page's tags in order, each as written, without the spans of class
// "x" and their ends.
std::vector<std::string_view> markup(std::string_view html) {
  std::vector<std::string_view> tags;
  size_t openSpans = 0;  // spans of class "x" not yet closed, which hold no tags
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const size_t end = html.find('>', at);
    check(end != std::string_view::npos, "a tag that ends");
    std::string_view tag = html.substr(at, end - at + 1);
    if (tag == "<span class=\"x\">") {
      ++openSpans;
      continue;
    }
    if (tag == "</span>" && openSpans > 0) {
      --openSpans;
      continue;
    }
    check(openSpans == 0, "no tag inside an escape's span");
    tags.push_back(tag);
  }
  return tags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  Plan plan;
  static constexpr PeriodKind kKinds[] = {PeriodKind::kNone, PeriodKind::kDay, PeriodKind::kWeek,
                                          PeriodKind::kMonth, PeriodKind::kLog};
  plan.by = kKinds[input.byte() % 5];
  plan.top = input.byte() % 14;
  const size_t names = 1 + input.byte() % 16;
  std::set<std::string> seen;
  for (size_t i = 0; i < names; ++i) {
    std::string name = input.text();
    // Keys are distinct: a suffix can itself be taken ("#6", then "" made "#6"), so until it is new.
    while (!seen.insert(name).second) name += "#" + std::to_string(i);
    plan.names.push_back(name);
  }
  const size_t periods = input.byte() % 9;
  for (size_t p = 0; p < periods; ++p) {
    plan.periodNames.push_back(input.text());
    std::vector<Plan::Entry> entries;
    const size_t count = input.byte() % 8;
    for (size_t e = 0; e < count; ++e) {
      const uint8_t pick = input.byte();
      entries.push_back(
          {(pick & 1) != 0, static_cast<size_t>(pick >> 1) % names, input.amount(), input.amount()});
    }
    plan.periods.push_back(std::move(entries));
  }

  const std::string hostile = page(plan, true);
  for (size_t at = 0; at < hostile.size();) {
    const uint32_t c = fuzz::nextCodePoint(hostile, &at);
    check(c != UINT32_MAX, "UTF-8");
    if (c == UINT32_MAX) break;
    check(!fuzz::isShownControl(c), "no control character but LF");
  }
  for (size_t i = 0; i < hostile.size(); ++i) {
    if (hostile[i] != '&') continue;
    std::string_view rest = std::string_view(hostile).substr(i);
    bool known = false;
    for (std::string_view reference : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"}) {
      known = known || rest.substr(0, reference.size()) == reference;
    }
    check(known, "a reference that the escapes write");
  }
  const std::string plain = page(plan, false);
  check(markup(hostile) == markup(plain), "the same markup as with plain names");
  return 0;
}
