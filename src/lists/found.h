// The keys with traffic on one day that the lists do not know: a node that
// no nodelist lists, or that the first to list it lists as Down or Hold,
// and an area that no echo list names. What mirstat-check warns of and the
// reports list, found in one place.
#ifndef MIRSTAT_LISTS_FOUND_H_
#define MIRSTAT_LISTS_FOUND_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "lists/lists.h"
#include "tables/stamped.h"
#include "tables/tables.h"

namespace mirstat {

// In the order that the reports and the check say them.
enum class ListFinding : uint8_t { kUnlistedNode, kDownNode, kHoldNode, kUnlistedArea };

// What a finding says of its key, after the key: "not in the nodelist",
// "listed as Down", "listed as Hold", "not in the echo list".
std::string_view findingText(ListFinding finding);

struct FoundKey {
  ListFinding finding = ListFinding::kUnlistedNode;
  std::string_view name;              // the record's key
  const NodeEntry* listed = nullptr;  // Down and Hold: the node's entry (a point's: its boss node's)
};

struct FoundKeys {
  bool nodesAsked = false;  // a nodelist was given
  bool areasAsked = false;  // an echo list was given
  // The keys judged: those of each kind asked with an entry of the day.
  uint64_t nodesSeen = 0;
  uint64_t areasSeen = 0;
  std::vector<FoundKey> found;  // by finding, then in table order
};

// The finding of a node that the lists hold as `entry` (null: unlisted), or
// false where it warrants none.
bool nodeFinding(const NodeEntry* entry, ListFinding* finding);

// The keys of the tables with an entry of `stamp` in the stamped sums, of
// each kind that `lists` holds a list of, that `judged` (where given)
// keeps. Walks the tables, which puts them in order; the views point into
// the records and the lists.
FoundKeys findUnlisted(NodeTable& nodes, const NodeStamps& nodeDays, EchoTable& echoes,
                       const EchoStamps& echoDays, uint32_t stamp, const Lists& lists,
                       const std::function<bool(std::string_view)>& judged = nullptr);

}  // namespace mirstat

#endif  // MIRSTAT_LISTS_FOUND_H_
