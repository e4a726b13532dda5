#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "lists/lines.h"
#include "lists/lists.h"
#include "lists/parse.h"

namespace mirstat {

namespace {

constexpr char kFieldSeparator = ',';

struct Keyword {
  std::string_view text;
  NodeStatus status;
};
constexpr Keyword kKeywords[] = {
    {"", NodeStatus::kListed},   {"Zone", NodeStatus::kZone}, {"Region", NodeStatus::kRegion},
    {"Host", NodeStatus::kHost}, {"Hub", NodeStatus::kHub},   {"Pvt", NodeStatus::kPvt},
    {"Hold", NodeStatus::kHold}, {"Down", NodeStatus::kDown},
};

bool parseKeyword(std::string_view text, NodeStatus* status) {
  for (const Keyword& keyword : kKeywords) {
    if (text == keyword.text) {
      *status = keyword.status;
      return true;
    }
  }
  return false;
}

// A whole number in decimal digits alone, as an address's part holds it.
bool parseNumber(std::string_view text, int32_t* number) {
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > static_cast<uint32_t>(INT32_MAX)) return false;
  }
  *number = static_cast<int32_t>(value);
  return true;
}

// The next field of `rest`, which loses it and its comma.
std::string_view nextField(std::string_view& rest) {
  const size_t comma = rest.find(kFieldSeparator);
  const std::string_view field = rest.substr(0, comma);
  rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  return field;
}

// A text field, each `_` a blank.
std::string textField(std::string_view field) {
  std::string text(field);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Where the line of `status` and `number` leaves the place, and the address
// of its node; false when no address can be given to it.
bool placeLine(NodelistPlace& place, NodeStatus status, bool numbered, int32_t number, FtnAddress* address) {
  switch (status) {
    case NodeStatus::kZone:
      place.zoneKnown = place.netKnown = numbered;
      place.zone = place.net = number;
      place.region = kNoRegion;
      break;
    case NodeStatus::kRegion:
    case NodeStatus::kHost:
      if (!place.zoneKnown) return false;
      // Until the next good line of a net, the nodes below a bad one have
      // no net to be given.
      place.netKnown = numbered;
      place.net = number;
      if (status == NodeStatus::kRegion) place.region = numbered ? number : kNoRegion;
      break;
    default:
      break;
  }
  if (!numbered || !place.zoneKnown || !place.netKnown) return false;
  address->zone = place.zone;
  address->net = place.net;
  address->node = status == NodeStatus::kZone || status == NodeStatus::kRegion || status == NodeStatus::kHost
                      ? 0
                      : number;
  address->point = 0;
  return true;
}

void readLine(NodelistParser& parser, std::string_view line, uint64_t length) {
  ListCounts& counts = parser.list->counts;
  ++counts.lines;
  if (length == 0 || line.front() == ';') {
    ++counts.comments;
    return;
  }
  bool cut = false;
  if (length > kLongestListLine) {
    // Its fields that end within the first kLongestListLine bytes.
    const size_t comma = line.substr(0, kLongestListLine + 1).rfind(kFieldSeparator);
    if (comma == std::string_view::npos) {
      ++counts.malformed;
      return;
    }
    line = line.substr(0, comma);
    cut = true;
  }
  std::string_view rest = line;
  NodeStatus status;
  if (!parseKeyword(nextField(rest), &status)) {
    ++counts.malformed;
    return;
  }
  // A line of only its keyword has no number.
  const bool hasNumber = line.find(kFieldSeparator) != std::string_view::npos;
  int32_t number = 0;
  const bool numbered = hasNumber && parseNumber(nextField(rest), &number);
  NodeEntry entry;
  if (!placeLine(parser.place, status, numbered, number, &entry.address)) {
    ++counts.malformed;
    return;
  }
  entry.status = status;
  entry.region = parser.place.region;
  entry.name = textField(nextField(rest));
  entry.location = textField(nextField(rest));
  entry.sysop = textField(nextField(rest));
  entry.phone = std::string(nextField(rest));
  entry.speed = std::string(nextField(rest));
  entry.flags = std::string(rest);
  if (cut) ++counts.cut;
  parser.list->entries.push_back(std::move(entry));
}

auto addressKey(const FtnAddress& a) { return std::make_tuple(a.zone, a.net, a.node); }

bool addressBefore(const NodeEntry& a, const NodeEntry& b) {
  return addressKey(a.address) < addressKey(b.address);
}

}  // namespace

const char* nodeStatusName(NodeStatus status) {
  switch (status) {
    case NodeStatus::kZone:
      return "zone";
    case NodeStatus::kRegion:
      return "region";
    case NodeStatus::kHost:
      return "host";
    case NodeStatus::kHub:
      return "hub";
    case NodeStatus::kPvt:
      return "pvt";
    case NodeStatus::kHold:
      return "hold";
    case NodeStatus::kDown:
      return "down";
    case NodeStatus::kListed:
      break;
  }
  return "listed";
}

void startNodelist(NodelistParser& parser, Nodelist* list) {
  parser = NodelistParser();
  parser.list = list;
  *list = Nodelist();
  // One byte past the longest line tells whether a comma ends its last
  // whole field, one more whether a CR ends the line.
  parser.lines.keep = kLongestListLine + 2;
}

void feedNodelist(NodelistParser& parser, std::string_view bytes) {
  cutLines(parser.lines, bytes,
           [&](std::string_view line, uint64_t length) { readLine(parser, line, length); });
}

void finishNodelist(NodelistParser& parser) {
  endLines(parser.lines, [&](std::string_view line, uint64_t length) { readLine(parser, line, length); });
  std::vector<NodeEntry>& entries = parser.list->entries;
  // Stable, so that of equal addresses the first line's entry leads.
  std::stable_sort(entries.begin(), entries.end(), addressBefore);
  const auto end = std::unique(entries.begin(), entries.end(), [](const NodeEntry& a, const NodeEntry& b) {
    return !addressBefore(a, b) && !addressBefore(b, a);
  });
  ListCounts& counts = parser.list->counts;
  counts.duplicates += static_cast<uint64_t>(entries.end() - end);
  entries.erase(end, entries.end());
  counts.entries = entries.size();
}

void parseNodelist(std::string_view bytes, Nodelist* list) {
  NodelistParser parser;
  startNodelist(parser, list);
  feedNodelist(parser, bytes);
  finishNodelist(parser);
}

const NodeEntry* findNode(const Nodelist& list, const FtnAddress& address) {
  const auto key = addressKey(address);
  const auto at =
      std::lower_bound(list.entries.begin(), list.entries.end(), key,
                       [](const NodeEntry& entry, const auto& k) { return addressKey(entry.address) < k; });
  if (at == list.entries.end() || addressKey(at->address) != key) return nullptr;
  return &*at;
}

const NodeEntry* findNode(const Nodelists& lists, const FtnAddress& address) {
  for (const Nodelist& list : lists.lists) {
    if (const NodeEntry* entry = findNode(list, address)) return entry;
  }
  return nullptr;
}

}  // namespace mirstat
