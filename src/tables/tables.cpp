#include "tables/tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace mirstat {

int compareNames(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) {
      return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]) ? -1 : 1;
    }
  }
  // Past the shorter name its end counts as 0, against the longer name's
  // bytes: the first of them that is not 0 decides by its sign.
  std::string_view longer = a.size() > b.size() ? a : b;
  for (size_t i = common; i < longer.size(); ++i) {
    if (longer[i] != 0) {
      bool longerIsLess = static_cast<signed char>(longer[i]) < 0;
      bool aIsLonger = a.size() > b.size();
      return longerIsLess == aIsLonger ? -1 : 1;
    }
  }
  return 0;
}

bool addressGreater(FtnAddress a, FtnAddress b) {
  if (a.zone != b.zone) return a.zone > b.zone;
  if (a.net != b.net) return a.net > b.net;
  if (a.node != b.node) return a.node > b.node;
  return a.point > b.point;
}

namespace {

int32_t low32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The text after the first `separator` of `text`; empty when there is none.
std::string_view after(std::string_view text, char separator) {
  size_t at = text.find(separator);
  return at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
}

// The first 16 bytes of a name, each flipped by 0x80 so that unsigned
// comparison orders them as signed bytes, padded with the flipped 0 that a
// name's end counts as.
EchoTable::OrderKey orderKey(EchoStat* record) {
  EchoTable::OrderKey key{0, 0, record};
  nameOrderWords(record->name, &key.high, &key.low);
  return key;
}

NodeTable::OrderKey orderKey(NodeStat* record) { return NodeTable::OrderKey{record->address, record}; }

// Whether key a orders strictly before key b in its table.
bool orderedBefore(const EchoTable::OrderKey& a, const EchoTable::OrderKey& b) {
  return EchoTable::ByName()(a, b);
}
bool orderedBefore(const NodeTable::OrderKey& a, const NodeTable::OrderKey& b) {
  return NodeTable::ByAddress()(a, b);
}

// Merges records not linked yet, whose keys `sorted` holds in table order,
// into the table's list in one pass: each goes just before the first listed
// record that orders strictly after it, as one insertion after another at
// the upper bound would place it.
template <typename Table, typename Key>
void mergeIntoList(Table& table, const std::vector<Key>& sorted) {
  using Record = std::remove_pointer_t<decltype(table.first)>;
  Record* listed = table.first;
  Record* last = nullptr;
  auto append = [&](Record* record) {
    record->prev = last;
    if (last != nullptr) {
      last->next = record;
    } else {
      table.first = record;
    }
    last = record;
  };
  size_t next = 0;
  if (listed != nullptr && next < sorted.size()) {
    Key listedKey = orderKey(listed);
    for (;;) {
      if (orderedBefore(sorted[next], listedKey)) {
        append(sorted[next].record);
        if (++next == sorted.size()) break;
      } else {
        Record* following = listed->next;
        append(listed);
        listed = following;
        if (listed == nullptr) break;
        listedKey = orderKey(listed);
      }
    }
  }
  if (listed != nullptr) {
    // The rest of the list stays linked as it was.
    append(listed);
    return;
  }
  for (; next < sorted.size(); ++next) append(sorted[next].record);
  if (last != nullptr) last->next = nullptr;
}

template <typename Table>
void placeAll(Table& table) {
  std::vector<decltype(orderKey(table.unplaced[0]))> keys;
  keys.reserve(table.unplaced.size());
  for (auto* record : table.unplaced) keys.push_back(orderKey(record));
  // Stable: records of equal order stand in the order they were made.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return orderedBefore(a, b); });
  decltype(table.unplaced)().swap(table.unplaced);
  mergeIntoList(table, keys);
}

template <typename Record>
void freeList(Record* record) {
  while (record != nullptr) {
    Record* next = record->next;
    delete record;
    record = next;
  }
}

}  // namespace

void nameOrderWords(std::string_view name, uint64_t* high, uint64_t* low) {
  unsigned char bytes[16];
  std::memset(bytes, 0, sizeof bytes);
  std::memcpy(bytes, name.data(), std::min(name.size(), sizeof bytes));
  uint64_t words[2] = {0, 0};
  for (size_t i = 0; i < sizeof bytes; ++i) {
    words[i / 8] = (words[i / 8] << 8) | static_cast<unsigned char>(bytes[i] ^ 0x80u);
  }
  *high = words[0];
  *low = words[1];
}

FtnAddress parseAddress(std::string_view text) {
  FtnAddress address;
  address.zone = low32(leadingNumber(text));
  std::string_view rest = after(text, ':');
  address.net = low32(leadingNumber(rest));
  rest = after(rest, '/');
  address.node = low32(leadingNumber(rest));
  rest = after(rest, '.');
  address.point = low32(leadingNumber(rest));
  return address;
}

namespace {

// The indexes' large blocks go back before the records: freeing a large
// block after many small ones makes malloc merge all the small ones first,
// which for a million records costs a tenth of the run.
template <typename Table>
void freeTable(Table& table) {
  table.byKey = decltype(table.byKey)();
  table.recent = decltype(table.recent)();
  freeList(table.first);
  for (auto* record : table.unplaced) delete record;
}

}  // namespace

EchoTable::~EchoTable() { freeTable(*this); }
NodeTable::~NodeTable() { freeTable(*this); }

EchoStat* findEcho(const EchoTable& table, std::string_view key) {
  return table.byKey.find(key, hashKey(key, table.seed));
}

NodeStat* findNode(const NodeTable& table, std::string_view key) {
  return table.byKey.find(key, hashKey(key, table.seed));
}

namespace {

EchoStat* insertEcho(EchoTable& table, std::string_view key, uint64_t hash) {
  auto made = std::make_unique<EchoStat>();
  made->name.assign(key.data(), key.size());
  table.unplaced.push_back(made.get());
  EchoStat* record = made.release();
  table.byKey.add(record, hash);
  return record;
}

NodeStat* insertNode(NodeTable& table, std::string_view key, uint64_t hash) {
  auto made = std::make_unique<NodeStat>();
  made->address = parseAddress(key);
  made->addressText.assign(key.data(), key.size());
  table.unplaced.push_back(made.get());
  NodeStat* record = made.release();
  table.byKey.add(record, hash);
  return record;
}

EchoStat* insertRecord(EchoTable& table, std::string_view key, uint64_t hash) {
  return insertEcho(table, key, hash);
}

NodeStat* insertRecord(NodeTable& table, std::string_view key, uint64_t hash) {
  return insertNode(table, key, hash);
}

// The record for `key`, created when the table has none: the recent keys
// first, then the index, where one hash of the key serves both the lookup
// and the insertion.
template <typename Table>
auto findOrInsert(Table& table, std::string_view key) {
  KeyWords words{{0, 0, 0}};  // keyWords sets it whenever there is a slot; zeroed for the compiler
  auto* slot = keyWords(key, &words) ? &table.recent.slotOf(words) : nullptr;
  if (slot != nullptr && table.recent.holds(*slot, words)) return slot->record;
  uint64_t hash = hashKey(key, table.seed);
  auto* record = table.byKey.find(key, hash);
  const bool added = record == nullptr;
  if (added) record = insertRecord(table, key, hash);
  if (slot != nullptr) *slot = {words, record};
  if (added) table.recent.keyAdded();
  return record;
}

}  // namespace

EchoStat* insertEcho(EchoTable& table, std::string_view key) {
  return insertEcho(table, key, hashKey(key, table.seed));
}

NodeStat* insertNode(NodeTable& table, std::string_view key) {
  return insertNode(table, key, hashKey(key, table.seed));
}

namespace {

template <typename Table, typename Record>
void insertAll(Table& table, Record* const* records, const uint64_t* hashes, size_t count) {
  if (!table.unplaced.empty()) placeAll(table);
  if (table.first == nullptr) {
    // Into an empty table the records are the list as they come.
    Record* last = nullptr;
    for (size_t i = 0; i < count; ++i) {
      records[i]->prev = last;
      if (last != nullptr) {
        last->next = records[i];
      } else {
        table.first = records[i];
      }
      last = records[i];
    }
  } else {
    std::vector<decltype(orderKey(records[0]))> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) keys.push_back(orderKey(records[i]));
    mergeIntoList(table, keys);
  }
  table.byKey.addAll(records, hashes, count);
  for (size_t i = 0; i < count; ++i) table.recent.keyAdded();
}

}  // namespace

void placeNewRecords(EchoTable& table) { placeAll(table); }
void placeNewRecords(NodeTable& table) { placeAll(table); }

void insertInOrder(EchoTable& table, EchoStat* const* records, const uint64_t* hashes, size_t count) {
  insertAll(table, records, hashes, count);
}

void insertInOrder(NodeTable& table, NodeStat* const* records, const uint64_t* hashes, size_t count) {
  insertAll(table, records, hashes, count);
}

EchoStat* addEchoTraffic(EchoTable& table, std::string_view name, int64_t msgs, int64_t size) {
  EchoStat* record = findOrInsert(table, name);
  record->msgs = wrappingAdd(record->msgs, msgs);
  record->size = wrappingAdd(record->size, size);
  return record;
}

NodeStat* addNodeTraffic(NodeTable& table, std::string_view text, int64_t received, int64_t sent) {
  NodeStat* record = findOrInsert(table, text);
  record->received = wrappingAdd(record->received, received);
  record->sent = wrappingAdd(record->sent, sent);
  return record;
}

}  // namespace mirstat
