// End-to-end: mirstat-export and mirstat-check given --nodelist and
// --echolist, the lists written by the shell in the real format (CR LF,
// Ctrl-Z) and zipped by Python's zipfile; standard output, standard error
// and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

constexpr int kOk = 0, kWarning = 1, kFailed = 1, kUsage = 2, kUnknown = 3;

// A nodelist of one zone and net, one of its lines malformed and one of
// 1,100 bytes, and an echo list, in the folder of the run.
const std::string kWriteLists =
    "printf ';A Nodelist for tests\\r\\nZone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\\r\\n"
    "Host,5020,Moscow,Moscow,Net_Coordinator,-Unpublished-,300,CM\\r\\n"
    ",1,First_Station,Moscow,Ivan_Petrov,-Unpublished-,300,IBN,INA:one.example\\r\\n"
    "Bogus,2,Second,Moscow,X,-Unpublished-,300\\r\\n' >NODELIST.003 && "
    "printf ',3,Long,Moscow,Y,-Unpublished-,300,%s\\r\\n\\032' \"$(printf 'F%.0s' $(seq 1060))\" "
    ">>NODELIST.003 && "
    "printf '; areas\\r\\nRU.FIDO  Talk of the Fido\\r\\n' >BACKBONE.NA && ";

const std::string kWarned =
    ": NODELIST.003: warning: 1 malformed line passed over, 1 line longer than 1024 bytes cut\n";

TEST(Lists, ExportReadsThemBeforeTheLogs) {
  // What is written is as it was without them, and the warning is said.
  const std::string plain = shell("\"$EXPORT\" \"$FIX/silence.log\" >out 2>err").out;
  ASSERT_FALSE(plain.empty());
  expectOutcome(shell(kWriteLists +
                      "\"$EXPORT\" --nodelist=NODELIST.003 --echolist=BACKBONE.NA \"$FIX/silence.log\" >out "
                      "2>err"),
                0, plain, "mirstat-export" + kWarned);
  // Zipped, as NODELIST.Z03 is distributed, beside another file.
  expectOutcome(
      shell(kWriteLists +
            "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\", "
            "zipfile.ZIP_DEFLATED); z.writestr(\"README\", \"x\"); z.write(\"NODELIST.003\"); z.close()' "
            "NODELIST.Z03 && \"$EXPORT\" --nodelist=NODELIST.Z03 \"$FIX/silence.log\" >out 2>err"),
      0, plain, "mirstat-export: NODELIST.Z03" + kWarned.substr(std::string(": NODELIST.003").size()));
}

TEST(Lists, ExportStopsAtAListItCannotRead) {
  // Nothing is written, not even the output file.
  expectOutcome(
      shell(kWriteLists +
            "\"$EXPORT\" --echolist=BACKBONE.NA --nodelist=NODELIST.003 --nodelist=missing -o d.csv "
            "\"$FIX/silence.log\" >out 2>err; status=$?; ls >>out; exit $status"),
      kFailed, "BACKBONE.NA\nNODELIST.003\nerr\nout\n",
      "mirstat-export" + kWarned + "mirstat-export: missing: No such file or directory\n");
  expectOutcome(
      shell("printf '\\032\\010NODELIST.003\\0' >NODELIST.A03 && \"$EXPORT\" --nodelist=NODELIST.A03 "
            "\"$FIX/silence.log\" >out 2>err"),
      kFailed, "", "mirstat-export: NODELIST.A03: an ARC archive: extract the list from it first\n");
  expectOutcome(
      shell("printf 'Rar!\\032\\007\\0' >NODELIST.R03 && \"$EXPORT\" -f json --nodelist=NODELIST.R03 "
            "\"$FIX/silence.log\" >out 2>err"),
      kFailed, "", "mirstat-export: NODELIST.R03: a RAR archive: extract the list from it first\n");
  expectOutcome(shell("mkdir lists && \"$EXPORT\" -f text --echolist=lists \"$FIX/silence.log\" >out 2>err"),
                kFailed, "", "mirstat-export: lists: Is a directory\n");
  // The output is never one of the lists, which it would replace.
  expectOutcome(shell(kWriteLists +
                      "\"$EXPORT\" --nodelist=NODELIST.003 -o NODELIST.003 \"$FIX/silence.log\" >out 2>err; "
                      "status=$?; head -c 11 NODELIST.003 >>out; exit $status"),
                kUsage, ";A Nodelist", "mirstat-export: NODELIST.003: is also a --nodelist FILE\n");
}

TEST(Lists, CheckIsUnknownWithoutItsLists) {
  expectOutcome(shell("\"$CHECK\" --today=2026-12-25 --echolist=missing.na \"$FIX/silence.log\" >out 2>err"),
                kUnknown, "MIRSTAT UNKNOWN - missing.na: No such file or directory\n", "");
  expectOutcome(
      shell(kWriteLists + "\"$CHECK\" --today=2026-12-25 --nodelist=NODELIST.003 --nodelist=NODELIST.J03 "
                          "\"$FIX/silence.log\" >out 2>err"),
      kUnknown, "MIRSTAT UNKNOWN - NODELIST.J03: No such file or directory\n", "mirstat-check" + kWarned);
}

// fixtures/lists: NODELIST.358 (CR LF, Ctrl-Z; zones 1 and 2, regions,
// hosts, a hub, Pvt, Down and Hold, a malformed line, a line cut, a second
// entry of 2:5020/52, 8-bit and control bytes in a name), BACKBONE.NA, and
// lists.log, 2026-12-20 to 12-24, whose newest day has traffic from
// 2:5020/54 (Down), /55 (Hold), the unlisted 2:5020/77 and 3:633/1, and the
// area RU.NEW that the echo list does not name; 2:5020/56 fell silent.
const std::string kListsWarned =
    "mirstat-check: NODELIST.358: warning: 1 malformed line passed over, 1 line longer than 1024 bytes cut\n";
const std::string kListsChecked =
    "MIRSTAT WARNING - 1 of 11 nodes silent for 3 to 6 days: 2:5020/56 (Station \"Quoted\";Semi, 4 days, "
    "last "
    "2026-12-20); 2 of 10 nodes with traffic on 2026-12-24 not in the nodelist: 2:5020/77, 3:633/1; 1 of 10 "
    "nodes with traffic on 2026-12-24 listed as Down: 2:5020/54; 1 of 10 nodes with traffic on 2026-12-24 "
    "listed as Hold: 2:5020/55; 1 of 3 areas with traffic on 2026-12-24 not in the echo list: RU.NEW | "
    "'silent_nodes'=1;;;0;11 'tossed_msgs'=14;;;0 'sent_bytes'=2170B;;;0 'received_bytes'=780B;;;0 "
    "'unlisted_nodes'=2;;;0;10 'down_nodes'=1;;;0;10 'hold_nodes'=1;;;0;10 'unlisted_areas'=1;;;0;3\n"
    "WARNING: node 2:5020/56 (Station \"Quoted\";Semi, P\\xE4tr K\\x1B[1m) silent for 4 days, last traffic "
    "2026-12-20\n"
    "WARNING: node 2:5020/77 not in the nodelist, traffic on 2026-12-24\n"
    "WARNING: node 3:633/1 not in the nodelist, traffic on 2026-12-24\n"
    "WARNING: node 2:5020/54 (Gone Station, Old Sysop) listed as Down, traffic on 2026-12-24\n"
    "WARNING: node 2:5020/55 (Resting Station, Busy <Sysop>) listed as Hold, traffic on 2026-12-24\n"
    "WARNING: area RU.NEW not in the echo list, traffic on 2026-12-24\n";

Outcome checkLists(const std::string& setup, const std::string& arguments) {
  return shell("cp \"$FIX\"/lists/NODELIST.358 \"$FIX\"/lists/BACKBONE.NA \"$FIX\"/lists/lists.log . && " +
               setup + "\"$CHECK\" --today=2026-12-25 " + arguments + " >out 2>err");
}

TEST(Lists, CheckWarnsOfWhatTheListsDoNotKnow) {
  expectOutcome(checkLists("", "--nodelist=NODELIST.358 --echolist=BACKBONE.NA lists.log"), kWarning,
                kListsChecked, kListsWarned);
  // The same from a history, and from a gzip copy of the nodelist.
  expectOutcome(checkLists("\"$EXPORT\" --db=h.db -o /dev/null lists.log && gzip NODELIST.358 && ",
                           "--nodelist=NODELIST.358.gz --echolist=BACKBONE.NA --db=h.db"),
                kWarning, kListsChecked,
                "mirstat-check: NODELIST.358.gz" +
                    kListsWarned.substr(std::string("mirstat-check: NODELIST.358").size()));
  // The first list that holds an address answers for it; what is ignored
  // is not judged; an echo list alone adds its one count.
  expectOutcome(
      checkLists("printf 'Zone,2,Z,Z,Z,-Unpublished-,300\\r\\nHost,5020,N,N,N,-Unpublished-,300\\r\\n"
                 ",54,Back_Again,Moscow,Old_Sysop,-Unpublished-,300\\r\\n,55,Awake,Moscow,X,-,300\\r\\n"
                 ",77,New_One,Moscow,Y,-,300\\r\\n' >NODELIST.A && ",
                 "--nodelist=NODELIST.A --nodelist=NODELIST.358 --ignore='2:5020/5[56]' --ignore='3:*' "
                 "lists.log"),
      kOk,
      "MIRSTAT OK - none of 8 nodes silent for 3 days or more, newest day 2026-12-24 | "
      "'silent_nodes'=0;;;0;8 'tossed_msgs'=14;;;0 'sent_bytes'=2170B;;;0 'received_bytes'=780B;;;0 "
      "'unlisted_nodes'=0;;;0;8 'down_nodes'=0;;;0;8 'hold_nodes'=0;;;0;8\n",
      kListsWarned);
  expectOutcome(
      checkLists("", "--echolist=BACKBONE.NA --areas-only -w 6 lists.log"), kWarning,
      "MIRSTAT WARNING - 1 of 3 areas with traffic on 2026-12-24 not in the echo list: RU.NEW | "
      "'silent_areas'=0;;;0;3 'tossed_msgs'=14;;;0 'sent_bytes'=2170B;;;0 'received_bytes'=780B;;;0 "
      "'unlisted_areas'=1;;;0;3\n"
      "WARNING: area RU.NEW not in the echo list, traffic on 2026-12-24\n",
      "");
}

}  // namespace
