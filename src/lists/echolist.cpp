/*
 * Turns the text of an echo list, fed in one or more blocks, into entries sorted by tag for binary
 * search. Feeding appends entries in line order and counts lines and comments; finishing sorts
 * them, drops repeated tags and sets the entry count. A parser must therefore be started, fed and
 * finished, in that order, before a title is looked up.
 */
#include <algorithm>
#include <string>
#include <string_view>

#include "lists/lines.h"
#include "lists/lists.h"
#include "lists/parse.h"

namespace mirstat {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t blanksAt(std::string_view text, size_t from) {
  while (from < text.size() && isBlank(text[from])) ++from;
  return from;
}

//   FIDOTEST            Tests of the backbone's links
void readLine(EchoListParser& parser, std::string_view line) {
  ListCounts& counts = parser.list->counts;
  ++counts.lines;
  const size_t tagStart = blanksAt(line, 0);
  // The size test comes first, so front() is not called on an empty line. A semicolon marks a
  // comment only in the first column: after a blank it starts a tag.
  if (tagStart == line.size() || line.front() == ';') {
    ++counts.comments;
    return;
  }
  size_t tagEnd = tagStart;
  while (tagEnd < line.size() && !isBlank(line[tagEnd])) ++tagEnd;
  EchoEntry entry;
  entry.tag = std::string(line.substr(tagStart, tagEnd - tagStart));
  entry.title = std::string(line.substr(blanksAt(line, tagEnd)));
  parser.list->entries.push_back(std::move(entry));
}

bool tagBefore(const EchoEntry& a, const EchoEntry& b) { return a.tag < b.tag; }

}  // namespace

void startEchoList(EchoListParser& parser, EchoList* list) {
  parser = EchoListParser();
  // The parser keeps a bare pointer, so the list must stay in place until the finish.
  parser.list = list;
  *list = EchoList();
}

void feedEchoList(EchoListParser& parser, std::string_view bytes) {
  cutLines(parser.lines, bytes, [&](std::string_view line, uint64_t) { readLine(parser, line); });
}

void finishEchoList(EchoListParser& parser) {
  endLines(parser.lines, [&](std::string_view line, uint64_t) { readLine(parser, line); });
  std::vector<EchoEntry>& entries = parser.list->entries;
  // Stable, so that of equal tags the first line's entry leads.
  std::stable_sort(entries.begin(), entries.end(), tagBefore);
  const auto end = std::unique(entries.begin(), entries.end(),
                               [](const EchoEntry& a, const EchoEntry& b) { return a.tag == b.tag; });
  ListCounts& counts = parser.list->counts;
  // Tags B, A, B sort to A, B, B: one duplicate, two entries. From here on, lines equals comments
  // plus duplicates plus entries.
  counts.duplicates += static_cast<uint64_t>(entries.end() - end);
  entries.erase(end, entries.end());
  counts.entries = entries.size();
}

void parseEchoList(std::string_view bytes, EchoList* list) {
  EchoListParser parser;
  startEchoList(parser, list);
  feedEchoList(parser, bytes);
  finishEchoList(parser);
}

const std::string* findTitle(const EchoList& list, std::string_view tag) {
  const auto at = std::lower_bound(list.entries.begin(), list.entries.end(), tag,
                                   [](const EchoEntry& entry, std::string_view t) { return entry.tag < t; });
  if (at == list.entries.end() || at->tag != tag) return nullptr;
  return &at->title;
}

const std::string* findTitle(const EchoLists& lists, std::string_view tag) {
  for (const EchoList& list : lists.lists) {
    // An entry with an empty title still ends the search, as its pointer is not null.
    if (const std::string* title = findTitle(list, tag)) return title;
  }
  return nullptr;
}

}  // namespace mirstat
