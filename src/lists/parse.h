// The lists' lines read from their decoded bytes, given in blocks of any
// size, as readNodelist and readEchoList hand them on: the same bytes give
// the same list however they are cut.
//
// Lines end in CR LF or LF; a line's last CR before its LF is dropped. A
// Ctrl-Z at the start of a line, or as the very last byte, ends the list:
// what follows it (padding of old copying tools) is not read.
#ifndef MIRSTAT_LISTS_PARSE_H_
#define MIRSTAT_LISTS_PARSE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "lists/lists.h"

namespace mirstat {

// Cuts bytes into lines, keeping of each at most `keep` bytes (the rest
// only counted), so that a line of any length costs bounded memory.
struct LineCutter {
  size_t keep = SIZE_MAX;
  std::string carried;     // the kept bytes of the unfinished line
  uint64_t length = 0;     // the unfinished line's length so far
  unsigned char last = 0;  // its last byte
  bool ended = false;      // a Ctrl-Z ended the list
};

// Where a nodelist line stands: the zone, region and net of its nodes.
struct NodelistPlace {
  bool zoneKnown = false;  // false before the first Zone line and after a malformed one
  bool netKnown = false;   // false, too, after a malformed Region or Host line
  int32_t zone = 0;
  int32_t region = kNoRegion;
  int32_t net = 0;
};

struct NodelistParser {
  Nodelist* list = nullptr;
  LineCutter lines;
  NodelistPlace place;
};

// Starts reading into `list`, which is emptied first.
void startNodelist(NodelistParser& parser, Nodelist* list);
void feedNodelist(NodelistParser& parser, std::string_view bytes);
// Reads the last line, if unfinished, and puts the list in address order,
// one entry per address, the first of each.
void finishNodelist(NodelistParser& parser);

struct EchoListParser {
  EchoList* list = nullptr;
  LineCutter lines;
};

void startEchoList(EchoListParser& parser, EchoList* list);
void feedEchoList(EchoListParser& parser, std::string_view bytes);
void finishEchoList(EchoListParser& parser);

// The whole of `bytes` at once.
void parseNodelist(std::string_view bytes, Nodelist* list);
void parseEchoList(std::string_view bytes, EchoList* list);

}  // namespace mirstat

#endif  // MIRSTAT_LISTS_PARSE_H_
