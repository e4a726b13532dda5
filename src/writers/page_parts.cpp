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

Key keyOf(const EchoRow& row) { return {row.area, row.size, row.size, row.msgs}; }
Key keyOf(const NodeRow& row) {
  return {row.address, wrappingAdd(row.sent, row.received), row.sent, row.received};
}

template <typename Row>
std::vector<Key> keysOfRows(const std::vector<Row>& rows) {
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const Row& row : rows) keys.push_back(keyOf(row));
  return keys;
}

// The characters that a byte of a name takes on the page.
size_t shownWidth(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return isPrintable(byte) ? 1 : byte == '\\' ? 2 : 4;
}

}  // namespace

void appendHtmlText(std::string& html, std::string_view bytes) {
  appendEscaped(html, bytes, "<span class=\"x\">", "</span>");
}

void appendPlainText(std::string& html, std::string_view bytes) { appendEscaped(html, bytes, "", ""); }

void appendNumber(std::string& html, int64_t value) { html.append(groupSignedDigits(value)); }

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

void appendTitleName(std::string& html, const TableKind& kind, std::string_view name) {
  if (name.empty()) {
    html.append(kind.nameless);
  } else {
    appendPlainText(html, name);
  }
}

}  // namespace mirstat
