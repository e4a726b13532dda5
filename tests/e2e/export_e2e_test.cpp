// End-to-end: the built mirstat-export run by the shell on fixture logs, its
// standard output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e.h"

namespace {

using namespace e2e;

// fixtures/week.log, and with fixtures/week.log.1 after it.
const std::string kWeekEchoes =
    "area,size,msgs\n"
    "\"\"\"QUOTED, AREA\"\"\",100,2\n"
    "FIDO.SYSOP,2048,1\n"
    "RU.FIDO,3456,12\n";
const std::string kWeekNodes =
    "address,sent,received\n"
    ",5,0\n"
    "1:103/705,1000,0\n"
    "2:5020/1234.0,4096,2048\n";
const std::string kBothEchoes =
    "area,size,msgs\n"
    "\"\"\"QUOTED, AREA\"\"\",100,2\n"
    "=CMD(1),40,4\n"
    "FIDO.SYSOP,2048,1\n"
    "RU.FIDO,3500,13\n";
const std::string kBothNodes =
    "address,sent,received\n"
    ",5,0\n"
    "1:103/705,1000,7\n"
    "2:5020/1234.0,4096,2048\n"
    "2:5020/1234,10,0\n";
int signalNumber(const std::string& name) {
  const struct {
    const char* name;
    int number;
  } kSignals[] = {{"KILL", SIGKILL}, {"QUIT", SIGQUIT}, {"ALRM", SIGALRM}, {"USR1", SIGUSR1},
                  {"XFSZ", SIGXFSZ}, {"TERM", SIGTERM}, {"INT", SIGINT},   {"HUP", SIGHUP}};
  for (const auto& s : kSignals) {
    if (name == s.name) return s.number;
  }
  return -1;
}

const std::string kTryHelp = "Try 'mirstat-export --help' for more information.\n";

Outcome exportRun(const std::string& arguments) {
  return shell("cd \"$FIX\" && \"$EXPORT\" " + arguments + " >\"$OLDPWD/out\" 2>\"$OLDPWD/err\"");
}

TEST(Export, Formats) {
  for (const char* arguments :
       {"week.log", "-f csv week.log", "--table=echoes week.log", "week.log -t echoes"}) {
    expectOutcome(exportRun(arguments), 0, kWeekEchoes, "");
  }
  expectOutcome(exportRun("-t nodes week.log"), 0, kWeekNodes, "");
  expectOutcome(
      exportRun("--format json week.log"), 0,
      R"j({"echoes":[{"area":"\"QUOTED, AREA\"","size":100,"msgs":2},)j"
      R"j({"area":"FIDO.SYSOP","size":2048,"msgs":1},{"area":"RU.FIDO","size":3456,"msgs":12}],)j"
      R"j("nodes":[{"address":"","sent":5,"received":0},{"address":"1:103/705","sent":1000,"received":0},)j"
      R"j({"address":"2:5020/1234.0","sent":4096,"received":2048}],)j"
      R"j("totals":{"echoes":{"size":5604,"msgs":15},"nodes":{"sent":5101,"received":2048}},)j"
      R"j("logs":["week.log"],"lines":10,"recorded":8})j"
      "\n",
      "");
}

// Several logs fill one pair of tables in the order given: a key met again
// adds up, equal addresses stand in the order first met.
TEST(Export, SeveralLogs) {
  expectOutcome(exportRun("week.log week.log.1"), 0, kBothEchoes, "");
  expectOutcome(exportRun("-t nodes week.log week.log.1"), 0, kBothNodes, "");
  expectOutcome(
      exportRun("-f json week.log week.log.1 week.log.1"), 0,
      R"j({"echoes":[{"area":"\"QUOTED, AREA\"","size":100,"msgs":2},{"area":"=CMD(1)","size":80,"msgs":8},)j"
      R"j({"area":"FIDO.SYSOP","size":2048,"msgs":1},{"area":"RU.FIDO","size":3544,"msgs":14}],)j"
      R"j("nodes":[{"address":"","sent":5,"received":0},{"address":"1:103/705","sent":1000,"received":14},)j"
      R"j({"address":"2:5020/1234.0","sent":4096,"received":2048},{"address":"2:5020/1234","sent":20,"received":0}],)j"
      R"j("totals":{"echoes":{"size":5772,"msgs":25},"nodes":{"sent":5121,"received":2062}},)j"
      R"j("logs":["week.log","week.log.1","week.log.1"],"lines":18,"recorded":16})j"
      "\n",
      "");
}

// Each log ends at its own end: its last line without LF, its final Ctrl-Z
// and its CR LF line ends are its own.
TEST(Export, EachLogIsDecodedOnItsOwn) {
  Outcome run = shell(
      "printf '2026-12-20 08:00:04 AREA.A: toss - 1 msgs (10 bytes)\\r\\n2026-12-20 08:00:05 AREA.B: toss - "
      "2 "
      "msgs (20 bytes)\\032' >a && printf '2026-12-20 08:00:06 AREA.A: toss - 4 msgs (40 bytes)\\r\\n' >b"
      " && \"$EXPORT\" a b a >out 2>err");
  expectOutcome(run, 0, "area,size,msgs\nAREA.A,60,6\nAREA.B,40,4\n", "");
}

TEST(Export, CompressedLogs) {
  const std::string makeLogs = "gzip -c \"$FIX/week.log\" >w.gz && gzip -c \"$FIX/week.log.1\" >w.1.gz && ";
  expectOutcome(shell(makeLogs + "\"$EXPORT\" w.gz >out 2>err"), 0, kWeekEchoes, "");
  expectOutcome(shell(makeLogs + "\"$EXPORT\" -t nodes w.gz \"$FIX/week.log.1\" >out 2>err"), 0, kBothNodes,
                "");
  // Several members are one stream; so are the logs that they hold.
  expectOutcome(shell(makeLogs + "cat w.gz w.1.gz >both.gz && \"$EXPORT\" both.gz >out 2>err"), 0,
                kBothEchoes, "");
  expectOutcome(shell(makeLogs + "gzip -c \"$FIX/week.log.1\" | \"$EXPORT\" -t nodes w.gz - >out 2>err"), 0,
                kBothNodes, "");
  // A Ctrl-Z at the end of a member is an ordinary byte; at the end of the
  // stream it is dropped.
  expectOutcome(shell("printf '2026-12-20 08:00:04 AREA.Z\\032' | gzip >z.gz && printf ': toss - 1 msgs (5 "
                      "bytes)\\032' | gzip >>z.gz && \"$EXPORT\" z.gz >out 2>err"),
                0, "area,size,msgs\nAREA.Z\x1A,5,1\n", "");
  // Zero bytes after the last member are padding, as zcat takes them.
  expectOutcome(shell(makeLogs + "head -c 70000 /dev/zero >>w.gz && zcat w.gz >/dev/null && \"$EXPORT\" w.gz "
                                 ">out 2>err"),
                0, kWeekEchoes, "");
}

// A log truncated in place under a tosser that does not append: its next
// line follows a hole of NULs as long as the log was. The NULs before a
// line are dropped, however many, plain, compressed and from a pipe; a line
// of NULs alone is no line; a NUL within a line stays.
TEST(Export, NulsBeforeALineAreDropped) {
  const std::string makeLog =
      "printf '2026-12-20 08:00:04 AREA.A: toss - 1 msgs (10 bytes)\\n' >a.log && "
      "head -c 3000000 /dev/zero >>a.log && "
      "printf '2026-12-20 08:00:05 AREA.B: toss - 2 msgs (20 bytes)\\r\\n' >>a.log && "
      "head -c 100 /dev/zero >>a.log && printf '\\n\\0\\0 \\0\\t2026-12-20 08:00:06 A\\0C: toss - 3 msgs "
      "(30 bytes)\\n' >>a.log && head -c 5000 /dev/zero >>a.log && gzip -c a.log >a.gz && ";
  const std::string json =
      R"j({"echoes":[{"area":"A\u0000C","size":30,"msgs":3},{"area":"AREA.A","size":10,"msgs":1},)j"
      R"j({"area":"AREA.B","size":20,"msgs":2}],"nodes":[],)j"
      R"j("totals":{"echoes":{"size":60,"msgs":6},"nodes":{"sent":0,"received":0}},)j";
  expectOutcome(shell(makeLog + "\"$EXPORT\" -f json a.log >out 2>err"), 0,
                json + R"j("logs":["a.log"],"lines":3,"recorded":3})j"
                       "\n",
                "");
  expectOutcome(shell(makeLog + "\"$EXPORT\" -f json a.gz >out 2>err"), 0,
                json + R"j("logs":["a.gz"],"lines":3,"recorded":3})j"
                       "\n",
                "");
  expectOutcome(shell(makeLog + "cat a.log | \"$EXPORT\" -f json - >out 2>err"), 0,
                json + R"j("logs":["-"],"lines":3,"recorded":3})j"
                       "\n",
                "");
}

TEST(Export, CorruptCompressedLogs) {
  const std::string makeLog = "gzip -c \"$FIX/week.log\" >w.gz && size=$(stat -c %s w.gz) && ";
  const struct {
    const char* damage;
    const char* message;
  } cases[] = {
      {"printf '\\0\\0\\0\\0' | dd of=w.gz bs=1 seek=$((size - 8)) conv=notrunc 2>/dev/null",
       "mirstat-export: w.gz: corrupt compressed data\n"},
      {"truncate -s $((size - 5)) w.gz", "mirstat-export: w.gz: unexpected end of compressed data\n"},
      {"printf '\\n' >>w.gz", "mirstat-export: w.gz: trailing data after compressed data\n"},
      {"printf '\\037\\213' >>w.gz", "mirstat-export: w.gz: unexpected end of compressed data\n"},
      {"printf '\\0\\0x' >>w.gz", "mirstat-export: w.gz: trailing data after compressed data\n"},
  };
  for (const auto& c : cases) {
    // The run stops at the first log that fails.
    expectOutcome(shell(makeLog + c.damage + " && \"$EXPORT\" \"$FIX/week.log\" w.gz nosuch >out 2>err"), 1,
                  "", c.message);
  }
  expectOutcome(shell("gzip -c \"$FIX/week.log\" | head -c 100 | \"$EXPORT\" - >out 2>err"), 1, "",
                "mirstat-export: -: unexpected end of compressed data\n");
}

// Logs that another compressor wrote are recognised by their magic number
// and refused, with the command that reads them; gzip alone is read.
TEST(Export, LogsOfOtherCompressors) {
  const struct {
    const char* compress;
    const char* program;
  } cases[] = {
      {"xz -c", "xz"},          {"xz -c --format=xz -0", "xz"}, {"bzip2 -c", "bzip2"},
      {"bzip2 -c -1", "bzip2"}, {"zstd -q -c", "zstd"},         {"lz4 -q -c", "lz4"},
      {"lz4 -q -l -c", "lz4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compress);
    const std::string program = c.program;
    const std::string make = std::string(c.compress) + " <\"$FIX/week.log\" >\"my log\" && ";
    expectOutcome(shell(make + "\"$EXPORT\" \"$FIX/week.log\" \"my log\" >out 2>err"), 1, "",
                  "mirstat-export: my log: compressed with " + program + "; decompress it first (" + program +
                      " -dc 'my log' | mirstat-export -)\n");
    expectOutcome(shell(make + "\"$EXPORT\" -f json - <\"my log\" >out 2>err"), 1, "",
                  "mirstat-export: -: compressed with " + program + "; decompress it first (" + program +
                      " -dc - | mirstat-export -)\n");
    // The command given reads it.
    expectOutcome(shell(make + program + " -dc 'my log' | \"$EXPORT\" - >out 2>err"), 0, kWeekEchoes, "");
  }
  // Text that merely starts like a magic number is a log.
  expectOutcome(
      shell("printf 'BZh!-12-20 08:00:04 AREA.A: toss - 1 msgs (10 bytes)\\n' >a && printf '\\375' >b &&"
            " \"$EXPORT\" a b >out 2>err"),
      0, "area,size,msgs\nAREA.A,10,1\n", "");
}

// A name holding control bytes is quoted in every message, as GNU tools
// quote it; other names are shown as they are.
TEST(Export, NamesWithControlBytesAreQuoted) {
  const std::string names = "nl=$(printf 'no\\nsuch') && esc=$(printf '\\033[31mred') && ";
  const struct {
    const char* run;
    const char* message;
  } cases[] = {
      {"\"$FIX/week.log\" \"$nl\"", "'no'$'\\n''such': No such file or directory"},
      {"-o \"$esc/d.csv\" \"$FIX/week.log\"", "''$'\\033''[31mred/d.csv': Not a directory"},
      {"-o \"$esc\" \"$esc\"", "''$'\\033''[31mred': is also a LOG"},
      {"\"$esc\"",
       "''$'\\033''[31mred': compressed with xz; decompress it first (xz -dc ''$'\\033''[31mred' | "
       "mirstat-export -)"},
      {"\"$FIX/week.log\" \"it's\"", "it's: No such file or directory"},
      {"-f \"$esc\" \"$FIX/week.log\"",
       "invalid format ''$'\\033''[31mred': use csv, json, html, text or prometheus\n"
       "Try 'mirstat-export --help' for more information."},
      {"-t \"$nl\" \"$FIX/week.log\"",
       "invalid table 'no'$'\\n''such': use echoes or nodes\n"
       "Try 'mirstat-export --help' for more information."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    Outcome run = shell(names + "xz -c <\"$FIX/week.log\" >\"$esc\" && \"$EXPORT\" " + c.run + " >out 2>err");
    EXPECT_EQ(run.err, std::string("mirstat-export: ") + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.status, 0);
  }
}

// Standard input is read from where it stands, also when it is compressed.
TEST(Export, StandardInputFromItsOffset) {
  expectOutcome(
      shell("{ read -r a; read -r b; read -r c; \"$EXPORT\" -t nodes -; } <\"$FIX/week.log\" >out 2>err"), 0,
      "address,sent,received\n,5,0\n1:103/705,1000,0\n", "");
  expectOutcome(
      shell("{ echo skipped; gzip -c \"$FIX/week.log\"; } >mixed && { read -r a; \"$EXPORT\" -; } <mixed "
            ">out 2>err"),
      0, kWeekEchoes, "");
  expectOutcome(shell("cat \"$FIX/week.log\" | \"$EXPORT\" - \"$FIX/week.log.1\" >out 2>err"), 0, kBothEchoes,
                "");
}

TEST(Export, LogsThatCannotBeRead) {
  expectOutcome(exportRun("week.log nosuch.log other.log"), 1, "",
                "mirstat-export: nosuch.log: No such file or directory\n");
  expectOutcome(exportRun("-f json ."), 1, "", "mirstat-export: .: Is a directory\n");
  expectOutcome(exportRun("--format=html week.log nosuch.log"), 1, "",
                "mirstat-export: nosuch.log: No such file or directory\n");
  expectOutcome(exportRun("/proc/self/mem"), 1, "", "mirstat-export: /proc/self/mem: Input/output error\n");
  expectOutcome(exportRun("- <&-"), 1, "", "mirstat-export: -: Bad file descriptor\n");
}

// Runs the export with --output, then lists the folder and shows what the
// output file holds and its mode, after the program's own standard output.
Outcome exportToFile(const std::string& prepare, const std::string& arguments, const std::string& file) {
  return shell(prepare + " && \"$EXPORT\" " + arguments +
               " >out 2>err; status=$?; { ls -AF | tr '\\n' ' '; echo; stat -c %a " + file + "; cat " + file +
               "; } >>out 2>&1; exit $status");
}

TEST(Export, OutputFileIsReplacedOnlyOnSuccess) {
  const std::string log = " \"$FIX/week.log\"";
  expectOutcome(exportToFile("umask 027", "-o d.csv" + log, "d.csv"), 0,
                "d.csv err out \n640\n" + kWeekEchoes, "");
  expectOutcome(exportToFile("umask 000", "--output=d.csv" + log, "d.csv"), 0,
                "d.csv err out \n666\n" + kWeekEchoes, "");
  expectOutcome(exportToFile("printf old >d.csv && chmod 0604 d.csv", "-o d.csv" + log, "d.csv"), 0,
                "d.csv err out \n604\n" + kWeekEchoes, "");
  // A failed run leaves the file as it was and no temporary file behind.
  expectOutcome(exportToFile("printf old >d.csv && chmod 0604 d.csv", "-o d.csv" + log + " nosuch", "d.csv"),
                1, "d.csv err out \n604\nold", "mirstat-export: nosuch: No such file or directory\n");
  expectOutcome(exportToFile("printf old >d.html", "-f html -o d.html" + log + " nosuch", "d.html"), 1,
                "d.html err out \n644\nold", "mirstat-export: nosuch: No such file or directory\n");
  expectOutcome(exportToFile("true", "-o d.csv nosuch", "d.csv"), 1,
                "err out \nstat: cannot statx 'd.csv': No such file or directory\n"
                "cat: d.csv: No such file or directory\n",
                "mirstat-export: nosuch: No such file or directory\n");
  // A symbolic link's target is replaced, and the link stays.
  expectOutcome(
      exportToFile("printf old >target.csv && ln -s target.csv link.csv", "-o link.csv" + log, "target.csv"),
      0, "err link.csv@ out target.csv \n644\n" + kWeekEchoes, "");
  expectOutcome(exportToFile("mkdir sub && ln -s sub/new.csv link.csv", "-o link.csv" + log, "sub/new.csv"),
                0, "err link.csv@ out sub/ \n644\n" + kWeekEchoes, "");
}

// Ended by a signal at any moment before the output is complete, the run
// leaves nothing in the output's folder: neither the output nor a temporary
// file. Killed while it waits for its log, once the output is open; while it
// scans a log that never ends, once it has read a MiB; and by SIGXFSZ while
// it writes the output.
TEST(Export, KilledRunLeavesNothingBehind) {
  const struct {
    const char* point;
    const char* writer;  // what feeds the FIFO that is the log
    const char* until;   // the shell's test that the point is reached
  } points[] = {
      {"waiting", "true", "ls -l /proc/$pid/fd | grep -q -e '(deleted)' -e '[.]mirstat-export[.]'"},
      {"scanning", "{ yes '2026-12-20 08:00:04 AREA.A: toss - 1 msgs (10 bytes)' >fifo & }",
       "[ \"$(sed -n 's/^rchar: //p' /proc/$pid/io)\" -gt 1048576 ]"},
  };
  for (const auto& point : points) {
    for (const char* signal : {"KILL", "QUIT", "ALRM", "USR1", "XFSZ", "TERM", "INT", "HUP"}) {
      SCOPED_TRACE(std::string(point.point) + " " + signal);
      const std::string script =
          std::string("ulimit -c 0 && mkfifo fifo && ") + point.writer +
          " && { env --default-signal \"$EXPORT\" -o d.csv fifo >out 2>err & } && pid=$! &&"
          " until ! kill -0 $pid || " +
          point.until + "; do sleep 0.01; done 2>/dev/null && kill -" + signal +
          " $pid; wait $pid; status=$?; ls -A >>out; exit $status";
      expectOutcome(shell(script), 128 + signalNumber(signal), "err\nfifo\nout\n", "");
    }
  }
  Outcome run = shell(
      "awk 'BEGIN { for (i = 0; i < 5000; i++) printf \"2026-12-22 06:00:01 AREA.%d: toss - 1 (2)\\n\", i }'"
      " >log && (ulimit -c 0 && ulimit -f 8 && exec \"$EXPORT\" -o d.csv log) >out 2>err; status=$?;"
      " ls -A >>out; exit $status");
  expectOutcome(run, 128 + SIGXFSZ, "err\nlog\nout\n", "");
}

// An output that is one of the logs, by any name, is refused before
// anything is read or written.
TEST(Export, OutputThatIsALog) {
  const std::string makeLogs =
      "cp \"$FIX/week.log\" self.log && ln self.log hard.log && ln -s self.log link.log && ";
  const struct {
    const char* run;
    const char* message;
  } cases[] = {
      {"-o self.log self.log", "self.log: is also a LOG"},
      {"--output=self.log \"$FIX/week.log.1\" nosuch self.log", "self.log: is also a LOG"},
      {"-o hard.log self.log", "hard.log: is also a LOG"},
      {"-o link.log self.log", "link.log: is also a LOG"},
      {"-o self.log link.log", "self.log: is also a LOG"},
      {"-o self.log - <hard.log", "self.log: is also a LOG"},
      {"self.log >>self.log", "standard output: is also a LOG"},
      {"-o - - <self.log >>hard.log", "standard output: is also a LOG"},
      {"-o /dev/stdout \"$FIX/week.log.1\" link.log 1<>self.log", "/dev/stdout: is also a LOG"},
      {"-o /dev/fd/3 self.log 3>>link.log", "/dev/fd/3: is also a LOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    expectOutcome(shell(makeLogs + "\"$EXPORT\" " + c.run +
                        " 2>err; status=$?; ls -A >out; cmp self.log \"$FIX/week.log\" >>out; exit $status"),
                  2, "err\nhard.log\nlink.log\nout\nself.log\n",
                  std::string("mirstat-export: ") + c.message + "\n");
  }
  // A character device or a FIFO may be both.
  expectOutcome(shell("\"$EXPORT\" -o /dev/null /dev/null >out 2>err"), 0, "", "");
  expectOutcome(shell("\"$EXPORT\" /dev/null >/dev/null 2>err; echo $? >out"), 0, "0\n", "");
}

TEST(Export, OutputWrittenDirectly) {
  const std::string log = " \"$FIX/week.log\"";
  expectOutcome(shell("\"$EXPORT\" -o -" + log + " >out 2>err"), 0, kWeekEchoes, "");
  expectOutcome(shell("\"$EXPORT\" -o /dev/null" + log + " >out 2>err"), 0, "", "");
  // Into the descriptor that the caller opened, at its offset, not over the
  // file behind it.
  expectOutcome(shell("{ echo first; \"$EXPORT\" -o /dev/stdout" + log + "; } >out 2>err"), 0,
                "first\n" + kWeekEchoes, "");
  expectOutcome(shell("{ echo first >&3; \"$EXPORT\" -o /dev/fd/3" + log + "; } 3>out 2>err"), 0,
                "first\n" + kWeekEchoes, "");
  expectOutcome(shell("mkfifo fifo && { cat fifo >out & } && \"$EXPORT\" -o fifo" + log +
                      " 2>err; status=$?; wait; "
                      "exit $status"),
                0, kWeekEchoes, "");
}

TEST(Export, OutputThatCannotBeWritten) {
  const std::string log = " \"$FIX/week.log\"";
  expectOutcome(shell("\"$EXPORT\"" + log + " >/dev/full 2>err"), 1, "",
                "mirstat-export: standard output: No space left on device\n");
  expectOutcome(shell("\"$EXPORT\"" + log + " >&- 2>err"), 1, "",
                "mirstat-export: standard output: Bad file descriptor\n");
  expectOutcome(shell("\"$EXPORT\" -o /dev/full" + log + " >out 2>err"), 1, "",
                "mirstat-export: /dev/full: No space left on device\n");
  expectOutcome(shell("\"$EXPORT\" -o nosuch/d.csv" + log + " >out 2>err"), 1, "",
                "mirstat-export: nosuch/d.csv: No such file or directory\n");
  expectOutcome(shell("mkdir d && \"$EXPORT\" -o d" + log + " >out 2>err"), 1, "",
                "mirstat-export: d: Is a directory\n");
  expectOutcome(shell("\"$EXPORT\" -o ''" + log + " >out 2>err"), 1, "",
                "mirstat-export: : No such file or directory\n");
  expectOutcome(shell("\"$EXPORT\" --version >/dev/full 2>err"), 1, "",
                "mirstat-export: standard output: No space left on device\n");
}

// A reader that goes away ends the program by SIGPIPE, quietly.
TEST(Export, ReaderThatGoesAwayEarly) {
  Outcome run = shell(
      "awk 'BEGIN { for (i = 0; i < 20000; i++) printf \"2026-12-22 06:00:01 AREA.%d: toss - 1 (2)\\n\", i "
      "}' >log"
      " && { \"$EXPORT\" log 2>err; echo \"status $?\" >>err; } | head -n 1 >out");
  expectOutcome(run, 0, "area,size,msgs\n", "status 141\n");
}

TEST(Export, UsageErrors) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--frobnicate week.log", "unrecognized option '--frobnicate'"},
      {"-x week.log", "invalid option -- 'x'"},
      {"week.log -f", "option requires an argument -- 'f'"},
      {"--help=all", "option '--help' doesn't allow an argument"},
      {"--format=xml week.log", "invalid format 'xml': use csv, json, html, text or prometheus"},
      {"-f JSON week.log", "invalid format 'JSON': use csv, json, html, text or prometheus"},
      {"--table=areas week.log", "invalid table 'areas': use echoes or nodes"},
      {"-f json -t nodes week.log", "--table applies to CSV; JSON holds both tables"},
      {"-t echoes --format=json week.log", "--table applies to CSV; JSON holds both tables"},
      {"-f html -t nodes week.log", "--table applies to CSV; the page holds both tables"},
      {"--top=0 week.log", "invalid count '0' for --top: use a whole number from 1 up"},
      {"-f prometheus --by=week week.log",
       "--by does not go with --format=prometheus: counters are totals over everything read"},
      {"-f prometheus --since=yesterday week.log",
       "--since does not go with --format=prometheus: counters are totals over everything read"},
      {"", "no LOG given"},
      {"-f json -o x.json", "no LOG given"},
  };
  for (const auto& c : cases) {
    expectOutcome(exportRun(c.arguments), 2, "",
                  std::string("mirstat-export: ") + c.message + "\n" + kTryHelp);
  }
  // A LOG that looks like an option, after "--".
  expectOutcome(exportRun("-- -f"), 1, "", "mirstat-export: -f: No such file or directory\n");
}

TEST(Export, HelpAndVersion) {
  const std::string help =
      "Usage: mirstat-export [OPTION]... LOG...\n"
      "  or:  mirstat-export --db=FILE [OPTION]... [LOG]...\n"
      "Write the echo areas and the nodes of mirstat's report, summed over the\n"
      "Mirel Tosser logs given, as CSV, JSON, an HTML page with charts, a text\n"
      "report for the terminal and mail, or counters for Prometheus. A LOG of - is\n"
      "standard input; gzip-compressed logs are decompressed on the fly.\n"
      "\n"
      "  -f, --format=FORMAT  csv (the default), json, html, text or prometheus\n"
      "  -t, --table=TABLE    the table written as CSV: echoes (the default) or nodes\n"
      "  -b, --by=PERIOD      tables per hour, hour-of-day (00 to 23 over all the\n"
      "                       days), day, week (ISO 8601), month or log\n"
      "      --since=DATE     count only lines of DATE or later: YYYY-MM-DD,\n"
      "                       YYYY-MM-DDTHH (that hour), YYYY-MM (its first day),\n"
      "                       today or yesterday\n"
      "      --until=DATE     count only lines of DATE or earlier (YYYY-MM: its last)\n"
      "  -n, --top=N          keep the N largest rows of every table (html: the\n"
      "                       keys of its charts; text: its top areas and nodes;\n"
      "                       10 by default for both; prometheus: the keys with\n"
      "                       counters of their own, 10 by default, 0 for all)\n"
      "      --date-format=FORMAT  how the lines write their date, as '%d %b %y'\n"
      "                       (%Y %y %m %d %e %b %? %%), by default YYYY-MM-DD or\n"
      "                       DD.MM.YYYY\n"
      "  -o, --output=FILE    write to FILE, replacing it only when all went well\n"
      "      --db=FILE        add to the history FILE what the logs hold that it has\n"
      "                       not counted yet, then write from all that FILE holds\n"
      "      --wait=SECONDS   wait up to SECONDS for another run that holds the\n"
      "                       history (30 by default)\n"
      "      --keep-hours=DAYS  keep each key's traffic per hour for the DAYS days\n"
      "                       that end at the history's newest day (62 by default,\n"
      "                       0 for none; kept in the history for later runs)\n"
      "      --nodelist=FILE  read the nodelist FILE (plain, gzip or zip; repeatable:\n"
      "                       the first that lists a node counts)\n"
      "      --echolist=FILE  read the echo list FILE, one line an area: its tag,\n"
      "                       then its title (repeatable)\n"
      "      --charset=NAME   text and html: show a name that is not UTF-8 decoded\n"
      "                       from the character set NAME, such as CP866\n"
      "  -h, --help           print this help and exit\n"
      "  -V, --version        print the version and exit\n"
      "\n"
      "Exit status: 0 on success, 1 when a log, a list or the output failed, 2 on a usage\n"
      "error.\n";
  expectOutcome(exportRun("--help"), 0, help, "");
  expectOutcome(exportRun("-h nosuch"), 0, help, "");
  expectOutcome(exportRun("-V"), 0, "mirstat-export 2.04.0\n", "");
  expectOutcome(exportRun("--version week.log"), 0, "mirstat-export 2.04.0\n", "");
}

// Names are bytes: NUL, control bytes, 0x7F to 0xFF, quotes and
// backslashes. The JSON parses in Python and in jq, and every name and path
// comes back byte for byte; the CSV keeps the bytes as they are.
TEST(Export, BytesRoundTrip) {
  const std::string makeLog =
      "name=$(printf 'l\\377\"g') && printf '2026-12-20 08:00:04 A\\000B\\377\\001\\177\\200: toss - 1 (1)\\n"
      "2026-12-20 08:00:04 \\303\\251\\\\\"\\t=X: toss - 2 (2)\\n"
      "2026-12-20 08:00:04 [01] Sent to \\033 - 3 bytes\\n' >\"$name\" && ";
  static const char kCsv[] = "area,size,msgs\n\"\xC3\xA9\\\"\"\t=X\",2,2\nA\0B\xFF\x01\x7F\x80,1,1\n";
  expectOutcome(shell(makeLog + "\"$EXPORT\" \"$name\" >out 2>err"), 0, std::string(kCsv, sizeof kCsv - 1),
                "");
  const std::string check = R"py(
cat >check.py <<'EOF'
import json
data = json.load(open('j', encoding='ascii'))
areas = [a['area'].encode('latin-1') for a in data['echoes']]
assert areas == [b'\xc3\xa9\\"\t=X', b'A\x00B\xff\x01\x7f\x80'], areas
assert [n['address'] for n in data['nodes']] == [''], data['nodes']
assert [p.encode('latin-1') for p in data['logs']] == [b'l\xff"g', b'-'], data['logs']
assert (data['lines'], data['recorded']) == (6, 6), data
print('python ok')
EOF
python3 check.py >out
printf '\303\251\\"\t=XA\000B\377\001\177\200l\377"g' >want
jq -j '.echoes[].area, .logs[0]' j | iconv -f UTF-8 -t ISO-8859-1 | cmp - want && echo 'jq ok' >>out
jq -e '.totals.nodes.sent == 6' j >>out
)py";
  expectOutcome(shell(makeLog + "\"$EXPORT\" -f json \"$name\" - <\"$name\" >j 2>err" + check), 0,
                "python ok\njq ok\ntrue\n", "");
}

}  // namespace
