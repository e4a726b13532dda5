// libFuzzer target for the lists: arbitrary bytes as a nodelist and as an
// echo list, with checks that catch wrong lists and not only crashes:
//   - the bytes given in blocks of a size that the input chooses make the
//     same list as all of them at once;
//   - every line is counted once: an entry, a comment, malformed or a
//     duplicate; the entries stand in strictly ascending order of address
//     (of tag), and each one is found again by its address (with any point)
//     or tag;
//   - every field of an entry comes from the input: its text fields from
//     the bytes with `_` read as a blank, the others as they are, none
//     holding a line end, and a nodelist entry's fields no longer than a
//     line is kept;
//   - a Zone, Region or Host entry is its net's node 0, a zone's net is its
//     zone's number;
//   - the bytes as a file, through the readers of plain, gzip and zip
//     files, are read as a plain list would be, or refused with a reason.
// The input's first byte chooses the block size. The seeds in
// nodelist-corpus/ are text but for zipped and gzipped: nodelist's bytes
// after its first one, zipped by Python's zipfile (a member README of "x",
// then NODELIST.003, deflated) and gzip.compress(..., mtime=0), each after
// a byte 0x05.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

#include "lists/lists.h"
#include "lists/parse.h"

namespace {

using namespace mirstat;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

bool within(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool holdsLineEnd(std::string_view text) { return text.find('\n') != std::string_view::npos; }

std::string entryText(const NodeEntry& e) {
  return std::to_string(e.address.zone) + ":" + std::to_string(e.address.net) + "/" +
         std::to_string(e.address.node) + " " + std::to_string(e.region) + " " + nodeStatusName(e.status) +
         "|" + e.name + "|" + e.location + "|" + e.sysop + "|" + e.phone + "|" + e.speed + "|" + e.flags;
}

bool sameCounts(const ListCounts& a, const ListCounts& b) {
  return std::tie(a.lines, a.entries, a.comments, a.malformed, a.duplicates, a.cut) ==
         std::tie(b.lines, b.entries, b.comments, b.malformed, b.duplicates, b.cut);
}

bool sameNodelist(const Nodelist& a, const Nodelist& b) {
  if (!sameCounts(a.counts, b.counts) || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    if (entryText(a.entries[i]) != entryText(b.entries[i])) return false;
  }
  return true;
}

void checkCounts(const ListCounts& counts, size_t entries, std::string_view bytes) {
  check(counts.entries == entries, "the entries counted are those kept");
  check(counts.lines == counts.entries + counts.comments + counts.malformed + counts.duplicates,
        "every line counted once");
  check(counts.cut <= counts.entries + counts.duplicates, "a line cut is an entry's");
  const uint64_t lineEnds = static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  check(counts.lines <= lineEnds + 1, "no more lines than line ends");
}

void checkNodelist(const Nodelist& list, std::string_view bytes, const std::string& blanked) {
  checkCounts(list.counts, list.entries.size(), bytes);
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const NodeEntry& e = list.entries[i];
    const FtnAddress& a = e.address;
    check(a.zone >= 0 && a.net >= 0 && a.node >= 0 && a.point == 0, "an address of whole numbers");
    if (i > 0) {
      const FtnAddress& b = list.entries[i - 1].address;
      check(std::tie(b.zone, b.net, b.node) < std::tie(a.zone, a.net, a.node), "entries in address order");
    }
    check(findNode(list, a) == &e, "an entry found by its address");
    check(findNode(list, FtnAddress{a.zone, a.net, a.node, 17}) == &e, "a point finds its boss node");
    if (e.status == NodeStatus::kZone || e.status == NodeStatus::kRegion || e.status == NodeStatus::kHost) {
      check(a.node == 0, "a net's own line is its node 0");
    }
    if (e.status == NodeStatus::kZone) check(a.net == a.zone && e.region == kNoRegion, "a zone's own net");
    if (e.status == NodeStatus::kRegion) check(e.region == a.net, "a region's own number");
    for (const std::string* text : {&e.name, &e.location, &e.sysop}) {
      check(within(blanked, *text), "a text field from the input");
      check(text->find(',') == std::string::npos && text->find('_') == std::string::npos, "one text field");
    }
    for (const std::string* field : {&e.phone, &e.speed, &e.flags}) {
      check(within(bytes, *field), "a field from the input");
    }
    check(e.phone.find(',') == std::string::npos && e.speed.find(',') == std::string::npos, "one field");
    const size_t length =
        e.name.size() + e.location.size() + e.sysop.size() + e.phone.size() + e.speed.size() + e.flags.size();
    check(length <= kLongestListLine, "fields within a line's kept bytes");
    for (const std::string* field : {&e.name, &e.location, &e.sysop, &e.phone, &e.speed, &e.flags}) {
      check(!holdsLineEnd(*field), "no line end in a field");
    }
  }
}

void checkEchoList(const EchoList& list, std::string_view bytes) {
  checkCounts(list.counts, list.entries.size(), bytes);
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const EchoEntry& e = list.entries[i];
    check(!e.tag.empty(), "a tag of its own");
    check(e.tag.find(' ') == std::string::npos && e.tag.find('\t') == std::string::npos, "a tag of one word");
    check(i == 0 || list.entries[i - 1].tag < e.tag, "tags in order, once each");
    check(within(bytes, e.tag) && within(bytes, e.title), "tag and title from the input");
    check(!holdsLineEnd(e.tag) && !holdsLineEnd(e.title), "no line end in an entry");
    check(findTitle(list, e.tag) == &e.title, "a tag finds its title");
  }
}

// The bytes as a file, read by the same path that a run takes.
bool readAsFile(std::string_view bytes, Nodelist* list, Failure* failure) {
  static const int fd = ::memfd_create("nodelist", 0);
  check(fd >= 0, "a file in memory");
  check(::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
        "the file written");
  *failure = readNodelist("/proc/self/fd/" + std::to_string(fd), list);
  return failure->ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t block = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string blanked(bytes);
  std::replace(blanked.begin(), blanked.end(), '_', ' ');

  Nodelist whole;
  parseNodelist(bytes, &whole);
  checkNodelist(whole, bytes, blanked);
  Nodelist inBlocks;
  NodelistParser parser;
  startNodelist(parser, &inBlocks);
  for (size_t i = 0; i < bytes.size(); i += block) feedNodelist(parser, bytes.substr(i, block));
  finishNodelist(parser);
  check(sameNodelist(whole, inBlocks), "the same list in blocks");

  EchoList echoes;
  parseEchoList(bytes, &echoes);
  checkEchoList(echoes, bytes);
  EchoList echoesInBlocks;
  EchoListParser echoParser;
  startEchoList(echoParser, &echoesInBlocks);
  for (size_t i = 0; i < bytes.size(); i += block) feedEchoList(echoParser, bytes.substr(i, block));
  finishEchoList(echoParser);
  check(sameCounts(echoes.counts, echoesInBlocks.counts) &&
            echoes.entries.size() == echoesInBlocks.entries.size(),
        "the same echo list in blocks");
  for (size_t i = 0; i < echoes.entries.size(); ++i) {
    check(echoes.entries[i].tag == echoesInBlocks.entries[i].tag &&
              echoes.entries[i].title == echoesInBlocks.entries[i].title,
          "the same echo entries in blocks");
  }

  Nodelist fromFile;
  Failure failure;
  const bool read = readAsFile(bytes, &fromFile, &failure);
  const bool archived = bytes.size() >= 2 &&
                        ((bytes[0] == '\x1F' && bytes[1] == '\x8B') || (bytes[0] == 'P' && bytes[1] == 'K'));
  if (read) {
    check(failure.kind == FailureKind::kNone, "no failure said when read");
    if (!archived) check(sameNodelist(whole, fromFile), "a plain file read as its bytes");
  } else {
    check(failure.kind != FailureKind::kNone && !failure.text.empty(), "a failure says why");
    check(fromFile.entries.empty(), "nothing kept of a list that failed");
  }
  return 0;
}
