/*
 * Exercises the nodelist and echo list readers from raw bytes to lookup. Most cases build a list
 * as text, hand it to a parser whole or as start, feed and finish over small blocks, then compare
 * the found entry and the counters as strings made by describe() and countsOf(). kNodelist is the
 * shared sample: kLookups and kNodelistCounts spell out what it must yield, so a change to its
 * lines means a change to both. The file tests at the end wrap the same sample in gzip and zip,
 * write it to a temporary folder or a named pipe, and expect the same lookups, or a failure with
 * an exact kind and text.
 */
#include "lists/lists.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lists/parse.h"

namespace mirstat {
namespace {

using namespace std::string_literals;

// A nodelist as the distribution writes one, with LF line ends here; crlf()
// gives it the CR LF of the real files. It holds what a reader must get
// right: lines before the first Zone, a zone's own net before its first
// Region, regions, hosts and hubs, Pvt, Hold and Down, a second entry of an
// address, an unknown keyword and a number that is none, IP flags, and a
// name of 8-bit bytes and markup characters.
const std::string kNodelist =
    ";A FidoNet Nodelist for Sunday, January 3, 2027 -- Day number 003 : 27431\n"
    ";A\n"
    ";S Made up for mirstat's tests.\n"
    ",1,Orphan_BBS,Nowhere,No_Zone_Yet,-Unpublished-,300,CM\n"
    "Zone,1,North_America,Somewhere_USA,Zone_One_Coordinator,-Unpublished-,300,CM,IBN,INA:z1.example.org\n"
    "Region,10,California,Los_Angeles,Region_Ten_Coordinator,-Unpublished-,300,CM,IBN\n"
    "Host,102,Los_Angeles_Net,Los_Angeles_CA,Net_Coordinator,1-213-555-0100,9600,CM,XA,V34\n"
    ",1,Sunset_BBS,Los_Angeles_CA,John_Doe,-Unpublished-,300,IBN:24555,INA:sunset.example.com\n"
    "Zone,2,Europe,Somewhere_in_Europe,Zone_Two_Coordinator,-Unpublished-,300,CM,IBN\n"
    ",20,Zone_Gate,Amsterdam,Gate_Keeper,-Unpublished-,300,CM,IBN\n"
    "Region,50,Russia,Moscow,Region_Fifty_Coordinator,-Unpublished-,300,CM,IBN\n"
    "Host,5020,Moscow_Net,Moscow,Net_Coordinator,7-495-555-0100,33600,CM,XA,V34\n"
    "Hub,100,Moscow_Hub,Moscow,Hub_Sysop,-Unpublished-,300,CM,IBN\n"
    ",52,Station_\"Nord\";_<b>_\xC8\xE2\xE0\xED,Moscow,Ivan_Petrov,-Unpublished-,300,CM,IBN,INA:nord.example."
    "ru\n"
    "Pvt,53,Private_One,Moscow,Anna_Ivanova,-Unpublished-,300\n"
    "Hold,54,Holiday_BBS,Moscow,Petr_Sidorov,7-495-555-0154,9600,XA\n"
    "Down,55,Dead_BBS,Moscow,Nobody,7-495-555-0155,300\n"
    ",52,Second_Entry,Moscow,Someone_Else,-Unpublished-,300\n"
    "Boss,2:5020/52\n"
    ",5x,Bad_Number,Moscow,Anyone,-Unpublished-,300\n"
    "Host,5030,Tver_Net,Tver,Tver_Coordinator,-Unpublished-,300,CM\n"
    ",1,Tver_One,Tver,Tver_Sysop,-Unpublished-,300\n"
    "Region,46,Poland,Warsaw,Region_46_Coordinator,-Unpublished-,300\n"
    "Host,480,Warsaw_Net,Warsaw,Warsaw_Coordinator,-Unpublished-,300\n"
    ",1,,,,,\n"
    "\x1A";

// Puts a CR before each LF and leaves other bytes alone, so a final Ctrl-Z or a last line without
// LF gets no line end. It must be given LF text: a CR LF already there would come out as CR CR LF.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Leaves out a zero point, so 2:5020/52 and 2:5020/52.3 read as they are usually written.
std::string shown(FtnAddress a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) +
         (a.point != 0 ? "." + std::to_string(a.point) : "");
}

// An entry on one line, every field of it: "hub 2:5020/100 r50 [Moscow
// Hub|Moscow|Hub Sysop|-Unpublished-|300|CM,IBN]", or "unlisted".
std::string describe(const NodeEntry* entry) {
  // Null becomes a word here, so tables can expect a missing entry the same way as a found one,
  // and a failed lookup shows as a text mismatch instead of a crash.
  if (entry == nullptr) return "unlisted";
  std::string text = std::string(nodeStatusName(entry->status)) + " " + shown(entry->address);
  // Without a region the "r" part is left out, which is how the tables tell 2:2/20, listed before
  // its zone's first Region line, from the nodes below Region 50.
  if (entry->region != kNoRegion) text += " r" + std::to_string(entry->region);
  return text + " [" + entry->name + "|" + entry->location + "|" + entry->sysop + "|" + entry->phone + "|" +
         entry->speed + "|" + entry->flags + "]";
}

// All six counters go into one string, so a mismatch shows the whole tally and a line counted
// under the wrong heading is seen at both places.
std::string countsOf(const ListCounts& c) {
  std::ostringstream out;
  out << "lines " << c.lines << " entries " << c.entries << " comments " << c.comments << " malformed "
      << c.malformed << " duplicates " << c.duplicates << " cut " << c.cut;
  return out.str();
}

FtnAddress at(int32_t zone, int32_t net, int32_t node, int32_t point = 0) { return {zone, net, node, point}; }

// An address to look up and the exact describe() text it must give, "unlisted" where no entry may
// be found.
struct Lookup {
  FtnAddress address;
  std::string want;
};

// Expected results for kNodelist. The regions show when the current one changes: Zone 2 drops
// region 10, so 2:2/0 and 2:2/20 have none; Host 5030 comes after Host 5020 with no Region line
// between and keeps r50; Host 480 follows Region 46 and gets r46. 2:5020/52 must show the first of
// its two lines, not Second_Entry.
const std::vector<Lookup> kLookups = {
    {at(1, 1, 0),
     "zone 1:1/0 [North America|Somewhere USA|Zone One Coordinator|-Unpublished-|300|CM,IBN,"
     "INA:z1.example.org]"},
    {at(1, 10, 0),
     "region 1:10/0 r10 [California|Los Angeles|Region Ten Coordinator|-Unpublished-|300|CM,IBN]"},
    {at(1, 102, 0),
     "host 1:102/0 r10 [Los Angeles Net|Los Angeles CA|Net Coordinator|1-213-555-0100|9600|"
     "CM,XA,V34]"},
    {at(1, 102, 1),
     "listed 1:102/1 r10 [Sunset BBS|Los Angeles CA|John Doe|-Unpublished-|300|IBN:24555,"
     "INA:sunset.example.com]"},
    {at(2, 2, 0), "zone 2:2/0 [Europe|Somewhere in Europe|Zone Two Coordinator|-Unpublished-|300|CM,IBN]"},
    {at(2, 2, 20), "listed 2:2/20 [Zone Gate|Amsterdam|Gate Keeper|-Unpublished-|300|CM,IBN]"},
    {at(2, 50, 0), "region 2:50/0 r50 [Russia|Moscow|Region Fifty Coordinator|-Unpublished-|300|CM,IBN]"},
    {at(2, 5020, 0), "host 2:5020/0 r50 [Moscow Net|Moscow|Net Coordinator|7-495-555-0100|33600|CM,XA,V34]"},
    {at(2, 5020, 100), "hub 2:5020/100 r50 [Moscow Hub|Moscow|Hub Sysop|-Unpublished-|300|CM,IBN]"},
    {at(2, 5020, 52),
     "listed 2:5020/52 r50 [Station \"Nord\"; <b> \xC8\xE2\xE0\xED|Moscow|Ivan Petrov|"
     "-Unpublished-|300|CM,IBN,INA:nord.example.ru]"},
    // A point takes its boss node's entry.
    {at(2, 5020, 52, 3),
     "listed 2:5020/52 r50 [Station \"Nord\"; <b> \xC8\xE2\xE0\xED|Moscow|Ivan Petrov|"
     "-Unpublished-|300|CM,IBN,INA:nord.example.ru]"},
    {at(2, 5020, 53), "pvt 2:5020/53 r50 [Private One|Moscow|Anna Ivanova|-Unpublished-|300|]"},
    {at(2, 5020, 54), "hold 2:5020/54 r50 [Holiday BBS|Moscow|Petr Sidorov|7-495-555-0154|9600|XA]"},
    {at(2, 5020, 55), "down 2:5020/55 r50 [Dead BBS|Moscow|Nobody|7-495-555-0155|300|]"},
    {at(2, 5030, 0), "host 2:5030/0 r50 [Tver Net|Tver|Tver Coordinator|-Unpublished-|300|CM]"},
    {at(2, 5030, 1), "listed 2:5030/1 r50 [Tver One|Tver|Tver Sysop|-Unpublished-|300|]"},
    {at(2, 480, 0), "host 2:480/0 r46 [Warsaw Net|Warsaw|Warsaw Coordinator|-Unpublished-|300|]"},
    {at(2, 480, 1), "listed 2:480/1 r46 [|||||]"},
    // Unlisted: a number no line gives, the orphan before any zone, and the
    // same node in another net or zone.
    {at(2, 5020, 56), "unlisted"},
    {at(0, 0, 1), "unlisted"},
    {at(1, 102, 52), "unlisted"},
    {at(3, 5020, 52), "unlisted"},
    {at(2, 5020, 5), "unlisted"},
    {at(1, 1, 1), "unlisted"},
};

// The tally of kNodelist: 3 comments at the top; 3 malformed, namely the orphan before any zone,
// the unknown keyword Boss and the number 5x; 1 duplicate, the second 52; and 18 entries. 18 + 3 +
// 3 + 1 = 25 lines. The closing Ctrl-Z stands at a line's start, so it ends the list and is not
// counted as a line.
const char kNodelistCounts[] = "lines 25 entries 18 comments 3 malformed 3 duplicates 1 cut 0";

// `how` names the variant under test, since the same table runs against many encodings and block
// sizes and the address alone would not tell which one failed.
void expectLookups(const Nodelist& list, const std::string& how) {
  for (const Lookup& lookup : kLookups) {
    EXPECT_EQ(lookup.want, describe(findNode(list, lookup.address))) << how << ", " << shown(lookup.address);
  }
}

TEST(Nodelist, ReadsEveryKindOfLineToItsPlace) {
  // Both line ends must give identical results, which fails if a CR is left on the last field:
  // flags would then read "CM\r" instead of "CM".
  for (const auto& [how, bytes] : {std::pair{"LF"s, kNodelist}, std::pair{"CR LF"s, crlf(kNodelist)}}) {
    Nodelist list;
    parseNodelist(bytes, &list);
    expectLookups(list, how);
    EXPECT_EQ(kNodelistCounts, countsOf(list.counts)) << how;
  }
}

TEST(Nodelist, SameListWhateverTheBlocks) {
  const std::string bytes = crlf(kNodelist);
  // Blocks of one byte part each CR from its LF and make every non-empty line go through the
  // cutter's carried bytes; 2, 7 and 64 put the breaks at varying places within fields and let
  // some blocks hold several line ends or none.
  for (size_t block : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
    Nodelist list;
    NodelistParser parser;
    startNodelist(parser, &list);
    for (size_t i = 0; i < bytes.size(); i += block)
      feedNodelist(parser, std::string_view(bytes).substr(i, block));
    // Finishing belongs after the last block: a line with no LF is held back by the cutter until
    // then, as nothing before that can tell whether more of it will come.
    finishNodelist(parser);
    expectLookups(list, "blocks of " + std::to_string(block));
    EXPECT_EQ(kNodelistCounts, countsOf(list.counts)) << block;
  }
}

TEST(Nodelist, EndsAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::string want;  // of 2:5020/1
    const char* counts;
  };
  // Sets up net 2:5020 in two good lines, so each case below starts from 2 lines and 2 entries,
  // and a bare ",1" line after it becomes 2:5020/1.
  const std::string head = "Zone,2,E,L,S,-Unpublished-,300\r\nHost,5020,N,L,S,-Unpublished-,300\r\n";
  // The same byte means different things by place: at a line's start it ends the list, as the last
  // byte of an unfinished line it is dropped, elsewhere it is data. The literals holding "A\x1A"
  // are split before the B because B is a hex digit and would otherwise be taken into the escape.
  const Case cases[] = {
      // A last byte Ctrl-Z, without a line end before it, is no flag.
      {head + ",1,A,L,S,-Unpublished-,300,IBN\x1A", "listed 2:5020/1 [A|L|S|-Unpublished-|300|IBN]",
       "lines 3 entries 3 comments 0 malformed 0 duplicates 0 cut 0"},
      // What follows a Ctrl-Z at a line's start is not read.
      {head + "\x1A,1,A,L,S,-Unpublished-,300\r\n,2,B,L,S,-Unpublished-,300\r\n", "unlisted",
       "lines 2 entries 2 comments 0 malformed 0 duplicates 0 cut 0"},
      {head + "\x1A\x1A\x1A\x1A", "unlisted", "lines 2 entries 2 comments 0 malformed 0 duplicates 0 cut 0"},
      // Within a line it is a byte of its field.
      {head + ",1,A\x1A"
              "B,L,S,-Unpublished-,300\r\n",
       "listed 2:5020/1 [A\x1A"
       "B|L|S|-Unpublished-|300|]",
       "lines 3 entries 3 comments 0 malformed 0 duplicates 0 cut 0"},
      // A last line without its line end is read; a CR alone is no line end.
      {head + ",1,A,L,S,-Unpublished-,300,CM", "listed 2:5020/1 [A|L|S|-Unpublished-|300|CM]",
       "lines 3 entries 3 comments 0 malformed 0 duplicates 0 cut 0"},
      {head + ",1,A,L,S,-Unpublished-,300,CM\r,X\r\n", "listed 2:5020/1 [A|L|S|-Unpublished-|300|CM\r,X]",
       "lines 3 entries 3 comments 0 malformed 0 duplicates 0 cut 0"},
  };
  for (const Case& c : cases) {
    Nodelist list;
    parseNodelist(c.bytes, &list);
    EXPECT_EQ(c.want, describe(findNode(list, at(2, 5020, 1)))) << c.bytes;
    EXPECT_EQ(c.counts, countsOf(list.counts)) << c.bytes;
  }
}

// A line past kLongestListLine bytes keeps the fields that end within them.
TEST(Nodelist, LongLinesKeepTheirWholeFields) {
  const std::string head = "Zone,2,E,L,S,-Unpublished-,300\nHost,5020,N,L,S,-Unpublished-,300\n";
  // These 30 bytes count towards the line's length, so flags of 994 bytes make a line of exactly
  // 1024.
  const std::string start = ",1,Long,L,S,-Unpublished-,300,";  // the flags from here
  // Pads the flags so that `start` and the flags together are lineLength bytes. lineLength must
  // not be below start.size(), or the unsigned subtraction wraps round.
  auto flagsOfLength = [&](size_t lineLength) { return std::string(lineLength - start.size(), 'F'); };
  struct Case {
    std::string line;
    std::string wantFlags;
    bool cut;
  };
  // `exact` fills a line to the limit and `over` passes it by one byte. The pair pins the
  // boundary: 1024 bytes are kept whole, while at 1025 the flags no longer end within the limit
  // and come out empty.
  const std::string exact = flagsOfLength(kLongestListLine);
  const std::string over = flagsOfLength(kLongestListLine + 1);
  const std::string huge = std::string(100000, 'H');
  // The case with a CR has 1025 bytes before its LF, but the CR belongs to the line end and is
  // taken off the length, leaving 1024, so the line does not count as cut.
  const Case cases[] = {
      {start + exact, exact, false},
      {start + exact + "\r", exact, false},
      // A field that ends at the last byte kept, then more.
      {start + exact + ",INA:long.example", exact, true},
      {start + exact + "," + huge, exact, true},
      // One that ends a byte beyond: the fields before it.
      {start + over, "", true},
      {start + over + ",IBN", "", true},
      {start + "IBN," + huge, "IBN", true},
      // No whole number within the bytes kept: malformed.
      {"," + huge + ",1", "", true},
  };
  for (const Case& c : cases) {
    // The large block hands the shorter lines over in one piece, straight from the input; blocks
    // of 5 gather them in the cutter's carried bytes. The 100000 byte lines span blocks either
    // way. Both paths must cut at the same byte.
    for (size_t block : {size_t{1} << 16, size_t{5}}) {
      const std::string bytes = head + c.line + "\n";
      Nodelist list;
      NodelistParser parser;
      startNodelist(parser, &list);
      for (size_t i = 0; i < bytes.size(); i += block)
        feedNodelist(parser, std::string_view(bytes).substr(i, block));
      finishNodelist(parser);
      const NodeEntry* entry = findNode(list, at(2, 5020, 1));
      const std::string what = c.line.substr(0, 40) + "... of " + std::to_string(c.line.size()) + " bytes";
      // Only the last case has an H as its second byte; the others have the node number 1 there.
      // Its line gives no entry, so there are no flags to compare, and it counts as malformed
      // rather than cut.
      if (c.line[1] == 'H') {
        EXPECT_EQ(nullptr, entry) << what;
        EXPECT_EQ(1u, list.counts.malformed) << what;
        continue;
      }
      ASSERT_NE(nullptr, entry) << what;
      EXPECT_EQ(c.wantFlags, entry->flags) << what;
      EXPECT_EQ(c.cut ? 1u : 0u, list.counts.cut) << what;
      EXPECT_EQ(0u, list.counts.malformed) << what;
    }
  }
}

TEST(Nodelist, MalformedLines) {
  // Each line after the zone and net, with the count of entries it leaves
  // to 2:5020/1 and after.
  struct Case {
    std::string lines;
    uint64_t malformed;
    std::string want;  // of 2:5020/1
  };
  // A number must be all digits and fit an int32_t: 2147483648 is one more than the largest.
  // Keywords are matched with their case, so "zone" is unknown, and such a line leaves the current
  // net as it was: the ",1" after it is still 2:5020/1. A bad Host or Zone line does take the net
  // away, so the lines below it count as malformed too: Host,50x0 and its two nodes make 3.
  const Case cases[] = {
      {"Point,1,P,L,S,-Unpublished-,300\n", 1, "unlisted"},
      {"zone,3,Z,L,S,-Unpublished-,300\n,1,A,L,S,P,300\n", 1, "listed 2:5020/1 r50 [A|L|S|P|300|]"},
      {",-1,A,L,S,P,300\n", 1, "unlisted"},
      {",+1,A,L,S,P,300\n", 1, "unlisted"},
      {", 1,A,L,S,P,300\n", 1, "unlisted"},
      {",1.0,A,L,S,P,300\n", 1, "unlisted"},
      {",,A,L,S,P,300\n", 1, "unlisted"},
      {",2147483648,A,L,S,P,300\n", 1, "unlisted"},
      {"Hub\n,1,A,L,S,P,300\n", 1, "listed 2:5020/1 r50 [A|L|S|P|300|]"},
      // Leading zeros are a whole number still.
      {",0001,A,L,S,P,300\n", 0, "listed 2:5020/1 r50 [A|L|S|P|300|]"},
      // A line of its keyword and number alone is an entry of blank fields.
      {",1\n", 0, "listed 2:5020/1 r50 [|||||]"},
      // Below a Host line that is malformed no node has a net, up to the
      // next good one: not 2:5020's nodes.
      {"Host,50x0,N,L,S,P,300\n,1,A,L,S,P,300\n,2,B,L,S,P,300\nHost,5021,N,L,S,P,300\n,1,C,L,S,P,300\n", 3,
       "unlisted"},
      // Nor below a bad Zone, up to the next Zone, whatever nets come.
      {"Zone,x\nHost,5020,N,L,S,P,300\n,1,A,L,S,P,300\nZone,3,Z,L,S,P,300\n", 3, "unlisted"},
  };
  for (const Case& c : cases) {
    Nodelist list;
    // The fixed lines before each case are all good, so the malformed count comes from the case
    // alone.
    parseNodelist("Zone,2,E,L,S,P,300\nRegion,50,R,L,S,P,300\nHost,5020,N,L,S,P,300\n" + c.lines, &list);
    EXPECT_EQ(c.malformed, list.counts.malformed) << c.lines;
    EXPECT_EQ(c.want, describe(findNode(list, at(2, 5020, 1)))) << c.lines;
  }
  // Checks that reading recovers after a bad Host and a bad Zone. The ",1" below Host,50x0 must
  // not fall back to the zone's own net, so 2:2/1 stays unlisted, while the nodes after Host,5021
  // and Zone,3 find their places again.
  Nodelist after;
  parseNodelist("Zone,2\nHost,50x0\n,1\nHost,5021\n,1,C\nZone,x\n,1\nZone,3\n,1,D\n", &after);
  EXPECT_EQ("listed 2:5021/1 [C|||||]", describe(findNode(after, at(2, 5021, 1))));
  EXPECT_EQ("listed 3:3/1 [D|||||]", describe(findNode(after, at(3, 3, 1))));
  EXPECT_EQ("unlisted", describe(findNode(after, at(2, 2, 1))));
}

TEST(Nodelist, FirstListThatHoldsAnAddressAnswers) {
  Nodelists lists;
  // The reference from emplace_back() is used up before the next list is added, which matters
  // because adding may move the lists already there.
  parseNodelist("Zone,2,Z\nHost,5020,H\n,1,First\n", &lists.lists.emplace_back());
  parseNodelist("Zone,2,Z2\nHost,5020,H2\n,1,Second\n,2,Only_Second\nZone,21,Other_Net\n",
                &lists.lists.emplace_back());
  EXPECT_EQ("listed 2:5020/1 [First|||||]", describe(findNode(lists, at(2, 5020, 1))));
  // The first list has the net but not node 2, so the search must go on to the second list; the
  // point 7 is passed over on the way.
  EXPECT_EQ("listed 2:5020/2 [Only Second|||||]", describe(findNode(lists, at(2, 5020, 2, 7))));
  EXPECT_EQ("zone 21:21/0 [Other Net|||||]", describe(findNode(lists, at(21, 21, 0))));
  EXPECT_EQ("unlisted", describe(findNode(lists, at(2, 5020, 3))));
  EXPECT_EQ("unlisted", describe(findNode(Nodelists(), at(2, 5020, 1))));
}

TEST(Nodelist, WarningSaysWhatWasPassedOver) {
  struct Case {
    uint64_t malformed, cut;
    const char* want;
  };
  // Covers the singular and plural of both parts, and the comma that appears just when both are
  // present.
  const Case cases[] = {
      {0, 0, ""},
      {1, 0, "1 malformed line passed over"},
      {2, 0, "2 malformed lines passed over"},
      {0, 1, "1 line longer than 1024 bytes cut"},
      {3, 2, "3 malformed lines passed over, 2 lines longer than 1024 bytes cut"},
  };
  for (const Case& c : cases) {
    ListCounts counts;
    counts.malformed = c.malformed;
    counts.cut = c.cut;
    EXPECT_EQ(c.want, listWarning(counts));
  }
}

TEST(EchoList, ReadsTagsAndTitles) {
  // Twelve lines, the last without a line end. The three that count as comments are the one with
  // ';', the empty one and the one of blanks and a tab. Blanks before a tag and between tag and
  // title are dropped, but those inside or at the end of a title stay, as RU.SYSOP shows.
  const std::string bytes = crlf(
      "; BACKBONE.NA, made up for mirstat's tests\n"
      "\n"
      "FIDOTEST          Tests of the links\n"
      "fidotest          Tests, in small letters\n"
      "RU.SYSOP\tSysops of R50:  their talk  \n"
      "  MOSCOW.LOCAL    Moscow's own\n"
      "   \t \n"
      "EMPTY.TITLE\n"
      "BLANK.TITLE    \n"
      "FIDOTEST          A second entry, passed over\n"
      "8BIT.\xC0\xC1  \xC2\xC3 title\n"
      "LAST.LINE Without its line end");
  // One list and one parser serve all three rounds on purpose: startEchoList must clear both, or
  // the second round would find each tag a duplicate and the counts would add up.
  EchoList list;
  EchoListParser parser;
  for (size_t block : {size_t{1} << 16, size_t{1}, size_t{3}}) {
    startEchoList(parser, &list);
    for (size_t i = 0; i < bytes.size(); i += block)
      feedEchoList(parser, std::string_view(bytes).substr(i, block));
    finishEchoList(parser);
    // Null means that no line names the tag, an empty string that its line has no title. The
    // misses check that tags match byte for byte: a shortened tag, one with a blank added and one
    // in other letter case are all unknown.
    const std::pair<std::string, const char*> cases[] = {
        {"FIDOTEST", "Tests of the links"},
        {"fidotest", "Tests, in small letters"},
        {"RU.SYSOP", "Sysops of R50:  their talk  "},
        {"MOSCOW.LOCAL", "Moscow's own"},
        {"EMPTY.TITLE", ""},
        {"BLANK.TITLE", ""},
        {"8BIT.\xC0\xC1", "\xC2\xC3 title"},
        {"LAST.LINE", "Without its line end"},
        {"FIDOTES", nullptr},
        {"FIDOTEST ", nullptr},
        {"Fidotest", nullptr},
        {"", nullptr},
        {";", nullptr},
    };
    for (const auto& [tag, want] : cases) {
      const std::string* title = findTitle(list, tag);
      if (want == nullptr) {
        EXPECT_EQ(nullptr, title) << tag;
      } else {
        ASSERT_NE(nullptr, title) << tag;
        EXPECT_EQ(want, *title) << tag;
      }
    }
    EXPECT_EQ("lines 12 entries 8 comments 3 malformed 0 duplicates 1 cut 0", countsOf(list.counts)) << block;
  }
  EchoLists lists;
  parseEchoList("A.AREA first\nB.AREA\n", &lists.lists.emplace_back());
  parseEchoList("A.AREA second\nC.AREA third\n", &lists.lists.emplace_back());
  EXPECT_EQ("first", *findTitle(lists, "A.AREA"));
  // B.AREA is named without a title, and the result must be a pointer to an empty string, not
  // null.
  EXPECT_EQ("", *findTitle(lists, "B.AREA"));
  EXPECT_EQ("third", *findTitle(lists, "C.AREA"));
  EXPECT_EQ(nullptr, findTitle(lists, "D.AREA"));
}

// Files: a fresh folder, removed with what it holds.
class ListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, as mkdtemp replaces the X's in place with the name it made.
    char name[] = "/tmp/mirstat-lists-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(name));
    folder_ = name;
  }
  void TearDown() override { EXPECT_EQ(0, std::system(("rm -rf '" + folder_ + "'").c_str())); }

  std::string write(const std::string& name, std::string_view bytes) {
    const std::string path = folder_ + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the path is returned to a reader.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Reads `bytes` as a nodelist from a named pipe that a child writes.
  bool readFromPipe(const std::string& bytes, Nodelist* list, Failure* failure) {
    const std::string fifo = folder_ + "/fifo";
    // mkfifo fails when the name exists, so each call unlinks the pipe at its end to let the next
    // one use the same name.
    EXPECT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // The writer needs a process of its own: opening a pipe for writing waits until someone opens
    // it for reading, so a single thread doing both in turn would hang. The child leaves by _exit,
    // so it does not run the test program's exit handlers or flush its copied output buffers.
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      const bool written =
          fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      ::_exit(written ? 0 : 1);
    }
    *failure = readNodelist(fifo, list);
    const bool read = failure->ok();
    // Starts as a failing value, so that a waitpid that did not fill it in is not taken for a
    // child that wrote all its bytes.
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(0, status);
    ::unlink(fifo.c_str());
    return read;
  }

  std::string folder_;
};

std::string gzipped(std::string_view data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(Z_OK, deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  // Room for the worst case, because the one deflate call below must finish the stream:
  // Z_STREAM_END is expected at once, with no loop to supply more output.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A zip archive of the members given, by name (a name ending in "/" a
// folder), deflated as the nodelists' zips are.
std::string zipped(const std::vector<std::pair<std::string, std::string>>& members) {
  struct archive* zip = archive_write_new();
  EXPECT_EQ(ARCHIVE_OK, archive_write_set_format_zip(zip));
  // 4 MiB, fixed for the whole run: libarchive writes straight into this memory, so the vector
  // must not be resized while the archive is open, and an archive that does not fit fails the
  // checks.
  std::vector<char> buffer(1 << 22);
  size_t used = 0;
  EXPECT_EQ(ARCHIVE_OK, archive_write_open_memory(zip, buffer.data(), buffer.size(), &used));
  for (const auto& [name, data] : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    const bool folder = !name.empty() && name.back() == '/';
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    EXPECT_EQ(ARCHIVE_OK, archive_write_header(zip, entry));
    if (!data.empty()) {
      EXPECT_EQ(static_cast<la_ssize_t>(data.size()), archive_write_data(zip, data.data(), data.size()));
    }
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, so `used` has its final value only after this.
  EXPECT_EQ(ARCHIVE_OK, archive_write_close(zip));
  archive_write_free(zip);
  return std::string(buffer.data(), used);
}

TEST_F(ListFiles, ReadsPlainGzipAndZip) {
  const std::string list = crlf(kNodelist);
  // A decoy for the zip's other members. It is a valid nodelist with another zone, so picking the
  // wrong member would read without a failure but miss the lookups.
  const std::string other = ";A Not the list\r\nZone,9,Wrong\r\n";
  // The zips test how a member is chosen: NODELIST.003 between two decoys, one of them
  // NODEDIFF.003, which shares just the first four letters; a lower-case name inside a folder; and
  // a single file whose name says nothing.
  const std::pair<std::string, std::string> copies[] = {
      {"NODELIST.003", list},
      {"NODELIST.003.gz", gzipped(list)},
      {"NODELIST.Z03", zipped({{"README.TXT", other}, {"NODELIST.003", list}, {"NODEDIFF.003", other}})},
      {"nodelist.z03", zipped({{"lists/", ""}, {"lists/nodelist.003", list}, {"lists/readme", other}})},
      {"ONE.ZIP", zipped({{"fidonet.lst", list}})},
  };
  for (const auto& [name, bytes] : copies) {
    Nodelist read;
    Failure failure;
    ASSERT_TRUE((failure = readNodelist(write(name, bytes), &read)).ok()) << name << ": " << failure.text;
    expectLookups(read, name);
    EXPECT_EQ(kNodelistCounts, countsOf(read.counts)) << name;
    // From a pipe, which cannot be read twice.
    Nodelist piped;
    // The pipe has the same name for each copy, so the format can be told only from the bytes, and
    // those looked at to tell it must still reach the parser.
    ASSERT_TRUE(readFromPipe(bytes, &piped, &failure)) << name << ": " << failure.text;
    expectLookups(piped, name + " from a pipe");
  }
  EchoList echoes;
  Failure failure;
  ASSERT_TRUE(
      (failure = readEchoList(write("ELIST.ZIP", zipped({{"elist.na", "AREA Title\r\n"}})), &echoes)).ok())
      << failure.text;
  EXPECT_EQ("Title", *findTitle(echoes, "AREA"));
  ASSERT_TRUE(
      (failure = readEchoList(write("BACKBONE.NA.gz", gzipped("AREA Gzipped title\n")), &echoes)).ok());
  EXPECT_EQ("Gzipped title", *findTitle(echoes, "AREA"));
}

TEST_F(ListFiles, FailuresSayWhy) {
  const std::string list = crlf(kNodelist);
  const std::string zip = zipped({{"NODELIST.003", list}});
  const std::string gzip = gzipped(list);
  struct Case {
    std::string name;
    std::string bytes;
    FailureKind kind;
    std::string text;
  };
  using Kind = FailureKind;
  // The s suffix keeps the zero bytes inside these literals; a plain literal would end at the
  // first one. The xz signature is split after \xFD because the 7 that follows is a hex digit. The
  // ARC case begins with a Ctrl-Z, which as list text would mean an empty list, so it has to be
  // recognised before any line is parsed.
  const Case cases[] = {
      {"NODELIST.A03", "\x1A\x08NODELIST.003\0\0\0junk"s, Kind::kCompressor,
       "an ARC archive: extract the list from it first"},
      {"NODELIST.J03", "\x60\xEA\x2B\x00junk"s, Kind::kCompressor,
       "an ARJ archive: extract the list from it first"},
      {"NODELIST.R03", "Rar!\x1A\x07\x00junk"s, Kind::kCompressor,
       "a RAR archive: extract the list from it first"},
      {"NODELIST.R5", "Rar!\x1A\x07\x01\x00junk"s, Kind::kCompressor,
       "a RAR archive: extract the list from it first"},
      {"NODELIST.7Z", "7z\xBC\xAF\x27\x1C\x00\x04junk"s, Kind::kCompressor,
       "a 7-Zip archive: extract the list from it first"},
      {"NODELIST.LZH", "\x20\x5A-lh5-junk"s, Kind::kCompressor,
       "an LHA archive: extract the list from it first"},
      {"NODELIST.xz",
       "\xFD"
       "7zXZ\0junk"s,
       Kind::kCompressor, "compressed with xz: decompress it first"},
      {"NODELIST.gz", gzip.substr(0, gzip.size() / 2), Kind::kData, "unexpected end of compressed data"},
      {"TWO.ZIP", zipped({{"a.txt", list}, {"b.txt", list}}), Kind::kData,
       "a zip archive of 2 files, none of them named NODELIST.*: extract the list from it first"},
      {"EMPTY.ZIP", zipped({{"folder/", ""}}), Kind::kData, "a zip archive that holds no file"},
  };
  for (const Case& c : cases) {
    Nodelist read;
    Failure failure;
    EXPECT_FALSE((failure = readNodelist(write(c.name, c.bytes), &read)).ok()) << c.name;
    EXPECT_EQ(c.kind, failure.kind) << c.name;
    EXPECT_EQ(c.text, failure.text) << c.name;
    // No entries may be left behind, even when the failure comes partway through the data, as with
    // the gzip cut in half.
    EXPECT_TRUE(read.entries.empty()) << c.name;
  }
  // A broken zip fails with libarchive's own words: cut within its
  // member, or with a byte of the member's data changed, which its CRC
  // catches.
  std::string changed = zip;
  // XOR with a nonzero value is sure to change the byte, whatever it was.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x55);
  // Half the archive ends within the member's data. 40 bytes end within its header: 30 fixed bytes
  // and the 12 of the name make 42.
  for (const std::string& broken : {zip.substr(0, zip.size() / 2), zip.substr(0, 40), changed}) {
    Nodelist read;
    Failure failure;
    EXPECT_FALSE((failure = readNodelist(write("BROKEN.ZIP", broken), &read)).ok()) << broken.size();
    EXPECT_EQ(Kind::kData, failure.kind) << failure.text;
    // rfind from position 0 asks whether the text starts with the prefix. What follows is
    // libarchive's wording and is left open.
    EXPECT_EQ(0u, failure.text.rfind("zip archive: ", 0)) << failure.text;
  }
  Nodelist read;
  Failure failure;
  EXPECT_FALSE((failure = readNodelist(folder_ + "/missing", &read)).ok());
  EXPECT_EQ(Kind::kSystem, failure.kind);
  EXPECT_EQ("No such file or directory", failure.text);
  // On Linux a folder can be opened for reading and the error comes with the first read, so this
  // differs from the missing file above.
  EXPECT_FALSE((failure = readNodelist(folder_, &read)).ok());
  EXPECT_EQ("Is a directory", failure.text);
  EchoList echoes;
  EXPECT_FALSE(
      (failure = readEchoList(write("TWO.ZIP", zipped({{"a.na", "A"}, {"b.na", "B"}})), &echoes)).ok());
  EXPECT_EQ("a zip archive of 2 files: extract the list from it first", failure.text);
  // An empty file, or one of a Ctrl-Z alone, is an empty list.
  for (const std::string& bytes : {""s, "\x1A"s, "\x1A\0"s}) {
    // A Ctrl-Z is also the first byte of the ARC case above, so these short inputs check that it
    // is not enough by itself to be taken for an archive.
    EXPECT_TRUE((failure = readNodelist(write("EMPTY", bytes), &read)).ok()) << failure.text;
    EXPECT_TRUE(read.entries.empty());
  }
}

}  // namespace
}  // namespace mirstat
