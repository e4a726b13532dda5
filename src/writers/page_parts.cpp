/*
 * Turns names, amounts and percentages into HTML text appended to the caller's string. A raw name
 * first passes through shownName, which gives its shown form and cuts it if it is too wide, then
 * through appendMarkup, which replaces markup characters and may wrap escapes in an element. The
 * wrapped form is for element content, the plain one for places that cannot hold elements. Rows of
 * either table become the same Key, so later code need not know which table it has.
 */
#include "writers/page_parts.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/digits.h"
#include "days/changes.h"
#include "tables/number.h"
#include "writers/html.h"

namespace mirstat {

namespace {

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

// The length of the escape that starts `shown` at `i` (\\ or \xHH, as
// appendNameShown writes them), or 0 where a character starts there.
size_t escapeAt(std::string_view shown, size_t i) {
  // Reading starts on a character boundary and steps by whole escapes. Thus \\x is an escaped
  // backslash of length 2 and then a plain x, not the start of \xHH.
  if (shown[i] != '\\') return 0;
  return i + 1 < shown.size() && shown[i + 1] == 'x' ? 4 : 2;
}

// A name as shown, for markup: markup characters as references, and each
// run of escapes wrapped in `open` and `close`.
void appendMarkup(std::string& html, std::string_view shown, std::string_view open, std::string_view close) {
  size_t i = 0;
  while (i < shown.size()) {
    if (escapeAt(shown, i) == 0) {
      const char* escape = reference(shown[i]);
      if (escape != nullptr) {
        html.append(escape);
      } else {
        html.push_back(shown[i]);
      }
      ++i;
      continue;
    }
    // Adjacent escapes share one pair: a\x01\x02b gives a, `open`, \x01\x02, `close`, b. The inner
    // loop ends at the first ordinary character, which the outer loop then handles.
    html.append(open);
    for (size_t length; i < shown.size() && (length = escapeAt(shown, i)) != 0; i += length) {
      html.append(shown.substr(i, length));
    }
    html.append(close);
  }
}

// Tenths as a decimal with one digit after the point: 1234 gives "123.4".
void appendTenths(std::string& html, int64_t tenths) {
  // The sign goes first because the division would lose it: -5 becomes "-0.5", though -5 / 10 is
  // 0.
  if (tenths < 0) {
    html.push_back('-');
    tenths = -tenths;
  }
  html.append(std::to_string(tenths / 10));
  html.push_back('.');
  html.push_back(static_cast<char>('0' + tenths % 10));
}

// An echo row's size is both the ranking value and the first amount. The key holds only a view of
// the name, whose bytes must outlive it.
Key keyOf(const EchoRow& row) { return {row.area, row.size, row.size, row.msgs}; }
Key keyOf(const NodeRow& row) {
  return {row.address, wrappingAdd(row.sent, row.received), row.sent, row.received};
}

// Key i comes from row i, so the table's ranking carries over.
template <typename Row>
std::vector<Key> keysOfRows(const std::vector<Row>& rows) {
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const Row& row : rows) keys.push_back(keyOf(row));
  return keys;
}

}  // namespace

void appendHtmlText(std::string& html, std::string_view bytes, const NameShowing& names) {
  appendMarkup(html, shownName(bytes, names, SIZE_MAX).text, "<span class=\"x\">", "</span>");
}

void appendPlainText(std::string& html, std::string_view bytes, const NameShowing& names) {
  appendMarkup(html, shownName(bytes, names, SIZE_MAX).text, "", "");
}

void appendNumber(std::string& html, int64_t value) { html.append(groupSignedDigits(value)); }

// The sign follows the rounded figure, so a rise that rounds to zero tenths gets no "+".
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

void appendDifference(std::string& html, int64_t difference) {
  if (difference > 0) html.push_back('+');
  appendNumber(html, difference);
}

std::vector<Key> echoKeys(const PeriodTables& tables) { return keysOfRows(tables.echoes); }
std::vector<Key> nodeKeys(const PeriodTables& tables) { return keysOfRows(tables.nodes); }

// The whole name is tried first and returned if it fits; only a wider one is shown again with the
// limit. The text is cleared between because appendNameShown appends. With SIZE_MAX nothing is
// ever cut.
ShownName shownName(std::string_view name, const NameShowing& names, size_t most) {
  ShownName shown;
  appendNameShown(shown.text, name, names, SIZE_MAX);
  if (textWidth(shown.text) <= most) return shown;
  shown.text.clear();
  appendNameShown(shown.text, name, names, most);
  shown.cut = true;
  return shown;
}

void appendShortName(std::string& html, const TableKind& kind, std::string_view name,
                     const NameShowing& names) {
  if (name.empty()) {
    html.append("<span class=\"note\">");
    html.append(kind.nameless);
    html.append("</span>");
    return;
  }
  appendMarkup(html, shownName(name, names, kLongestShown).text, "<span class=\"x\">", "</span>");
}

void appendNameCell(std::string& html, const TableKind& kind, std::string_view name,
                    const NameShowing& names) {
  // Only a cut name needs the unfolding element, with the short form as its summary and the whole
  // name below.
  if (!shownName(name, names, kLongestShown).cut) {
    appendShortName(html, kind, name, names);
    return;
  }
  html.append("<details class=\"name\"><summary>");
  appendShortName(html, kind, name, names);
  html.append("</summary>");
  appendHtmlText(html, name, names);
  html.append("</details>");
}

// With no TableKind to ask, this puts nothing in place of an empty name.
void appendShortPlainText(std::string& html, std::string_view name, const NameShowing& names) {
  appendMarkup(html, shownName(name, names, kLongestShown).text, "", "");
}

void appendTitleName(std::string& html, const TableKind& kind, std::string_view name,
                     const NameShowing& names) {
  if (name.empty()) {
    html.append(kind.nameless);
  } else {
    appendPlainText(html, name, names);
  }
}

}  // namespace mirstat
