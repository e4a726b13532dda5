/*
 * Checks the keys that had traffic under one stamp against the nodelists and echo lists. The
 * stamped sums give the set of records concerned, and a walk of the table then picks these out in
 * table order, past an optional filter. Nodes are looked up in the nodelists and areas in the echo
 * lists, and the findings are gathered into one list and grouped by kind.
 */
#include "lists/found.h"

#include <algorithm>
#include <unordered_set>

namespace mirstat {

std::string_view findingText(ListFinding finding) {
  switch (finding) {
    case ListFinding::kUnlistedNode:
      return "not in the nodelist";
    case ListFinding::kDownNode:
      return "listed as Down";
    case ListFinding::kHoldNode:
      return "listed as Hold";
    case ListFinding::kUnlistedArea:
      break;
  }
  return "not in the echo list";
}

namespace {

// The records with an entry of `stamp` that `judged` keeps, in table order.
template <typename Table, typename Record>
std::vector<const Record*> recordsOfStamp(Table& table, const StampedSums<Record>& sums, uint32_t stamp,
                                          const std::function<bool(std::string_view)>& judged) {
  // Records are matched by address, so the sums must point into this same table. A record with
  // several entries of the stamp is still taken once.
  std::unordered_set<const Record*> seen;
  for (const auto& entry : sums.entries) {
    if (entry.stamp == stamp) seen.insert(entry.record);
  }
  std::vector<const Record*> records;
  if (seen.empty()) return records;
  walk(table, [&](const Record& record) {
    if (seen.count(&record) != 0 && (!judged || judged(keyOf(record)))) records.push_back(&record);
  });
  return records;
}

}  // namespace

// On false `*finding` keeps its old value, so it may be read only after true.
bool nodeFinding(const NodeEntry* entry, ListFinding* finding) {
  if (entry == nullptr) {
    *finding = ListFinding::kUnlistedNode;
  } else if (entry->status == NodeStatus::kDown) {
    *finding = ListFinding::kDownNode;
  } else if (entry->status == NodeStatus::kHold) {
    *finding = ListFinding::kHoldNode;
  } else {
    return false;
  }
  return true;
}

FoundKeys findUnlisted(NodeTable& nodes, const NodeStamps& nodeDays, EchoTable& echoes,
                       const EchoStamps& echoDays, uint32_t stamp, const Lists& lists,
                       const std::function<bool(std::string_view)>& judged) {
  FoundKeys keys;
  keys.nodesAsked = !lists.nodelists.lists.empty();
  keys.areasAsked = !lists.echolists.lists.empty();
  if (keys.nodesAsked) {
    const auto records = recordsOfStamp(nodes, nodeDays, stamp, judged);
    // Counted after the filter: a key that `judged` turns down is neither seen nor found.
    keys.nodesSeen = records.size();
    for (const NodeStat* node : records) {
      const NodeEntry* entry = findNode(lists.nodelists, node->address);
      ListFinding finding;
      if (nodeFinding(entry, &finding)) keys.found.push_back({finding, keyOf(*node), entry});
    }
  }
  if (keys.areasAsked) {
    const auto records = recordsOfStamp(echoes, echoDays, stamp, judged);
    keys.areasSeen = records.size();
    for (const EchoStat* area : records) {
      if (findTitle(lists.echolists, keyOf(*area)) == nullptr)
        keys.found.push_back({ListFinding::kUnlistedArea, keyOf(*area), nullptr});
    }
  }
  // Node findings arrive mixed: Down, unlisted, Down becomes unlisted, Down, Down. Stability keeps
  // the table order within each kind.
  std::stable_sort(keys.found.begin(), keys.found.end(),
                   [](const FoundKey& a, const FoundKey& b) { return a.finding < b.finding; });
  return keys;
}

}  // namespace mirstat
