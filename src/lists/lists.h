// Who an address is and what an area is about: the network's nodelist and
// echo list, read once before the scan and looked up by address or tag.
//
// A nodelist (NODELIST.nnn, FTS-5000) is one line a node:
//
//   ;A FidoNet Nodelist for Friday, January 1, 2027 -- Day number 001 : 12345
//   Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM,IBN
//   Region,50,Russia,Moscow,Region_Coordinator,-Unpublished-,300,CM,INA:r50.example
//   Host,5020,Moscow_Net,Moscow,Net_Coordinator,7-095-555-0100,9600,CM,XA
//   Hub,100,Hub_One,Moscow,Hub_Sysop,-Unpublished-,300,IBN
//   ,52,Some_Station,Moscow,Ivan_Petrov,-Unpublished-,300,CM,IBN:24554
//   Pvt,53,Private_One,Moscow,Anna_Ivanova,-Unpublished-,300
//
// keyword, number, name, location, sysop, phone, speed, flags. A Zone,
// Region or Host line is node 0 of the net its number names, and the lines
// after it, up to the next such line, are that net's nodes. An echo list
// (BACKBONE.NA, ELIST.NA) is one line an area: its tag, blanks, its title.
#ifndef MIRSTAT_LISTS_LISTS_H_
#define MIRSTAT_LISTS_LISTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "tables/tables.h"

namespace mirstat {

// What a list's line says of its node; kListed is a line without keyword.
enum class NodeStatus : uint8_t { kZone, kRegion, kHost, kHub, kPvt, kHold, kDown, kListed };

// "zone", "region", "host", "hub", "pvt", "hold", "down" or "listed".
const char* nodeStatusName(NodeStatus status);

inline constexpr int32_t kNoRegion = -1;

struct NodeEntry {
  FtnAddress address;          // its point 0
  int32_t region = kNoRegion;  // the last Region line since its zone's, if any
  NodeStatus status = NodeStatus::kListed;
  // The text fields, each `_` a blank; their bytes otherwise as the list
  // has them, of no character set.
  std::string name;
  std::string location;
  std::string sysop;
  // As the list writes them: "-Unpublished-", "300", "CM,IBN,INA:host".
  std::string phone;
  std::string speed;
  std::string flags;
};

// A list's lines by what became of them; every line is one of the first
// five, and `cut` counts those of the entries and duplicates whose line was
// longer than kLongestListLine bytes.
struct ListCounts {
  uint64_t lines = 0;
  uint64_t entries = 0;
  uint64_t comments = 0;    // beginning with ';', and blank lines
  uint64_t malformed = 0;   // passed over
  uint64_t duplicates = 0;  // an address or tag that an earlier line holds, passed over
  uint64_t cut = 0;
};

// A nodelist line is read up to this many bytes (its line end not counted);
// a longer one keeps its fields that end within them.
inline constexpr size_t kLongestListLine = 1024;

struct Nodelist {
  std::vector<NodeEntry> entries;  // one per address, in address order
  ListCounts counts;
};

struct EchoEntry {
  std::string tag;    // compared byte for byte, as area names are
  std::string title;  // the rest of its line after the blanks; may be empty
};

struct EchoList {
  std::vector<EchoEntry> entries;  // one per tag, in byte order
  ListCounts counts;
};

// The lists given, in the order given: the first that holds an address or a
// tag answers for it.
struct Nodelists {
  std::vector<Nodelist> lists;
};
struct EchoLists {
  std::vector<EchoList> lists;
};

// The entry of the node `address` names, its point passed over (a point
// takes its boss node's entry), or null. Points into the lists.
const NodeEntry* findNode(const Nodelist& list, const FtnAddress& address);
const NodeEntry* findNode(const Nodelists& lists, const FtnAddress& address);

// The title of the area `tag`, or null where no list names it. Points into
// the lists.
const std::string* findTitle(const EchoList& list, std::string_view tag);
const std::string* findTitle(const EchoLists& lists, std::string_view tag);

// Reads the list at `path`: a plain file, gzip-compressed, or a zip
// archive (NODELIST.Znn), of which the member whose name starts with
// NODELIST, in any case, is read, else its only file. A line that the
// format does not allow is counted and passed over, never a failure. The
// failure when the file cannot be opened or read, its text without the
// file's name: kSystem (the system's error text), kData (broken compressed
// data or zip archive, or a zip that holds no list to choose) or
// kCompressor (a format that is not read: ARC, ARJ, RAR, xz and the like).
Failure readNodelist(const std::string& path, Nodelist* list);
// Likewise an echo list; of a zip archive its only file.
Failure readEchoList(const std::string& path, EchoList* list);

// What a run reads before its scan: the nodelists and echo lists given.
struct Lists {
  Nodelists nodelists;
  EchoLists echolists;
};

struct ListWarning {
  std::string path;
  std::string text;  // listWarning's
};

// Reads the lists at the paths given, in their order, with a warning for
// each one that had lines passed over or cut. The failure of the first
// that cannot be read, with `*failedPath` set to it.
Failure readLists(const std::vector<std::string>& nodelists, const std::vector<std::string>& echolists,
                  Lists* lists, std::vector<ListWarning>* warnings, std::string* failedPath);

// What a run says of a list's malformed and cut lines, or "" when it had
// none: "2 malformed lines passed over, 1 line longer than 1024 bytes cut".
std::string listWarning(const ListCounts& counts);

}  // namespace mirstat

#endif  // MIRSTAT_LISTS_LISTS_H_
