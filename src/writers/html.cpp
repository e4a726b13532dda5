/*
 * Writes the report as one HTML page to an OutStream. writeHtml calls one function per section,
 * and each gathers markup in a string of its own and puts it out before the next one starts, so
 * the call order is the page order. Tables that can grow long go through putFoldedTable, which
 * calls back for the cells of a row and leaves the caller's string empty; text waiting in that
 * string goes out ahead of the table. Charts are filled with addBar and written by putChart
 * straight to the stream, so waiting markup has to be put out before them.
 */
#include "writers/html.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "days/changes.h"
#include "days/dates.h"
#include "tables/number.h"
#include "writers/page_chart.h"
#include "writers/page_parts.h"
#include "writers/page_style.h"

namespace mirstat {

namespace {

// Rows shown before the rest of a table goes into a <details> element.
constexpr size_t kRowsShown = 50;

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
// in a <details> element whose summary counts them as "N more `many`"
// ("1 more `one`").
template <typename Cells>
void putFoldedTable(OutStream& out, std::string& html, size_t count, const std::string& header,
                    std::string_view one, std::string_view many, Cells cells) {
  // With no rows the loop and both closing tags are skipped, and the call just puts out what
  // `html` already held. Callers rely on this to get a heading or a "None." note written.
  for (size_t i = 0; i < count; ++i) {
    // The first table is closed before the fold opens. With 120 rows, rows 0 to 49 stay in view
    // and the summary says "70 more"; with exactly 50 rows this is not reached and there is no
    // fold.
    if (i == kRowsShown) {
      html.append("</tbody></table></div>\n<details><summary>");
      appendNumber(html, static_cast<int64_t>(count - kRowsShown));
      html.append(" more ");
      // The singular form is for 51 rows, where a single row is folded away.
      html.append(count - kRowsShown == 1 ? one : many);
      html.append("</summary>");
    }
    // A table starts at row 0 and again at the first folded row, so the folded part repeats the
    // column headers. This has to follow the block above, which closes the earlier table and opens
    // the <details> element.
    if (i == 0 || i == kRowsShown) {
      html.append("<div class=\"wide\"><table><thead><tr>");
      html.append(header);
      html.append("</tr></thead><tbody>\n");
    }
    html.append("<tr>");
    cells(html, i);
    html.append("</tr>\n");
    // Long tables go out in pieces, so the string stays near this size however many rows there
    // are. The check falls between rows, but the open table carries over to the next piece.
    if (html.size() > 60000) {
      put(out, html);
      html.clear();
    }
  }
  // This closes whichever table is open: the first one up to 50 rows, the folded one beyond that.
  // The <details> element encloses the folded table, so it is closed after it.
  if (count > 0) html.append("</tbody></table></div>\n");
  if (count > kRowsShown) html.append("</details>\n");
  // The string comes back empty, so a caller can go on appending to it without writing anything
  // twice.
  put(out, html);
  html.clear();
}

// One cell: "<td>" + what `append` writes + "</td>".
template <typename Append>
void appendCell(std::string& html, Append append) {
  // `append` takes no arguments and has to write to this same `html`, or its text would land
  // outside the cell.
  html.append("<td>");
  append();
  html.append("</td>");
}

// Writes one kind's part of the comparison: first the keys that changed, then those that fell
// silent. It puts its output straight to `out`, inside the section that putChanges has opened.
void putComparison(OutStream& out, const TableKind& kind, const Changes& changes, const NameShowing& names) {
  const TableChanges& table = kind.echo ? changes.echoes : changes.nodes;
  std::string html;
  html.append("<h3>");
  html.append(kind.echo ? "Echo areas" : "Nodes");
  html.append("</h3>\n");
  // The note does not end the function: the table call below writes no rows then but puts out the
  // heading and this note, and the silent keys may still follow.
  if (table.changed.empty()) {
    html.append("<p class=\"note\">No ");
    html.append(kind.plural);
    html.append(" with traffic in the last period.</p>\n");
  }
  // `header` stops after the column of the earlier period. The table of changes continues a copy
  // of it, while the table of silent keys uses the short form, having no amounts of the last
  // period to show.
  std::string header = "<th>" + std::string(kind.keyHeader) + "</th><th>";
  appendHtmlText(header, changes.before, names);
  header.append("</th>");
  std::string changeHeader = header + "<th>";
  appendHtmlText(changeHeader, changes.last, names);
  changeHeader.append("</th><th>Difference</th><th>Per cent</th>");
  putFoldedTable(out, html, table.changed.size(), changeHeader, kind.singular, kind.plural,
                 [&](std::string& row, size_t i) {
                   const KeyChange& change = table.changed[i];
                   appendCell(row, [&] { appendNameCell(row, kind, change.key, names); });
                   appendCell(row, [&] {
                     // A new key leaves this cell empty rather than showing 0. The cell itself is
                     // still written, so the columns after it stay in place.
                     if (!change.isNew) appendNumber(row, change.before);
                   });
                   appendCell(row, [&] { appendNumber(row, change.last); });
                   appendCell(row, [&] { appendDifference(row, change.difference); });
                   appendCell(row, [&] {
                     // The percentage is taken against the earlier amount, which a new key does
                     // not have, so the word stands in its place.
                     if (change.isNew) {
                       row.append("new");
                     } else {
                       appendPerCent(row, change.difference, change.before, true);
                     }
                   });
                 });
  // Nothing is lost by returning here: putFoldedTable has already put out and emptied `html`.
  if (table.quiet.empty()) return;
  html.append("<p>Silent in ");
  appendHtmlText(html, changes.last, names);
  html.append(", with traffic in ");
  appendHtmlText(html, changes.before, names);
  html.append(":</p>\n");
  // The first silent key decides for the whole table whether there is a column of last days;
  // front() is valid because the empty case has returned above.
  const bool lastDays = table.quiet.front().hasLastDay;
  if (lastDays) header.append("<th>Last traffic</th>");
  // These forms go into the fold's summary, as in "3 more silent areas".
  const std::string one = "silent " + std::string(kind.singular);
  const std::string many = "silent " + std::string(kind.plural);
  putFoldedTable(out, html, table.quiet.size(), header, one, many, [&](std::string& row, size_t i) {
    const QuietKey& key = table.quiet[i];
    appendCell(row, [&] { appendNameCell(row, kind, key.key, names); });
    appendCell(row, [&] { appendNumber(row, key.before); });
    // The test is the one that added the header, so cells and headers agree in number. A key
    // without a last day of its own gets "-".
    if (lastDays) appendCell(row, [&] { row.append(key.hasLastDay ? dayName(key.lastDay) : "-"); });
  });
}

void putChanges(OutStream& out, const Changes& changes, const NameShowing& names) {
  std::string html;
  // Each outcome but kCompared gives a single sentence saying why there is nothing to compare.
  // This branch closes the section itself, since it returns before the closing tag at the end.
  if (changes.outcome != ChangesOutcome::kCompared) {
    html.append("<section id=\"changes\">\n<h2>What changed</h2>\n<p>");
    switch (changes.outcome) {
      case ChangesOutcome::kNoDatedPeriods:
        html.append("There are no dated periods: nothing to compare.");
        break;
      case ChangesOutcome::kNoTraffic:
        html.append("No period has traffic: nothing to compare.");
        break;
      case ChangesOutcome::kNotInTime:
        html.append("The hours of the day follow no order in time: nothing to compare.");
        break;
      case ChangesOutcome::kOnlyPeriod:
        html.append("There is a single period with traffic, ");
        appendHtmlText(html, changes.last, names);
        html.append(", and none before it: nothing to compare.");
        break;
      default:
        // Here the period before exists but has no traffic to compare with. For a partial last
        // period just the matching days were looked at, so the sentence names those days instead
        // of the whole period.
        if (changes.partial) {
          html.append("The same days of ");
          appendHtmlText(html, changes.before, names);
          html.append(" (");
          appendDays(html, changes.beforeFirst, changes.beforeLast);
          html.append(") have no traffic");
        } else {
          appendHtmlText(html, changes.before, names);
          html.append(" has no traffic");
        }
        html.append(": nothing to compare ");
        appendHtmlText(html, changes.last, names);
        html.append(" with.");
    }
    html.append("</p>\n</section>\n");
    put(out, html);
    return;
  }
  html.append("<section id=\"changes\">\n<h2>What changed: ");
  appendHtmlText(html, changes.last, names);
  html.append(changes.partial ? " so far against the same days of " : " against ");
  appendHtmlText(html, changes.before, names);
  html.append("</h2>\n");
  // The heading says "the same days"; this note spells out both ranges, for example 2026-12-01 to
  // 2026-12-23 against 2026-11-01 to 2026-11-23.
  if (changes.partial) {
    html.append("<p class=\"note\">");
    appendHtmlText(html, changes.last, names);
    html.append(" is not over: its days ");
    appendDays(html, changes.lastFirst, changes.lastLast);
    html.append(" against ");
    appendDays(html, changes.beforeFirst, changes.beforeLast);
    html.append(".</p>\n");
  }
  html.append(
      "<p class=\"note\">Bytes: the size of the echo mail per area, sent plus received per "
      "node.</p>\n");
  // putComparison builds a string of its own and writes to `out`, so the heading has to go out
  // before it or it would land below the tables.
  put(out, html);
  putComparison(out, kEchoKind, changes, names);
  putComparison(out, kNodeKind, changes, names);
  put(out, "</section>\n");
}

// ---- the tables ----

// A text of a list (a node's name, an area's title) in a cell: empty where
// blank or unlisted, a long one unfolding as a key's name does.
void appendListedCell(std::string& html, const std::string* text, const NameShowing& names) {
  // The cell is written even when there is no text, which keeps the row as wide as its header.
  // Blank means empty or made of spaces alone.
  appendCell(html, [&] {
    if (text != nullptr && text->find_first_not_of(' ') != std::string::npos)
      appendNameCell(html, kEchoKind, *text, names);
  });
}

// Writes the section of one kind, echo areas or nodes, from the whole report's totals. The
// section's id is the kind's plural word, so the two calls in writeHtml give different ids.
void putTable(OutStream& out, const TableKind& kind, const Report& report) {
  const PeriodTables& whole = report.whole;
  const std::vector<Key> keys = kind.keysOf(whole);  // ranked largest first
  // The share of a key is taken of this total: the size for areas, sent plus received for nodes.
  // The sum uses wrappingAdd because plain signed overflow would be undefined.
  const int64_t total =
      kind.echo ? whole.echoTotals.size : wrappingAdd(whole.nodeTotals.sent, whole.nodeTotals.received);
  // What the lists say, in the last columns.
  const bool titles = kind.echo && showsAreaTitles(report);
  // Titles belong to areas and names to nodes, so a table gets at most one of these two groups of
  // columns.
  const bool names = !kind.echo && showsNodeNames(report);
  std::string html;
  html.append("<section id=\"");
  html.append(kind.plural);
  html.append("\">\n<h2>");
  html.append(kind.echo ? "Echo areas" : "Nodes");
  html.append("</h2>\n");
  if (keys.empty()) {
    html.append("<p class=\"note\">None.</p>\n");
  }
  std::string header = kind.echo ? "<th>Area</th><th>Size</th><th>Messages</th><th>Share</th>"
                                 : "<th>Node</th><th>Sent</th><th>Received</th><th>Share</th>";
  // These flags are tested again for each row below; header and rows must use the same ones in the
  // same order, or cells would stand under the wrong header.
  if (titles) header.append("<th>Title</th>");
  if (names) header.append("<th>Name</th><th>Sysop</th>");
  putFoldedTable(out, html, keys.size(), header, kind.singular, kind.plural, [&](std::string& row, size_t i) {
    const Key& key = keys[i];
    appendCell(row, [&] { appendNameCell(row, kind, key.text, report.names); });
    appendCell(row, [&] { appendNumber(row, key.first); });
    appendCell(row, [&] { appendNumber(row, key.second); });
    appendCell(row, [&] { appendPerCent(row, key.value, total, false); });
    if (titles) appendListedCell(row, areaTitle(report, key.text), report.names);
    if (names) {
      // `entry` is null for an unlisted node. The null is passed on, and appendListedCell turns it
      // into two empty cells.
      const NodeEntry* entry = nodeListing(report, key.text).entry;
      appendListedCell(row, entry != nullptr ? &entry->name : nullptr, report.names);
      appendListedCell(row, entry != nullptr ? &entry->sysop : nullptr, report.names);
    }
  });
  html.append("</section>\n");
  put(out, html);
}

// ---- the networks and what the lists reveal ----

// One of the networks' tables, headed `title`, its rows' kind `what`
// ("Zone"), `plural` past kRowsShown rows ("zones").
void putNetworkTable(OutStream& out, std::string& html, std::string_view title, std::string_view what,
                     std::string_view plural, const std::vector<NetworkRow>& rows, const NetworkRow* others,
                     uint64_t otherCount, int64_t total, const NameShowing& names) {
  html.append("<h3>");
  html.append(title);
  html.append("</h3>\n");
  // Both are needed for the closing "others" row: a table without such a row passes null, and a
  // count of 0 means that nothing was left out.
  const bool withOthers = others != nullptr && otherCount > 0;
  const std::string header =
      "<th>" + std::string(what) + "</th><th>Nodes</th><th>Sent</th><th>Received</th><th>Share</th>";
  std::string one(what);
  // Turns the capital first letter into a small one for the summary, "Region" to "region": 'R' is
  // 82, and 82 - 65 + 97 is 114, 'r'. `what` must not be empty and must start with a letter from A
  // to Z.
  one[0] = static_cast<char>(one[0] - 'A' + 'a');
  putFoldedTable(
      out, html, rows.size() + (withOthers ? 1 : 0), header, one, plural, [&](std::string& row, size_t i) {
        // The row after the last of `rows` is the "others" row. With 10 rows and otherCount 37 the
        // table has 11, and the one at index 10 reads `others` and is named "others (37)". It
        // counts towards the fold like the rest.
        const NetworkRow& network = i < rows.size() ? rows[i] : *others;
        appendCell(row, [&] {
          if (i < rows.size()) {
            appendHtmlText(row, network.name, names);
          } else {
            row.append("others (");
            appendNumber(row, static_cast<int64_t>(otherCount));
            row.append(")");
          }
        });
        appendCell(row, [&] { appendNumber(row, static_cast<int64_t>(network.nodes)); });
        appendCell(row, [&] { appendNumber(row, network.sent); });
        appendCell(row, [&] { appendNumber(row, network.received); });
        // The share is of all node traffic, as in the table of nodes, so shares can be compared
        // between the networks' tables.
        appendCell(row,
                   [&] { appendPerCent(row, wrappingAdd(network.sent, network.received), total, false); });
      });
}

void putNetworks(OutStream& out, const Report& report) {
  const Networks& networks = report.networks;
  const int64_t total = wrappingAdd(report.whole.nodeTotals.sent, report.whole.nodeTotals.received);
  // The section's heading waits in `html` and goes out with the first table. Each putNetworkTable
  // call empties the string, so it is handed on from one to the next.
  std::string html = "<section id=\"networks\">\n<h2>Traffic by network</h2>\n";
  if (networks.zones.empty()) html.append("<p class=\"note\">None.</p>\n");
  if (!networks.zones.empty()) {
    putNetworkTable(out, html, "Zones", "Zone", "zones", networks.zones, nullptr, 0, total, report.names);
    // Of the three tables this one alone has an "others" row, which gathers the nets beyond those
    // in networks.nets.
    putNetworkTable(out, html, "Top nets", "Net", "nets", networks.nets, &networks.others, networks.otherNets,
                    total, report.names);
    // When the regions are not known the table is left out entirely, rather than shown empty.
    if (networks.regionsKnown)
      putNetworkTable(out, html, "Regions", "Region", "regions", networks.regions, nullptr, 0, total,
                      report.names);
  }
  html.append("</section>\n");
  put(out, html);
}

void putRevealed(OutStream& out, const Report& report) {
  // With neither a nodelist nor an echo list given, the page has no such section, not even a
  // heading.
  if (!showsNodeNames(report) && !showsAreaTitles(report)) return;
  const Revealed& revealed = report.revealed;
  std::string html = "<section id=\"revealed\">\n<h2>What the lists reveal";
  // The heading names a day, so without a dated one it is closed early and the section ends with a
  // note.
  if (!revealed.dated) {
    html.append("</h2>\n<p class=\"note\">No dated traffic.</p>\n</section>\n");
    put(out, html);
    return;
  }
  html.append(" of ");
  html.append(dayName(revealed.day));
  html.append("</h2>\n");
  const std::vector<FoundKey>& found = revealed.keys.found;
  if (found.empty()) html.append("<p class=\"note\">Every key with traffic on the day is listed.</p>\n");
  putFoldedTable(
      out, html, found.size(), "<th>Finding</th><th>Key</th><th>Name</th><th>Sysop</th>", "key", "keys",
      [&](std::string& row, size_t i) {
        const FoundKey& key = found[i];
        // An unlisted area is the one finding whose key is shown as an area; a key with another
        // finding is shown as a node.
        const bool area = key.finding == ListFinding::kUnlistedArea;
        appendCell(row, [&] { row.append(findingText(key.finding)); });
        appendCell(row, [&] { appendNameCell(row, area ? kEchoKind : kNodeKind, key.name, report.names); });
        // A finding without a list entry leaves the name and sysop cells empty.
        appendListedCell(row, key.listed != nullptr ? &key.listed->name : nullptr, report.names);
        appendListedCell(row, key.listed != nullptr ? &key.listed->sysop : nullptr, report.names);
      });
  html.append("</section>\n");
  put(out, html);
}

// ---- the heading and the totals ----

void appendSpan(std::string& html, const Headline& span) {
  // An undated headline has no days to print, so the flag is tested before `first` and `last` are
  // read.
  if (!span.dated) {
    html.append("no dates");
    return;
  }
  appendDays(html, span.first, span.last);
}

// Opens the document and its body; the closing tags are written by writeHtml after the last
// section.
void putHeading(OutStream& out, const Report& report) {
  const Headline& span = report.headline;
  const NameShowing& names = report.names;
  std::string html;
  html.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Echo mail and node "
      "traffic, ");
  appendSpan(html, span);
  html.append("</title>\n<style>\n");
  html.append(kPageStyle);
  html.append("</style>\n</head>\n<body>\n<header>\n<h1>Echo mail and node traffic</h1>\n<p>");
  if (span.dated) {
    // Gives "On 2026-12-21" for a single day and "From 2026-12-21 to 2026-12-23" for a range,
    // since appendDays leaves out the second day when both are equal.
    html.append(span.first == span.last ? "On " : "From ");
    appendSpan(html, span);
  } else {
    html.append("No dated traffic");
  }
  if (report.by != PeriodKind::kNone) {
    html.append(", by ");
    html.append(periodKindName(report.by));
  }
  html.append(".</p>\n");
  auto appendList = [&](const std::vector<std::string>& paths) {
    html.append("<ul class=\"logs\">");
    for (const std::string& path : paths) {
      html.append("<li>");
      appendHtmlText(html, path, names);
      html.append("</li>");
    }
    html.append("</ul>\n");
  };
  const ReportSource& source = report.source;
  // With a history, the logs that added to it.
  const std::vector<std::string>& logs = source.database.empty() ? source.logs : source.logsAdded;
  // A report from a history names the database as its source, and the logs, if there are some, as
  // what was added to it first. Without one, the logs themselves are the source.
  if (!source.database.empty()) {
    html.append("<p>The history database read:</p>\n");
    appendList({source.database});
    if (!logs.empty()) html.append("<p>The logs added to it first, in this order:</p>\n");
  } else {
    html.append(logs.size() == 1 ? "<p>The log read:</p>\n" : "<p>The logs read, in this order:</p>\n");
  }
  if (!logs.empty()) appendList(logs);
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

void putTotals(OutStream& out, const ReportSource& source, const PeriodTables& whole) {
  std::string html;
  html.append("<section id=\"totals\">\n<h2>Totals</h2>\n<table>\n<tbody>\n");
  appendTotalRow(html, "Echo mail, bytes", whole.echoTotals.size);
  appendTotalRow(html, "Echo mail, messages", whole.echoTotals.msgs);
  appendTotalRow(html, "Bytes sent", whole.nodeTotals.sent);
  appendTotalRow(html, "Bytes received", whole.nodeTotals.received);
  // Without counts both rows are left out, since a 0 would read as a log with no lines.
  if (source.hasCounts) {
    appendTotalRow(html, "Lines", static_cast<int64_t>(source.counts.lines));
    appendTotalRow(html, "Recorded lines", static_cast<int64_t>(source.counts.recorded));
  }
  html.append("</tbody>\n</table>\n</section>\n");
  put(out, html);
}

// The charts of the periods, pulled one at a time: memory holds the
// charts' bars, not every period's rows.
void putOverTime(OutStream& out, Report& report) {
  const PeriodKind by = report.by;
  Chart echoChart;
  Chart nodeChart;
  // Both charts are started from the whole report's totals before a period is pulled, so their
  // keys do not depend on the periods seen so far.
  startChart(&echoChart, kEchoKind, report.whole, report.top, report.names);
  startChart(&nodeChart, kNodeKind, report.whole, report.top, report.names);
  // One `room` serves all the pulls. A period is used up by both addBar calls before the next pull
  // gets the same room, and no reference to it is kept.
  PeriodTables room;
  // Without periods the count is 0, so nothing is pulled.
  const size_t count = by == PeriodKind::kNone ? 0 : periodCount(report);
  for (size_t i = 0; i < count; ++i) {
    const PeriodTables& period = pullPeriod(report, i, &room);
    addBar(&echoChart, period);
    addBar(&nodeChart, period);
  }
  // This test comes after the loop, so the periods are pulled even when no chart is written.
  if (report.datedPeriods == 0) return;
  std::string html = "<section id=\"over-time\">\n<h2>Over time, by ";
  html.append(periodKindName(by));
  html.append("</h2>\n");
  // The charts may use another period kind than the one asked for, when that would have given too
  // many bars. The note tells the reader why, with both numbers.
  if (report.asked != by) {
    html.append("<p class=\"note\">By ");
    html.append(periodKindName(by));
    html.append(": by ");
    html.append(periodKindName(report.asked));
    html.append(" the charts would have ");
    appendNumber(html, static_cast<int64_t>(report.askedPeriods));
    html.append(" bars, more than the ");
    appendNumber(html, static_cast<int64_t>(kMostPeriods));
    html.append(" that a chart shows.</p>\n");
  }
  put(out, html);
  putChart(out, echoChart, by, "Echo mail: bytes per area", "bytes");
  putChart(out, nodeChart, by, "Node traffic: bytes sent plus received per node", "bytes");
  put(out, "</section>\n");
}

// ---- the hours of the day ----

// The hours' charts draw all keys together, as one key each, with pattern
// ids of their own.
constexpr std::string_view kAllAreas = "all areas";
constexpr std::string_view kAllNodes = "all nodes";
constexpr TableKind kEchoHoursKind = {true, "he", "Area", "areas", "area", "(no name)", echoKeys};
constexpr TableKind kNodeHoursKind = {false, "hn", "Node", "nodes", "node", "(no address)", nodeKeys};

// An hour's traffic as a period of one key per table, or none where it
// has none: the chart draws it empty.
PeriodTables hourTables(std::string name, const HourAmounts& hour) {
  PeriodTables tables;
  tables.name = std::move(name);
  // One amount other than zero is enough: an hour with 3 messages and size 0 still gives an area
  // row. Areas and nodes are tested apart, so an hour can have a row in one table and none in the
  // other.
  if (hour.size != 0 || hour.msgs != 0) tables.echoes.push_back({kAllAreas, hour.size, hour.msgs});
  if (hour.sent != 0 || hour.received != 0) tables.nodes.push_back({kAllNodes, hour.sent, hour.received});
  return tables;
}

// All keys' traffic in each hour of the day over the report's range: a
// chart of each table and the figures in a table beside them.
void putHours(OutStream& out, const Report& report) {
  // Until the charts are started the heading waits in this string, so the early returns can end
  // the section with a single note.
  std::string html = "<section id=\"hours\">\n<h2>Hours of the day</h2>\n";
  const std::string from = dayName(report.source.hoursFrom);
  // No hours at all is a different case from hours without traffic, which is tested further down:
  // here the note gives the day from which hours are kept.
  if (!report.hasHours) {
    html.append("<p class=\"note\">None: the history keeps hours from " + from + " on.</p>\n</section>\n");
    put(out, html);
    return;
  }
  if (report.hoursLater) {
    html.append("<p class=\"note\">From " + from + " on: the days before were counted without hours.</p>\n");
  }
  // The sum over the hours serves twice: to see whether there is traffic at all, and as the whole
  // that the two charts are started from.
  HourAmounts all;
  for (const HourAmounts& hour : report.hours) addHourAmounts(all, hour);
  if (all.msgs == 0 && all.size == 0 && all.sent == 0 && all.received == 0) {
    html.append("<p class=\"note\">None.</p>\n</section>\n");
    put(out, html);
    return;
  }
  Chart echoChart;
  Chart nodeChart;
  // The 1 stands where putOverTime passes report.top: one key is enough, as hourTables puts all
  // areas, or all nodes, under a single key.
  startChart(&echoChart, kEchoHoursKind, hourTables("", all), 1, report.names);
  startChart(&nodeChart, kNodeHoursKind, hourTables("", all), 1, report.names);
  std::vector<std::string> names;
  for (size_t h = 0; h < report.hours.size(); ++h) {
    // The braces make a string of two characters, so hour 7 becomes "07" and hour 23 "23". The
    // casts are required, because a braced list does not allow narrowing from size_t to char.
    names.push_back({static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10)});
    // Hours without traffic get a bar too, an empty one, so the hours keep their places along the
    // chart.
    const PeriodTables hour = hourTables(names.back(), report.hours[h]);
    addBar(&echoChart, hour);
    addBar(&nodeChart, hour);
  }
  put(out, html);
  putChart(out, echoChart, PeriodKind::kHourOfDay, "Echo mail by hour of the day: bytes", "bytes");
  putChart(out, nodeChart, PeriodKind::kHourOfDay,
           "Node traffic by hour of the day: bytes sent plus received", "bytes");
  // put leaves the string as it is, and putFoldedTable writes what it is given, so without this
  // the heading would appear a second time below the charts.
  html.clear();
  putFoldedTable(out, html, names.size(),
                 "<th>Hour</th><th>Size</th><th>Messages</th><th>Sent</th><th>Received</th>", "hour", "hours",
                 [&](std::string& row, size_t h) {
                   // `names` got one entry for each hour in the loop above, so `h` is a valid
                   // index into both.
                   const HourAmounts& hour = report.hours[h];
                   appendCell(row, [&] { row.append(names[h]); });
                   appendCell(row, [&] { appendNumber(row, hour.size); });
                   appendCell(row, [&] { appendNumber(row, hour.msgs); });
                   appendCell(row, [&] { appendNumber(row, hour.sent); });
                   appendCell(row, [&] { appendNumber(row, hour.received); });
                 });
  put(out, "</section>\n");
}

}  // namespace

// `report` is not const because putOverTime pulls periods through it; the other sections take it,
// or parts of it, as const.
void writeHtml(Report& report, OutStream& out) {
  putHeading(out, report);
  putTotals(out, report.source, report.whole);
  // This section may write nothing, when no period is dated, and putRevealed likewise when no list
  // was given.
  putOverTime(out, report);
  if (report.hoursSection) putHours(out, report);
  putChanges(out, report.changes, report.names);
  putTable(out, kEchoKind, report);
  putTable(out, kNodeKind, report);
  putNetworks(out, report);
  putRevealed(out, report);
  put(out, "</body>\n</html>\n");
}

}  // namespace mirstat
