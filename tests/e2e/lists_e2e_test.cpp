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
                0,
                "area,size,msgs,title\n"
                "RU.FIDO,22000,110,Talk of the Fido\n"
                "RU.SILENT,600,6,\n",
                "mirstat-export" + kWarned);
  // Only the echo table gains a column from an echo list, the node table
  // from a nodelist.
  // Zipped, as NODELIST.Z03 is distributed, beside another file.
  expectOutcome(
      shell(kWriteLists +
            "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\", "
            "zipfile.ZIP_DEFLATED); z.writestr(\"README\", \"x\"); z.write(\"NODELIST.003\"); z.close()' "
            "NODELIST.Z03 && \"$EXPORT\" --nodelist=NODELIST.Z03 \"$FIX/silence.log\" >out 2>err"),
      0, plain, "mirstat-export: NODELIST.Z03" + kWarned.substr(std::string(": NODELIST.003").size()));
}

// fixtures/lists (see below) through every format but the page, which
// html_page.py parses.
Outcome exportLists(const std::string& setup, const std::string& arguments) {
  return shell("cp \"$FIX\"/lists/NODELIST.358 \"$FIX\"/lists/BACKBONE.NA \"$FIX\"/lists/lists.log . && " +
               setup + "\"$EXPORT\" " + arguments + " >out 2>err");
}

const std::string kExportWarned =
    "mirstat-export: NODELIST.358: warning: 1 malformed line passed over, 1 line longer than 1024 bytes "
    "cut\n";

TEST(Lists, ExportShowsWhatTheListsSay) {
  // JSON: the node's fields (a point's from its boss node, "point": true;
  // null where unlisted) and the area's title.
  expectOutcome(
      exportLists("", "-f json --nodelist=NODELIST.358 --echolist=BACKBONE.NA lists.log"), 0,
      "{\"echoes\":[{\"area\":\"FIDONEWS\",\"size\":25000,\"msgs\":5,\"title\":\"The FidoNews <weekly>, "
      "\\\"edition\\\"; new\"},{\"area\":\"RU.FIDO\",\"size\":10000,\"msgs\":50,\"title\":\"Talk of the "
      "Fido\"},{\"area\":\"RU.NEW\",\"size\":300,\"msgs\":3,\"title\":null}],\"nodes\":[{\"address\":\"1:103/"
      "705\",\"sent\":1500,\"received\":0,\"name\":\"West Coast BBS\",\"sysop\":\"John "
      "Smith\",\"location\":\"Los "
      "Angeles\",\"status\":\"listed\"},{\"address\":\"2:463/"
      "68\",\"sent\":3000,\"received\":0,\"name\":\"Kiev Station\",\"sysop\":\"Taras "
      "Shevchenko\",\"location\":\"Kiev\",\"status\":\"listed\"},{\"address\":\"2:5020/"
      "52\",\"sent\":5000,\"received\":0,\"name\":\"Some Station\",\"sysop\":\"Ivan "
      "Petrov\",\"location\":\"Moscow\",\"status\":\"listed\"},{\"address\":\"2:5020/"
      "52.3\",\"sent\":0,\"received\":2000,\"name\":\"Some Station\",\"sysop\":\"Ivan "
      "Petrov\",\"location\":\"Moscow\",\"status\":\"listed\",\"point\":true},{\"address\":\"2:5020/"
      "53\",\"sent\":70,\"received\":0,\"name\":\"Private One\",\"sysop\":\"Anna "
      "Ivanova\",\"location\":\"Moscow\",\"status\":\"pvt\"},{\"address\":\"2:5020/"
      "54\",\"sent\":0,\"received\":80,\"name\":\"Gone Station\",\"sysop\":\"Old "
      "Sysop\",\"location\":\"Moscow\",\"status\":\"down\"},{\"address\":\"2:5020/"
      "55\",\"sent\":90,\"received\":0,\"name\":\"Resting Station\",\"sysop\":\"Busy "
      "<Sysop>\",\"location\":\"Moscow\",\"status\":\"hold\"},{\"address\":\"2:5020/"
      "56\",\"sent\":50,\"received\":0,\"name\":\"Station \\\"Quoted\\\";Semi\",\"sysop\":\"P\\u00e4tr "
      "K\\u001b[1m\",\"location\":\"Moscow\",\"status\":\"listed\"},{\"address\":\"2:5020/"
      "77\",\"sent\":0,\"received\":100,\"name\":null,\"sysop\":null,\"location\":null,\"status\":"
      "\"unlisted\"},{\"address\":\"2:5030/1\",\"sent\":0,\"received\":1000,\"name\":\"Piter "
      "One\",\"sysop\":\"Sergey Orlov\",\"location\":\"St. "
      "Petersburg\",\"status\":\"listed\"},{\"address\":\"3:633/"
      "1\",\"sent\":110,\"received\":0,\"name\":null,\"sysop\":null,\"location\":null,\"status\":"
      "\"unlisted\"}],\"totals\":{\"echoes\":{\"size\":35300,\"msgs\":58},\"nodes\":{\"sent\":9820,"
      "\"received\":3180}},\"logs\":[\"lists.log\"],\"lines\":42,\"recorded\":42}\n",
      kExportWarned);
  // CSV: the columns after today's; a text with ";" or a control byte is
  // quoted. The same from a gzip and a zip copy.
  const std::string nodes =
      "address,sent,received,name,sysop,location,status\n"
      "1:103/705,1500,0,West Coast BBS,John Smith,Los Angeles,listed\n"
      "2:463/68,3000,0,Kiev Station,Taras Shevchenko,Kiev,listed\n"
      "2:5020/52,5000,0,Some Station,Ivan Petrov,Moscow,listed\n"
      "2:5020/52.3,0,2000,Some Station,Ivan Petrov,Moscow,listed\n"
      "2:5020/53,70,0,Private One,Anna Ivanova,Moscow,pvt\n"
      "2:5020/54,0,80,Gone Station,Old Sysop,Moscow,down\n"
      "2:5020/55,90,0,Resting Station,Busy <Sysop>,Moscow,hold\n"
      "2:5020/56,50,0,\"Station \"\"Quoted\"\";Semi\",\"P\xE4"
      "tr K\x1B"
      "[1m\",Moscow,listed\n"
      "2:5020/77,0,100,,,,unlisted\n"
      "2:5030/1,0,1000,Piter One,Sergey Orlov,St. Petersburg,listed\n"
      "3:633/1,110,0,,,,unlisted\n";
  expectOutcome(exportLists("", "-t nodes --nodelist=NODELIST.358 lists.log"), 0, nodes, kExportWarned);
  expectOutcome(exportLists("gzip -c NODELIST.358 >NODELIST.358.gz && ",
                            "-t nodes --nodelist=NODELIST.358.gz --echolist=BACKBONE.NA lists.log"),
                0, nodes,
                "mirstat-export: NODELIST.358.gz" +
                    kExportWarned.substr(std::string("mirstat-export: NODELIST.358").size()));
  expectOutcome(
      exportLists("python3 -c 'import zipfile; z = zipfile.ZipFile(\"NODELIST.Z58\", \"w\", "
                  "zipfile.ZIP_DEFLATED); z.write(\"NODELIST.358\", \"nodelist.358\"); z.close()' && ",
                  "-t nodes --nodelist=NODELIST.Z58 lists.log"),
      0, nodes,
      "mirstat-export: NODELIST.Z58" +
          kExportWarned.substr(std::string("mirstat-export: NODELIST.358").size()));
  expectOutcome(exportLists("", "--echolist=BACKBONE.NA lists.log"), 0,
                "area,size,msgs,title\n"
                "FIDONEWS,25000,5,\"The FidoNews <weekly>, \"\"edition\"\"; new\"\n"
                "RU.FIDO,10000,50,Talk of the Fido\n"
                "RU.NEW,300,3,\n",
                "");
}

// The text from its top tables on: names and titles beside the keys, cut
// to the width; the networks (regions with a nodelist); what the lists
// reveal of the newest day.
TEST(Lists, TextShowsWhatTheListsSay) {
  expectOutcome(
      shell("cd \"$FIX\"/lists && \"$EXPORT\" -f text --top=3 --nodelist=NODELIST.358 "
            "--echolist=BACKBONE.NA lists.log >\"$OLDPWD/all\" 2>\"$OLDPWD/err\" && cd \"$OLDPWD\" && "
            "sed -n '/^Top areas/,$p' all >out"),
      0,
      "Top areas\n"
      "---------\n"
      "Rank      Size   Share  Msgs  Area      Title\n"
      "   1  24.4 KiB   70.8%     5  FIDONEWS  The FidoNews <weekly>, \"edition\"; new\n"
      "   2   9.8 KiB   28.3%    50  RU.FIDO   Talk of the Fido\n"
      "   3     300 B    0.8%     3  RU.NEW\n"
      "      34.5 KiB  100.0%    58  total\n"
      "\n"
      "Top nodes\n"
      "---------\n"
      "Rank     Bytes   Share     Sent  Received  Node         Name\n"
      "   1   4.9 KiB   38.5%  4.9 KiB       0 B  2:5020/52    Some Station, Ivan ...\n"
      "   2   2.9 KiB   23.1%  2.9 KiB       0 B  2:463/68     Kiev Station, Taras...\n"
      "   3   2.0 KiB   15.4%      0 B   2.0 KiB  2:5020/52.3  Some Station, Ivan ...\n"
      "       2.9 KiB   23.1%  1.8 KiB   1.2 KiB  others (8)\n"
      "      12.7 KiB  100.0%  9.6 KiB   3.1 KiB  total\n"
      "\n"
      "Traffic by network\n"
      "------------------\n"
      "Zone  Nodes     Bytes  Share     Sent  Received\n"
      "1         1   1.5 KiB  11.5%  1.5 KiB       0 B\n"
      "2         9  11.1 KiB  87.6%  8.0 KiB   3.1 KiB\n"
      "3         1     110 B   0.8%    110 B       0 B\n"
      "\n"
      "Rank  Net         Nodes    Bytes  Share     Sent  Received\n"
      "   1  2:5020          7  7.2 KiB  56.8%  5.1 KiB   2.1 KiB\n"
      "   2  2:463           1  2.9 KiB  23.1%  2.9 KiB       0 B\n"
      "   3  1:103           1  1.5 KiB  11.5%  1.5 KiB       0 B\n"
      "      others (2)      2  1.1 KiB   8.5%    110 B    1000 B\n"
      "\n"
      "Region    Nodes    Bytes  Share     Sent  Received\n"
      "1:10          1  1.5 KiB  11.5%  1.5 KiB       0 B\n"
      "2:46          1  2.9 KiB  23.1%  2.9 KiB       0 B\n"
      "2:50          7  8.1 KiB  63.8%  5.1 KiB   3.0 KiB\n"
      "unlisted      2    210 B   1.6%    110 B     100 B\n"
      "\n"
      "What the lists reveal of 2026-12-24\n"
      "-----------------------------------\n"
      "Finding               Key        Name\n"
      "not in the nodelist   2:5020/77\n"
      "not in the nodelist   3:633/1\n"
      "listed as Down        2:5020/54  Gone Station, Old Sysop\n"
      "listed as Hold        2:5020/55  Resting Station, Busy <Sysop>\n"
      "not in the echo list  RU.NEW\n",
      kExportWarned);
}

// A short list: 20 keys of a finding at most, then how many more; a day
// without findings, or a report without dates, says so.
TEST(Lists, TextRevealsTwentyOfEach) {
  std::string more;
  for (int i = 1; i <= 20; ++i) more += "not in the nodelist  2:5020/" + std::to_string(i) + "\n";
  expectOutcome(
      shell("printf 'Zone,2,Z,Z,Z,-Unpublished-,300\\r\\n' >NODELIST.001 && "
            "for n in $(seq 1 23); do echo \"2026-12-24 10:00:00 [01] Sent to 2:5020/$n - 1 bytes\"; done "
            ">t.log && \"$EXPORT\" -f text --nodelist=NODELIST.001 t.log >all 2>err && "
            "sed -n '/^What the lists/,$p' all >out"),
      0,
      "What the lists reveal of 2026-12-24\n"
      "-----------------------------------\n"
      "Finding              Key\n" +
          more + "                     and 3 more\n",
      "");
  expectOutcome(
      shell("(printf 'Zone,2,Z,Z,Z,-Unpublished-,300\\r\\nHost,5020,N,N,N,-,300\\r\\n,1,A,B,C,-,300\\r\\n' "
            ">NODELIST.001 && printf '2026-12-24 10:00:00 [01] Sent to 2:5020/1 - 1 bytes\\n"
            "[01] Sent to 2:5020/9 - 1 bytes\\n' >t.log && "
            "\"$EXPORT\" -f text --nodelist=NODELIST.001 t.log >one 2>err && "
            "\"$EXPORT\" -f text --nodelist=NODELIST.001 --date-format=%d.%m.%Y t.log >two 2>>err && "
            "sed -n '/^What the lists/,$p' one && sed -n '/^What the lists/,$p' two) >out"),
      0,
      "What the lists reveal of 2026-12-24\n"
      "-----------------------------------\n"
      "none: every key with traffic is listed\n"
      "What the lists reveal\n"
      "---------------------\n"
      "none: no dated traffic\n",
      "");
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
