// The traffic tables: what was tossed into each echo area and what was
// exchanged with each node, summed over the whole log.
//
// Each table is a doubly linked list of records in its order; `first` starts
// it and `cursor` is where a walk stands. Beside the list each table keeps an
// index, so that finding a record by its key stays cheap on hubs with very
// many areas and nodes. A record made during the scan waits in `unplaced`
// until the table is next walked: the new records are then sorted together
// and merged into the list in one pass, which on a hub of a million areas
// costs a fraction of finding each one's place as it comes. Records are
// created once per key and never removed; the table owns them and frees them
// with itself.
#ifndef MIRSTAT_TABLES_TABLES_H_
#define MIRSTAT_TABLES_TABLES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/hash.h"
#include "tables/index.h"
#include "tables/number.h"

namespace mirstat {

// A node address zone:net/node.point. It only orders the node table and is
// never printed or validated: any value of each field is valid.
struct FtnAddress {
  int32_t zone = 0;
  int32_t net = 0;
  int32_t node = 0;
  int32_t point = 0;
};

// What the stamped sums (tables/stamped.h) keep on a record, which a line's
// lookup has just brought into the cache: where they last added its traffic,
// and the one pass's amounts of that stamp not added yet.
struct StampedCache {
  uint32_t entry = 0;  // the entry's position plus one, 0 for none
  uint32_t stamp = 0;  // the entry's stamp
  int64_t first = 0;   // pending, wrapping
  int64_t second = 0;
};

struct EchoStat {
  std::string name;
  int64_t msgs = 0;
  int64_t size = 0;
  EchoStat* next = nullptr;
  EchoStat* prev = nullptr;
  mutable StampedCache stamped;
};

struct NodeStat {
  FtnAddress address;
  std::string addressText;
  int64_t received = 0;
  int64_t sent = 0;
  NodeStat* next = nullptr;
  NodeStat* prev = nullptr;
  mutable StampedCache stamped;
};

inline std::string_view keyOf(const EchoStat& r) { return r.name; }
inline std::string_view keyOf(const NodeStat& r) { return r.addressText; }

// A record's two amounts in the order of addEchoTraffic and addNodeTraffic,
// as the stamped sums (stamped.h) keep them: first and second.
inline int64_t firstOf(const EchoStat& r) { return r.msgs; }
inline int64_t secondOf(const EchoStat& r) { return r.size; }
inline int64_t firstOf(const NodeStat& r) { return r.received; }
inline int64_t secondOf(const NodeStat& r) { return r.sent; }

// Name order: bytes compared as signed 8-bit values, the end of the shorter
// name counting as a byte 0. So "A\xC0" < "A" < "AB", and ECHO < echo.
int compareNames(std::string_view a, std::string_view b);

// Numeric order, field by field, zone first: true when a orders strictly
// after b.
bool addressGreater(FtnAddress a, FtnAddress b);

// Reads zone, then net after the first ":", node after the first "/" that
// follows it, point after the first "." that follows that, each by
// leadingNumber keeping its low 32 bits. A missing part reads 0, so
// "2:5020/1234" equals "2:5020/1234.0" and "" is 0:0/0.0.
FtnAddress parseAddress(std::string_view text);

struct EchoTable {
  EchoTable() = default;
  explicit EchoTable(HashSeed indexSeed) : seed(indexSeed) {}
  EchoTable(const EchoTable&) = delete;
  EchoTable& operator=(const EchoTable&) = delete;
  ~EchoTable();

  EchoStat* first = nullptr;
  EchoStat* cursor = nullptr;
  std::vector<EchoStat*> unplaced;  // in the order they were made

  // A name's place in the order: its first 16 bytes in a form that
  // compares as the names do, so that sorting new names seldom has to look
  // at the records themselves.
  struct OrderKey {
    uint64_t high;
    uint64_t low;
    EchoStat* record;
  };
  struct ByName {
    bool operator()(const OrderKey& a, const OrderKey& b) const {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return compareNames(a.record->name, b.record->name) < 0;
    }
  };
  // The index hashes the names under this seed, the run's own unless a
  // test gives another.
  const HashSeed seed = runSeed();
  HashIndex<EchoStat> byKey;
  RecentKeys<EchoStat> recent;
};

struct NodeTable {
  NodeTable() = default;
  explicit NodeTable(HashSeed indexSeed) : seed(indexSeed) {}
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;
  ~NodeTable();

  NodeStat* first = nullptr;
  NodeStat* cursor = nullptr;
  std::vector<NodeStat*> unplaced;  // in the order they were made

  // Records order by their addresses; those with equal addresses stand in
  // the order they were created.
  struct OrderKey {
    FtnAddress address;
    NodeStat* record;
  };
  struct ByAddress {
    bool operator()(const OrderKey& a, const OrderKey& b) const {
      return addressGreater(b.address, a.address);
    }
  };
  const HashSeed seed = runSeed();
  HashIndex<NodeStat> byKey;
  RecentKeys<NodeStat> recent;
};

// Finds the area's record, creating it at its place in name order, and adds
// the amounts to it (wrapping). A record is created even for amounts of 0.
// Returns the record.
EchoStat* addEchoTraffic(EchoTable& table, std::string_view name, int64_t msgs, int64_t size);

// Likewise for the node whose address text is `text`. Texts are compared
// exactly; two texts with equal addresses make two records, in the order
// they were first met.
NodeStat* addNodeTraffic(NodeTable& table, std::string_view text, int64_t received, int64_t sent);

// The record whose key is exactly `key`, or null. Does not move `cursor`.
EchoStat* findEcho(const EchoTable& table, std::string_view key);
NodeStat* findNode(const NodeTable& table, std::string_view key);

// Creates a record for `key` with zero counters, to stand before the first
// record that orders strictly after it once the table is put in order. The
// caller makes sure the key is not in the table yet.
EchoStat* insertEcho(EchoTable& table, std::string_view key);
NodeStat* insertNode(NodeTable& table, std::string_view key);

// The first 16 bytes of an area name as the echo table sorts them
// (EchoTable::OrderKey): names whose words differ order as the words
// do; names whose words are equal order as compareNames says.
void nameOrderWords(std::string_view name, uint64_t* high, uint64_t* low);

// Links records that the caller made (a name or address text, its parsed
// address, and amounts set; nothing linked) into the table at once, as many
// insertions one by one in the order given would: `records` in table order,
// records of equal order in the order they are to stand, each of a key the
// table does not hold, with the hash of its key under the table's seed. The
// table owns them from then on.
void insertInOrder(EchoTable& table, EchoStat* const* records, const uint64_t* hashes, size_t count);
void insertInOrder(NodeTable& table, NodeStat* const* records, const uint64_t* hashes, size_t count);

// Whether the table holds no record, placed or not yet.
template <typename Table>
bool holdsNoRecords(const Table& table) {
  return table.first == nullptr && table.unplaced.empty();
}

// Links the records made since the last call into the list at their places
// (records of equal order after those made before them), so that `first`
// starts the whole table. walk does it first.
void placeNewRecords(EchoTable& table);
void placeNewRecords(NodeTable& table);

// Visits every record once in table order, moving `cursor` along.
template <typename Table, typename Visit>
void walk(Table& table, Visit visit) {
  if (!table.unplaced.empty()) placeNewRecords(table);
  if (table.first == nullptr) return;
  table.cursor = table.first;
  for (;;) {
    visit(*table.cursor);
    if (table.cursor->next == nullptr) return;
    table.cursor = table.cursor->next;
  }
}

}  // namespace mirstat

#endif  // MIRSTAT_TABLES_TABLES_H_
