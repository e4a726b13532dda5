// End-to-end: mirstat-export --format=text, the morning report, on
// fixtures made for it, compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

Outcome exportRun(const std::string& arguments) {
  return shell("cd \"$FIX\" && \"$EXPORT\" " + arguments + " >\"$OLDPWD/out\" 2>\"$OLDPWD/err\"");
}

// A week with an empty day and an undated line, in which R50.SYSOP and
// 2:5020/999 fall silent on its last day and 1:103/705 three days before.
TEST(TextReport, Week) {
  expectOutcome(exportRun("-f text text-week.log"), 0,
                "2026-12-21..2026-12-27: 1'196 msgs (1.8 MiB) tossed, 2.7 MiB sent, 1.3 MiB received, 4 "
                "areas, 3 nodes, 2 quiet\n"
                "Log read (77 lines, 71 with traffic):\n"
                "  text-week.log\n"
                "\n"
                "By day\n"
                "------\n"
                "Day         Msgs       Size       Sent   Received\n"
                "2026-12-21   265  451.0 KiB  556.0 KiB  144.9 KiB  #############\n"
                "2026-12-22   230  340.8 KiB  729.4 KiB  381.7 KiB  ####################\n"
                "2026-12-23   202  386.8 KiB  622.5 KiB  311.9 KiB  #################\n"
                "2026-12-24   185  236.9 KiB  328.1 KiB   54.3 KiB  #######\n"
                "2026-12-25     0        0 B        0 B        0 B\n"
                "2026-12-26   236  301.0 KiB  223.0 KiB  326.3 KiB  ##########\n"
                "2026-12-27    76   87.9 KiB  312.5 KiB   66.8 KiB  #######\n"
                "est.         228  263.5 KiB  936.9 KiB  200.2 KiB  ####################\n"
                "undated        2    1.5 KiB        0 B        0 B\n"
                "\n"
                "Hours of the day\n"
                "----------------\n"
                "Hour   Msgs     Size     Sent  Received\n"
                "00        0      0 B      0 B       0 B\n"
                "01        0      0 B      0 B       0 B\n"
                "02        0      0 B      0 B       0 B\n"
                "03        0      0 B      0 B       0 B\n"
                "04        0      0 B      0 B       0 B\n"
                "05        0      0 B      0 B       0 B\n"
                "06        0      0 B      0 B       0 B\n"
                "07        0      0 B      0 B       0 B\n"
                "08    1'194  1.8 MiB  2.7 MiB   1.3 MiB  ####################\n"
                "09        0      0 B      0 B       0 B\n"
                "10        0      0 B      0 B       0 B\n"
                "11        0      0 B      0 B       0 B\n"
                "12        0      0 B      0 B       0 B\n"
                "13        0      0 B      0 B       0 B\n"
                "14        0      0 B      0 B       0 B\n"
                "15        0      0 B      0 B       0 B\n"
                "16        0      0 B      0 B       0 B\n"
                "17        0      0 B      0 B       0 B\n"
                "18        0      0 B      0 B       0 B\n"
                "19        0      0 B      0 B       0 B\n"
                "20        0      0 B      0 B       0 B\n"
                "21        0      0 B      0 B       0 B\n"
                "22        0      0 B      0 B       0 B\n"
                "23        0      0 B      0 B       0 B\n"
                "\n"
                "What changed: 2026-12-27 against 2026-12-26\n"
                "-------------------------------------------\n"
                "Bytes: the size of the echo mail per area, sent plus received per node.\n"
                "\n"
                "   Before      Last     Change  Per cent  Area\n"
                "155.4 KiB  59.1 KiB  -96.3 KiB    -62.0%  FIDO.SYSOP\n"
                " 78.6 KiB   2.3 KiB  -76.3 KiB    -97.1%  RU.FIDO\n"
                "        -  26.5 KiB  +26.5 KiB       new  XSU.NEWS\n"
                "Areas silent in 2026-12-27:\n"
                "Last day      Before  Area\n"
                "2026-12-26  67.0 KiB  R50.SYSOP\n"
                "\n"
                "   Before       Last      Change  Per cent  Node\n"
                "227.3 KiB  379.2 KiB  +151.9 KiB    +66.8%  2:5020/1234\n"
                "Nodes silent in 2026-12-27:\n"
                "Last day       Before  Node\n"
                "2026-12-26  322.0 KiB  2:5020/999\n"
                "\n"
                "Top areas\n"
                "---------\n"
                "Rank       Size   Share   Msgs  Area\n"
                "   1  752.8 KiB   41.7%    404  FIDO.SYSOP\n"
                "   2  578.6 KiB   32.0%    398  R50.SYSOP\n"
                "   3  448.0 KiB   24.8%    353  RU.FIDO\n"
                "   4   26.5 KiB    1.5%     41  XSU.NEWS\n"
                "        1.8 MiB  100.0%  1'196  total\n"
                "\n"
                "Top nodes\n"
                "---------\n"
                "Rank      Bytes   Share       Sent   Received  Node\n"
                "   1    1.7 MiB   41.9%    1.1 MiB  572.1 KiB  2:5020/1234\n"
                "   2    1.4 MiB   35.5%    1.1 MiB  278.6 KiB  2:5020/999\n"
                "   3  917.3 KiB   22.6%  482.1 KiB  435.2 KiB  1:103/705\n"
                "        4.0 MiB  100.0%    2.7 MiB    1.3 MiB  total\n"
                "\n"
                "Traffic by network\n"
                "------------------\n"
                "Zone  Nodes      Bytes  Share       Sent   Received\n"
                "1         1  917.3 KiB  22.6%  482.1 KiB  435.2 KiB\n"
                "2         2    3.1 MiB  77.4%    2.2 MiB  850.8 KiB\n"
                "\n"
                "Rank  Net     Nodes      Bytes  Share       Sent   Received\n"
                "   1  2:5020      2    3.1 MiB  77.4%    2.2 MiB  850.8 KiB\n"
                "   2  1:103       1  917.3 KiB  22.6%  482.1 KiB  435.2 KiB\n",
                "");
}

// The last week ends on its Wednesday: its days against the same days of
// the week before, in which 2:5020/52 had traffic and FIDO.SYSOP (on the
// 18th) is left out.
TEST(TextReport, IncompleteWeek) {
  expectOutcome(exportRun("--format=text --by=week text-weeks.log"), 0,
                "2026-12-14..2026-12-23: 186 msgs (181.3 KiB) tossed, 48.0 KiB sent, 0 B received, 2 areas, "
                "2 nodes, 1 quiet\n"
                "Log read (22 lines, 22 with traffic):\n"
                "  text-weeks.log\n"
                "\n"
                "By week\n"
                "-------\n"
                "Week      Msgs       Size      Sent  Received\n"
                "2026-W51   120  116.9 KiB  33.3 KiB       0 B  ####################\n"
                "2026-W52    66   64.5 KiB  14.7 KiB       0 B  #########\n"
                "est.       195  190.0 KiB  43.4 KiB       0 B  ####################\n"
                "\n"
                "Hours of the day\n"
                "----------------\n"
                "Hour  Msgs       Size      Sent  Received\n"
                "00       0        0 B       0 B       0 B\n"
                "01       0        0 B       0 B       0 B\n"
                "02       0        0 B       0 B       0 B\n"
                "03       0        0 B       0 B       0 B\n"
                "04       0        0 B       0 B       0 B\n"
                "05       0        0 B       0 B       0 B\n"
                "06       0        0 B       0 B       0 B\n"
                "07       0        0 B       0 B       0 B\n"
                "08       0        0 B       0 B       0 B\n"
                "09     186  181.3 KiB  48.0 KiB       0 B  ####################\n"
                "10       0        0 B       0 B       0 B\n"
                "11       0        0 B       0 B       0 B\n"
                "12       0        0 B       0 B       0 B\n"
                "13       0        0 B       0 B       0 B\n"
                "14       0        0 B       0 B       0 B\n"
                "15       0        0 B       0 B       0 B\n"
                "16       0        0 B       0 B       0 B\n"
                "17       0        0 B       0 B       0 B\n"
                "18       0        0 B       0 B       0 B\n"
                "19       0        0 B       0 B       0 B\n"
                "20       0        0 B       0 B       0 B\n"
                "21       0        0 B       0 B       0 B\n"
                "22       0        0 B       0 B       0 B\n"
                "23       0        0 B       0 B       0 B\n"
                "\n"
                "What changed: 2026-W52 so far against the same days of 2026-W51\n"
                "---------------------------------------------------------------\n"
                "Days 2026-12-21..2026-12-23 against 2026-12-14..2026-12-16.\n"
                "Bytes: the size of the echo mail per area, sent plus received per node.\n"
                "\n"
                "  Before      Last     Change  Per cent  Area\n"
                "43.9 KiB  64.5 KiB  +20.5 KiB    +46.7%  RU.FIDO\n"
                "\n"
                " Before      Last    Change  Per cent  Node\n"
                "9.8 KiB  14.7 KiB  +4.9 KiB    +50.2%  2:5020/1234\n"
                "Nodes silent in 2026-W52:\n"
                "Last day     Before  Node\n"
                "2026-12-16  3.9 KiB  2:5020/52\n"
                "\n"
                "Top areas\n"
                "---------\n"
                "Rank       Size   Share  Msgs  Area\n"
                "   1  180.7 KiB   99.6%   185  RU.FIDO\n"
                "   2      700 B    0.4%     1  FIDO.SYSOP\n"
                "      181.3 KiB  100.0%   186  total\n"
                "\n"
                "Top nodes\n"
                "---------\n"
                "Rank     Bytes   Share      Sent  Received  Node\n"
                "   1  44.1 KiB   91.9%  44.1 KiB       0 B  2:5020/1234\n"
                "   2   3.9 KiB    8.1%   3.9 KiB       0 B  2:5020/52\n"
                "      48.0 KiB  100.0%  48.0 KiB       0 B  total\n"
                "\n"
                "Traffic by network\n"
                "------------------\n"
                "Zone  Nodes     Bytes   Share      Sent  Received\n"
                "2         2  48.0 KiB  100.0%  48.0 KiB       0 B\n"
                "\n"
                "Rank  Net     Nodes     Bytes   Share      Sent  Received\n"
                "   1  2:5020      2  48.0 KiB  100.0%  48.0 KiB       0 B\n",
                "");
}

// Names with control bytes and backslashes, one past 200 bytes as escaped,
// and the empty address; --top=2 sums the rest.
TEST(TextReport, Names) {
  expectOutcome(
      exportRun("-f text --top=3 text-names.log"), 0,
      "2026-12-27..2026-12-28: 7 msgs (2.3 KiB) tossed, 12 B sent, 0 B received, 4 areas, 2 nodes, 3 quiet\n"
      "Log read (6 lines, 6 with traffic):\n"
      "  text-names.log\n"
      "\n"
      "By day\n"
      "------\n"
      "Day         Msgs     Size  Sent  Received\n"
      "2026-12-27     5    330 B   0 B       0 B\n"
      "2026-12-28     2  2.0 KiB  12 B       0 B  ####################\n"
      "est.           6  6.0 KiB  36 B       0 B  ####################\n"
      "\n"
      "Hours of the day\n"
      "----------------\n"
      "Hour  Msgs     Size  Sent  Received\n"
      "00       0      0 B   0 B       0 B\n"
      "01       0      0 B   0 B       0 B\n"
      "02       0      0 B   0 B       0 B\n"
      "03       0      0 B   0 B       0 B\n"
      "04       0      0 B   0 B       0 B\n"
      "05       0      0 B   0 B       0 B\n"
      "06       0      0 B   0 B       0 B\n"
      "07       0      0 B   0 B       0 B\n"
      "08       7  2.3 KiB  12 B       0 B  ####################\n"
      "09       0      0 B   0 B       0 B\n"
      "10       0      0 B   0 B       0 B\n"
      "11       0      0 B   0 B       0 B\n"
      "12       0      0 B   0 B       0 B\n"
      "13       0      0 B   0 B       0 B\n"
      "14       0      0 B   0 B       0 B\n"
      "15       0      0 B   0 B       0 B\n"
      "16       0      0 B   0 B       0 B\n"
      "17       0      0 B   0 B       0 B\n"
      "18       0      0 B   0 B       0 B\n"
      "19       0      0 B   0 B       0 B\n"
      "20       0      0 B   0 B       0 B\n"
      "21       0      0 B   0 B       0 B\n"
      "22       0      0 B   0 B       0 B\n"
      "23       0      0 B   0 B       0 B\n"
      "\n"
      "What changed: 2026-12-28 against 2026-12-27\n"
      "-------------------------------------------\n"
      "Bytes: the size of the echo mail per area, sent plus received per node.\n"
      "\n"
      "Before     Last    Change  Per cent  Area\n"
      "     -  2.0 KiB  +2.0 KiB       new  "
      "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
      "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x0"
      "1...\n"
      "Areas silent in 2026-12-28:\n"
      "Last day    Before  Area\n"
      "2026-12-27   300 B  BELL\\x07AREA\\\\X\n"
      "2026-12-27    20 B  BACK\\\\SLASH\\\\X41\n"
      "2026-12-27    10 B  \\x1B[2J\\x1B[HWIPE\n"
      "\n"
      "Before  Last  Change  Per cent  Node\n"
      "     -   7 B    +7 B       new  (no address)\n"
      "     -   5 B    +5 B       new  2:5020/1\\x011\n"
      "\n"
      "Top areas\n"
      "---------\n"
      "Rank     Size   Share  Msgs  Area\n"
      "   1  2.0 KiB   86.1%     2  "
      "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
      "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x0"
      "1...\n"
      "   2    300 B   12.6%     3  BELL\\x07AREA\\\\X\n"
      "   3     20 B    0.8%     1  BACK\\\\SLASH\\\\X41\n"
      "         10 B    0.4%     1  others (1)\n"
      "      2.3 KiB  100.0%     7  total\n"
      "\n"
      "Top nodes\n"
      "---------\n"
      "Rank  Bytes   Share  Sent  Received  Node\n"
      "   1    7 B   58.3%   7 B       0 B  (no address)\n"
      "   2    5 B   41.7%   5 B       0 B  2:5020/1\\x011\n"
      "       12 B  100.0%  12 B       0 B  total\n"
      "\n"
      "Traffic by network\n"
      "------------------\n"
      "Zone  Nodes  Bytes  Share  Sent  Received\n"
      "0         1    7 B  58.3%   7 B       0 B\n"
      "2         1    5 B  41.7%   5 B       0 B\n"
      "\n"
      "Rank  Net     Nodes  Bytes  Share  Sent  Received\n"
      "   1  0:0         1    7 B  58.3%   7 B       0 B\n"
      "   2  2:5020      1    5 B  41.7%   5 B       0 B\n",
      "");
}

// Sections with nothing to show say so; undated traffic has its own row.
TEST(TextReport, NothingToShow) {
  const std::string empty =
      "no dates: 0 msgs (0 B) tossed, 0 B sent, 0 B received, 0 areas, 0 nodes\n"
      "Log read (0 lines, 0 with traffic):\n"
      "  empty\n"
      "\n"
      "By day\n"
      "------\n"
      "none\n"
      "\n"
      "Hours of the day\n"
      "----------------\n"
      "none\n"
      "\n"
      "What changed\n"
      "------------\n"
      "none: no dated periods\n"
      "\n"
      "Top areas\n"
      "---------\n"
      "none\n"
      "\n"
      "Top nodes\n"
      "---------\n"
      "none\n"
      "\n"
      "Traffic by network\n"
      "------------------\n"
      "none\n";
  expectOutcome(shell(": >empty && \"$EXPORT\" -f text empty >out 2>err"), 0, empty, "");
  const std::string undated =
      "no dates: 2 msgs (1.0 KiB) tossed, 0 B sent, 0 B received, 1 area, 0 nodes\n"
      "Log read (1 line, 1 with traffic):\n"
      "  u\n"
      "\n"
      "By day\n"
      "------\n"
      "Day      Msgs     Size  Sent  Received\n"
      "undated     2  1.0 KiB   0 B       0 B\n"
      "\n"
      "Hours of the day\n"
      "----------------\n"
      "none\n"
      "\n"
      "What changed\n"
      "------------\n"
      "none: no dated periods\n"
      "\n"
      "Top areas\n"
      "---------\n"
      "Rank     Size   Share  Msgs  Area\n"
      "   1  1.0 KiB  100.0%     2  RU.FIDO\n"
      "      1.0 KiB  100.0%     2  total\n"
      "\n"
      "Top nodes\n"
      "---------\n"
      "none\n"
      "\n"
      "Traffic by network\n"
      "------------------\n"
      "none\n";
  expectOutcome(shell("printf 'no date at all here RU.FIDO: toss - 2 msgs (1024 bytes)\\n' >u && "
                      "\"$EXPORT\" -f text u >out 2>err"),
                0, undated, "");
}

// The hours of the day are no periods one after another: 23 against 22
// o'clock of every day together is no change, in the text or on the page;
// and being the periods, they get no section of their own again.
TEST(TextReport, HoursOfTheDayAreNotCompared) {
  expectOutcome(shell("\"$EXPORT\" -f text --by=hour-of-day \"$FIX/text-week.log\" | "
                      "grep -c -e '^Hours of the day$' -e '^By hour-of-day$' >out 2>err"),
                0, "1\n", "");
  expectOutcome(shell("\"$EXPORT\" -f html --by=hour-of-day \"$FIX/text-week.log\" | "
                      "grep -c 'id=\"hours\"' >out 2>err"),
                1, "0\n", "");
  expectOutcome(shell("\"$EXPORT\" -f text --by=hour-of-day \"$FIX/text-week.log\" | "
                      "sed -n '/^What changed/,/^$/p' >out 2>err"),
                0, "What changed\n------------\nnone: the hours of the day follow no order in time\n\n", "");
  expectOutcome(
      shell("\"$EXPORT\" -f html --by=hour-of-day \"$FIX/text-week.log\" | "
            "grep -c 'The hours of the day follow no order in time: nothing to compare.' >out 2>err"),
      0, "1\n", "");
}

// The same bytes in a file as on standard output, run after run.
TEST(TextReport, SameBytesEverywhere) {
  expectOutcome(
      shell("cd \"$FIX\" && \"$EXPORT\" -f text text-week.log >\"$OLDPWD/a\" && \"$EXPORT\" -f text "
            "-o \"$OLDPWD/b\" text-week.log && \"$EXPORT\" -f text text-week.log | cat >\"$OLDPWD/c\" "
            "&& cd \"$OLDPWD\" && cmp a b && cmp a c >out 2>err"),
      0, "", "");
}

TEST(TextReport, TableIsAUsageError) {
  expectOutcome(exportRun("-f text -t nodes week.log"), 2, "",
                "mirstat-export: --table applies to CSV; the text report holds both tables\n"
                "Try 'mirstat-export --help' for more information.\n");
}

}  // namespace

// Past 400 rows the periods grow as the page's do, and the title says
// which were too many; no span prints more than 400 rows.
TEST(TextReport, PeriodsStayWithin400Rows) {
  const struct {
    const char* range;
    const char* head;  // the periods' title, header and first row
    int rows;          // the periods' rows, from the first to the last
  } cases[] = {
      {"--since=2026-01-01 --until=2026-12-31",
       "By week\n-------\nWeek      Msgs   Size  Sent  Received\n2026-W01     0    0 B   0 B       0 B\n",
       53},
      {"--by=day --since=2020-01-01 --until=2026-12-31",
       "By week (more than 400 days)\n----------------------------\n"
       "Week      Msgs   Size  Sent  Received\n2020-W01     0    0 B   0 B       0 B\n",
       366},
      {"--by=month --since=1971-01-01 --until=2026-12-31",
       "By year (more than 400 months)\n------------------------------\n"
       "Year  Msgs   Size  Sent  Received\n1971     0    0 B   0 B       0 B\n",
       56},
      {"--since=0001-01-01 --until=3999-12-31",
       "By decade (more than 400 years)\n-------------------------------\n"
       "Decade     Msgs   Size  Sent  Received\n0001-0009     0    0 B   0 B       0 B\n",
       400},
      {"--since=0001-01-01 --until=9999-12-31",
       "By century (more than 400 decades)\n----------------------------------\n"
       "Century    Msgs   Size  Sent  Received\n0001-0099     0    0 B   0 B       0 B\n",
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    // The rows run from the header to the blank line before "What changed".
    expectOutcome(shell("printf '2026-12-21 08:00:15 RU.FIDO: toss - 1 msgs (200 bytes)\\n' >d && "
                        "\"$EXPORT\" -f text " +
                        std::string(c.range) +
                        " d >report 2>err && sed -n '5,8p' report >out && "
                        "sed -n '/^By /,/^$/p' report | sed '1,3d;$d' | wc -l >>out"),
                  0, std::string(c.head) + std::to_string(c.rows) + "\n", "");
  }
}

// What changed shows the --top largest rise and fall and the --top first
// silent key; the rest each make one "others" row with their sums.
TEST(TextReport, WhatChangedHasOthers) {
  const std::string log =
      "2026-12-20 10:00:00 UP: toss - 1 msgs (100 bytes)\\n"
      "2026-12-20 10:00:00 DOWN: toss - 1 msgs (3000 bytes)\\n"
      "2026-12-20 10:00:00 GONE: toss - 1 msgs (50 bytes)\\n"
      "2026-12-20 10:00:00 ALSO.GONE: toss - 1 msgs (40 bytes)\\n"
      "2026-12-20 10:00:00 SAME: toss - 1 msgs (7 bytes)\\n"
      "2026-12-21 10:00:00 UP: toss - 1 msgs (2000 bytes)\\n"
      "2026-12-21 10:00:00 DOWN: toss - 1 msgs (1000 bytes)\\n"
      "2026-12-21 10:00:00 SMALL: toss - 1 msgs (10 bytes)\\n"
      "2026-12-21 10:00:00 SAME: toss - 1 msgs (7 bytes)\\n";
  expectOutcome(
      shell("printf '" + log + "' >cut.log && \"$EXPORT\" -f text --top=1 cut.log >out 2>err"), 0,
      "2026-12-20..2026-12-21: 9 msgs (6.1 KiB) tossed, 0 B sent, 0 B received, 6 areas, 0 nodes, 2 quiet\n"
      "Log read (9 lines, 9 with traffic):\n"
      "  cut.log\n"
      "\n"
      "By day\n"
      "------\n"
      "Day         Msgs     Size  Sent  Received\n"
      "2026-12-20     5  3.1 KiB   0 B       0 B\n"
      "2026-12-21     4  2.9 KiB   0 B       0 B\n"
      "est.          10  7.1 KiB   0 B       0 B\n"
      "\n"
      "Hours of the day\n"
      "----------------\n"
      "Hour  Msgs     Size  Sent  Received\n"
      "00       0      0 B   0 B       0 B\n"
      "01       0      0 B   0 B       0 B\n"
      "02       0      0 B   0 B       0 B\n"
      "03       0      0 B   0 B       0 B\n"
      "04       0      0 B   0 B       0 B\n"
      "05       0      0 B   0 B       0 B\n"
      "06       0      0 B   0 B       0 B\n"
      "07       0      0 B   0 B       0 B\n"
      "08       0      0 B   0 B       0 B\n"
      "09       0      0 B   0 B       0 B\n"
      "10       9  6.1 KiB   0 B       0 B\n"
      "11       0      0 B   0 B       0 B\n"
      "12       0      0 B   0 B       0 B\n"
      "13       0      0 B   0 B       0 B\n"
      "14       0      0 B   0 B       0 B\n"
      "15       0      0 B   0 B       0 B\n"
      "16       0      0 B   0 B       0 B\n"
      "17       0      0 B   0 B       0 B\n"
      "18       0      0 B   0 B       0 B\n"
      "19       0      0 B   0 B       0 B\n"
      "20       0      0 B   0 B       0 B\n"
      "21       0      0 B   0 B       0 B\n"
      "22       0      0 B   0 B       0 B\n"
      "23       0      0 B   0 B       0 B\n"
      "\n"
      "What changed: 2026-12-21 against 2026-12-20\n"
      "-------------------------------------------\n"
      "Bytes: the size of the echo mail per area, sent plus received per node.\n"
      "\n"
      " Before     Last    Change  Per cent  Area\n"
      "2.9 KiB   1000 B  -2.0 KiB    -66.7%  DOWN\n"
      "  100 B  2.0 KiB  +1.9 KiB  +1900.0%  UP\n"
      "    7 B     17 B     +10 B   +142.9%  others (2)\n"
      "Areas silent in 2026-12-21:\n"
      "Last day    Before  Area\n"
      "2026-12-20    50 B  GONE\n"
      "              40 B  others (1)\n"
      "\n"
      "Nodes: none\n"
      "\n"
      "Top areas\n"
      "---------\n"
      "Rank     Size   Share  Msgs  Area\n"
      "   1  3.9 KiB   64.4%     2  DOWN\n"
      "      2.2 KiB   35.6%     7  others (5)\n"
      "      6.1 KiB  100.0%     9  total\n"
      "\n"
      "Top nodes\n"
      "---------\n"
      "none\n"
      "\n"
      "Traffic by network\n"
      "------------------\n"
      "none\n",
      "");
}

// With --charset a name that is UTF-8 is shown as it is, another decoded
// from the charset, a control byte escaped; columns and underlines count
// characters, not bytes.
TEST(TextReport, NamesInTheirCharset) {
  const std::string logs =
      "printf '2026-12-20 10:00:00 \\220\\223.\\212\\223: toss - 1 msgs (100 bytes)\\n"
      "2026-12-20 10:00:01 RU.\\320\\237\\320\\240: toss - 1 msgs (300 bytes)\\n' >\"$(printf "
      "'\\320\\273\\320\\276\\320\\2631')\" && "
      "printf '2026-12-21 10:00:00 \\220\\223.\\212\\223: toss - 1 msgs (200 bytes)\\n"
      "2026-12-21 10:00:01 A\\033\\220: toss - 1 msgs (50 bytes)\\n' >\"$(printf "
      "'\\320\\273\\320\\276\\320\\2632')\" && ";
  expectOutcome(
      shell(logs + "\"$EXPORT\" -f text --by=log --charset=CP866 лог1 лог2 >out 2>err"), 0,
      "2026-12-20..2026-12-21: 4 msgs (650 B) tossed, 0 B sent, 0 B received, 3 areas, 0 nodes, 1 quiet\n"
      "Logs read (4 lines, 4 with traffic):\n"
      "  лог1\n"
      "  лог2\n"
      "\n"
      "By log\n"
      "------\n"
      "Msgs   Size  Sent  Received    Log\n"
      "   2  400 B   0 B       0 B    лог1\n"
      "   2  250 B   0 B       0 B    лог2\n"
      "\n"
      "Hours of the day\n"
      "----------------\n"
      "Hour  Msgs   Size  Sent  Received\n"
      "00       0    0 B   0 B       0 B\n"
      "01       0    0 B   0 B       0 B\n"
      "02       0    0 B   0 B       0 B\n"
      "03       0    0 B   0 B       0 B\n"
      "04       0    0 B   0 B       0 B\n"
      "05       0    0 B   0 B       0 B\n"
      "06       0    0 B   0 B       0 B\n"
      "07       0    0 B   0 B       0 B\n"
      "08       0    0 B   0 B       0 B\n"
      "09       0    0 B   0 B       0 B\n"
      "10       4  650 B   0 B       0 B\n"
      "11       0    0 B   0 B       0 B\n"
      "12       0    0 B   0 B       0 B\n"
      "13       0    0 B   0 B       0 B\n"
      "14       0    0 B   0 B       0 B\n"
      "15       0    0 B   0 B       0 B\n"
      "16       0    0 B   0 B       0 B\n"
      "17       0    0 B   0 B       0 B\n"
      "18       0    0 B   0 B       0 B\n"
      "19       0    0 B   0 B       0 B\n"
      "20       0    0 B   0 B       0 B\n"
      "21       0    0 B   0 B       0 B\n"
      "22       0    0 B   0 B       0 B\n"
      "23       0    0 B   0 B       0 B\n"
      "\n"
      "What changed: лог2 against лог1\n"
      "-------------------------------\n"
      "Bytes: the size of the echo mail per area, sent plus received per node.\n"
      "\n"
      "Before   Last  Change  Per cent  Area\n"
      " 100 B  200 B  +100 B   +100.0%  РУ.КУ\n"
      "     -   50 B   +50 B       new  A\\x1BР\n"
      "Areas silent in лог2:\n"
      "Last day    Before  Area\n"
      "2026-12-20   300 B  RU.ПР\n"
      "\n"
      "Nodes: none\n"
      "\n"
      "Top areas\n"
      "---------\n"
      "Rank   Size   Share  Msgs  Area\n"
      "   1  300 B   46.2%     2  РУ.КУ\n"
      "   2  300 B   46.2%     1  RU.ПР\n"
      "   3   50 B    7.7%     1  A\\x1BР\n"
      "      650 B  100.0%     4  total\n"
      "\n"
      "Top nodes\n"
      "---------\n"
      "none\n"
      "\n"
      "Traffic by network\n"
      "------------------\n"
      "none\n",
      "");
  // Without it, the text report escapes every byte past ASCII, as before.
  expectOutcome(shell(logs + "\"$EXPORT\" -f text лог1 лог2 | sed -n '/^Top areas/,/total/p' >out 2>err"), 0,
                "Top areas\n"
                "---------\n"
                "Rank   Size   Share  Msgs  Area\n"
                "   1  300 B   46.2%     2  \\x90\\x93.\\x8A\\x93\n"
                "   2  300 B   46.2%     1  RU.\\xD0\\x9F\\xD0\\xA0\n"
                "   3   50 B    7.7%     1  A\\x1B\\x90\n"
                "      650 B  100.0%     4  total\n",
                "");
}
