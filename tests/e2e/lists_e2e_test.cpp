// End-to-end: mirstat-export and mirstat-check given --nodelist and
// --echolist, the lists written by the shell in the real format (CR LF,
// Ctrl-Z) and zipped by Python's zipfile; standard output, standard error
// and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

constexpr int kFailed = 1, kUsage = 2, kUnknown = 3;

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
  // A list read leaves the judgement as it was.
  const Outcome plain = shell("\"$CHECK\" --today=2026-12-25 \"$FIX/silence.log\" >out 2>err");
  expectOutcome(
      shell(kWriteLists + "\"$CHECK\" --today=2026-12-25 --nodelist=NODELIST.003 --echolist=BACKBONE.NA "
                          "\"$FIX/silence.log\" >out 2>err"),
      plain.status, plain.out, "mirstat-check" + kWarned);
}

}  // namespace
