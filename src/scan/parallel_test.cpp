// The scan on several cores against one pass over the same bytes: small
// files cut into tiny pieces, several workers, pieces handed out in shuffled
// orders, worker bounds of a key or two, and injected read failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "scan/scan.h"

namespace mirstat {
namespace {

using namespace std::string_literals;

const std::string kStamp = "22.12.2026 16:19:27 ";

// A regular file in memory holding `bytes`, its offset at `offset`.
int memoryFile(const std::string& bytes, off_t offset = 0) {
  int fd = memfd_create("log", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
  EXPECT_EQ(offset, lseek(fd, offset, SEEK_SET));
  return fd;
}

// Reads fail from offset `failAt` on: a read that reaches it returns the
// bytes before it, the next one fails. `failures` counts down to 0 (-1:
// every read there fails).
struct Injection {
  uint64_t failAt = ~uint64_t{0};
  int failures = -1;
  bool throwOutOfMemory = false;
};
Injection injection;
std::mutex injectionLock;  // the workers read at the same time

bool failsAt(uint64_t offset, size_t* count) {
  std::lock_guard<std::mutex> hold(injectionLock);
  if (offset >= injection.failAt && injection.failures != 0) {
    if (injection.failures > 0) --injection.failures;
    return true;
  }
  if (offset < injection.failAt && offset + *count > injection.failAt) {
    *count = static_cast<size_t>(injection.failAt - offset);
  }
  return false;
}

ssize_t failingPread(void*, int fd, void* buffer, size_t count, off_t offset) {
  if (injection.throwOutOfMemory) throw std::bad_alloc();
  if (failsAt(static_cast<uint64_t>(offset), &count)) {
    errno = EIO;
    return -1;
  }
  return pread(fd, buffer, count, offset);
}

ssize_t failingRead(void* context, void* buffer, size_t count) {
  int fd = *static_cast<int*>(context);
  if (failsAt(static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR)), &count)) {
    errno = EIO;
    return -1;
  }
  return read(fd, buffer, count);
}

// Everything a scan leaves: every record in table order, the counts, the
// read error and where the descriptor stands.
struct Result {
  std::string tables;
  uint64_t lines = 0;
  uint64_t recorded = 0;
  int readError = 0;
  off_t offsetAfter = -1;
  bool operator==(const Result& o) const {
    return tables == o.tables && lines == o.lines && recorded == o.recorded && readError == o.readError &&
           offsetAfter == o.offsetAfter;
  }
};

std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << r.lines << " lines, " << r.recorded << " recorded, error " << r.readError << ", at "
             << r.offsetAfter << ":\n"
             << r.tables;
}

std::string dump(EchoTable& echoes, NodeTable& nodes) {
  std::string text;
  walk(echoes, [&](const EchoStat& r) {
    text += "echo [" + r.name + "] " + std::to_string(r.msgs) + " " + std::to_string(r.size) + "\n";
  });
  walk(nodes, [&](const NodeStat& r) {
    text +=
        "node [" + r.addressText + "] " + std::to_string(r.received) + " " + std::to_string(r.sent) + "\n";
  });
  return text;
}

// Two logs already in the tables, as when several logs are scanned into one
// pair of tables.
const std::string kEarlierLog =
    kStamp + "B: toss - 1 (2)\n" + kStamp + "Sent to 2:5020/1234 - 5 bytes\n" + kStamp + "A: toss - 0 (7)\n";

// Scans `bytes` from `offset` with `options` (one pass when null), after
// `earlier` went into the same tables.
Result scanOnce(const std::string& bytes, const ScanOptions* options, off_t offset = 0,
                const std::string& earlier = "", bool inject = false, size_t blockSize = kDefaultBlockSize) {
  EchoTable echoes;
  NodeTable nodes;
  if (!earlier.empty()) {
    int fd = memoryFile(earlier);
    LogReader log;
    initReader(log, fd);
    scanLog(echoes, nodes, log);
    close(fd);
  }
  Injection saved = injection;
  int fd = memoryFile(bytes, offset);
  LogReader log;
  if (inject) {
    initReaderFrom(log, &failingRead, &fd, blockSize);
    log.fd = fd;
  } else {
    initReader(log, fd, blockSize);
  }
  ScanCounts counts;
  ScanOptions onePass;
  onePass.parallelFrom = ~uint64_t{0};
  EXPECT_TRUE(scanLogWith(echoes, nodes, log, options != nullptr ? *options : onePass, &counts));
  injection = saved;
  Result result{dump(echoes, nodes), counts.lines, counts.recorded, log.readError, lseek(fd, 0, SEEK_CUR)};
  close(fd);
  return result;
}

ScanOptions parallel(uint64_t pieceSize, size_t workers, size_t keyBound, uint64_t shuffleSeed,
                     ParallelStats* stats) {
  ScanOptions options;
  options.parallelFrom = 0;
  options.pieceSize = pieceSize;
  options.workers = workers;
  options.keyBound = keyBound;
  options.shuffleSeed = shuffleSeed;
  options.stats = stats;
  options.fillGrain = 1;  // the merged keys ordered and made on several threads, however few
  return options;
}

std::string lines(const std::vector<std::string>& bodies, const std::string& end = "\n") {
  std::string text;
  for (const std::string& body : bodies) text += kStamp + body + end;
  return text;
}

const std::vector<std::string> kBodies = {
    "AREA.B: toss - 1 (10)",
    "Sent to 2:5020/1234.0 - 100 bytes",
    "AREA.A: toss - 2 (20)",
    "[01] [Inbound] (300 bytes from 1:1/1.0)",
    "AREA.B: toss - 0 (0)",
    "Tossing 0001.pkt: 3 msgs",
    "Sent to 2:5020/1234 - 7 bytes",
    "A: toss - 1 (1)",
    "A\0: toss - 1 (2)"s,
    "AREA.A: sent - 9 (99)",
    "area.low: toss - 1 (1)",
    "Sent to 2:5020/1234.0 - 1 bytes",
};

// The logs every split must leave as one pass does.
std::vector<std::pair<std::string, std::string>> logs() {
  const std::string big = "BIG: toss - 9223372036854775807 (9223372036854775807)";
  return {
      {"LF", lines(kBodies)},
      {"CR LF", lines(kBodies, "\r\n")},
      {"final Ctrl-Z", lines(kBodies) + "\x1A"},
      {"CR LF, Ctrl-Z", lines(kBodies, "\r\n") + "\x1A"},
      {"last line without LF", lines(kBodies) + kStamp + "LAST: toss - 4 (4)"},
      {"last line without LF, Ctrl-Z", lines(kBodies) + kStamp + "LAST: toss - 4 (4)\x1A"},
      {"blank runs", "\n\n  \t\r\n" + lines(kBodies, "\n \t \n\r\n\n") + "  \n\n"},
      {"lone CRs", lines(kBodies, "\r\r\n\r")},
      {"keys first met late",
       lines(kBodies) + lines({"ZZ.NEW: toss - 1 (1)", "Sent to 9:9/9 - 1 bytes",
                               "Sent to 2:5020/1234.00 - 3 bytes", "A\0\0: toss - 5 (5)"s})},
      {"totals past 2^63", lines({big, big, big, "Sent to 1:2/3.4 - 9223372036854775807 bytes",
                                  "Sent to 1:2/3.4 - 9223372036854775807 bytes", big})},
      {"no line feed", kStamp + "NOLF: toss - 1 (2)"},
      {"nothing but white space", " \r\n\n\t\n"},
  };
}

TEST(ParallelScan, EveryPieceSizeWorkerCountAndOrderGivesOnePassResult) {
  for (const auto& [name, bytes] : logs()) {
    const Result expected = scanOnce(bytes, nullptr);
    const Result expectedAfterEarlier = scanOnce(bytes, nullptr, 0, kEarlierLog);
    for (uint64_t pieceSize : {1u, 2u, 3u, 7u, 30u, 64u, 1000u}) {
      for (size_t workers : {1u, 3u}) {
        for (size_t keyBound : {size_t{1}, size_t{2}, kWorkerKeyBound}) {
          for (uint64_t seed : {0u, 1u, 2u}) {
            ParallelStats stats;
            ScanOptions options = parallel(pieceSize, workers, keyBound, seed, &stats);
            std::string what = name + ", pieces of " + std::to_string(pieceSize) + ", " +
                               std::to_string(workers) + " workers, bound " + std::to_string(keyBound) +
                               ", shuffle " + std::to_string(seed);
            ASSERT_EQ(expected, scanOnce(bytes, &options)) << what;
            ASSERT_FALSE(stats.gaveUp) << what;
            ASSERT_EQ(expectedAfterEarlier, scanOnce(bytes, &options, 0, kEarlierLog)) << what;
          }
        }
      }
    }
  }
}

// The NULs before lines, dropped when asked, however many and wherever the
// ranges fall: on every core as in one pass, and as if they were not there.
TEST(ParallelScan, NulsBeforeLinesAreDroppedOnEveryCore) {
  const std::string hole(3000, '\0');
  const std::string bytes = hole + lines(kBodies) + hole + lines(kBodies, "\r\n") + hole + "\n" + hole;
  ScanOptions onePass;
  onePass.parallelFrom = ~uint64_t{0};
  onePass.dropLeadingNuls = true;
  const Result expected = scanOnce(bytes, &onePass);
  const Result withoutHoles = scanOnce(lines(kBodies) + lines(kBodies, "\r\n"), nullptr);
  EXPECT_EQ(withoutHoles.tables, expected.tables);
  EXPECT_EQ(withoutHoles.lines, expected.lines);
  EXPECT_EQ(withoutHoles.recorded, expected.recorded);
  for (uint64_t pieceSize : {7u, 64u, 1000u, 5000u}) {
    for (size_t workers : {1u, 3u}) {
      ScanOptions options = parallel(pieceSize, workers, kWorkerKeyBound, 1, nullptr);
      options.dropLeadingNuls = true;
      ASSERT_EQ(expected, scanOnce(bytes, &options)) << pieceSize << " " << workers;
    }
  }
}

// The workers really ran: several pieces, and the one pass only for the tail.
TEST(ParallelScan, SmallPiecesAreScannedByTheWorkers) {
  ParallelStats stats;
  ScanOptions options = parallel(16, 4, kWorkerKeyBound, 0, &stats);
  options.fillGrain = 0;  // so few keys are merged on this thread
  std::string bytes = lines(kBodies);
  EXPECT_EQ(scanOnce(bytes, nullptr), scanOnce(bytes, &options));
  EXPECT_GT(stats.pieces, 10u);
  EXPECT_EQ(8u, stats.threads);  // four to find the cut points, four to scan
  // Without a line feed there is nothing for the workers: one pass reads it.
  EXPECT_EQ(scanOnce("x", nullptr), scanOnce("x", &options));
  EXPECT_EQ(0u, stats.pieces);
  EXPECT_FALSE(stats.gaveUp);
}

// Stamps: a line's day as the two digits its leading field starts with,
// 0 without them.
uint32_t dayDigits(const void* context, std::string_view leadingField) {
  ++*static_cast<std::atomic<int>*>(const_cast<void*>(context));
  if (leadingField.size() < 2 || leadingField[0] < '0' || leadingField[0] > '9' || leadingField[1] < '0' ||
      leadingField[1] > '9') {
    return 0;
  }
  return static_cast<uint32_t>((leadingField[0] - '0') * 10 + (leadingField[1] - '0') + 1);
}

// A leading field that ends after its first blank, as a stamping may say.
size_t fieldToBlank(const void*, std::string_view line) {
  const size_t blank = line.substr(0, kMaxLeadingFieldLength).find(' ');
  return blank == std::string_view::npos ? kLeadingFieldLength : blank + 1;
}

// The tables and, sorted, every (record, stamp) entry of a stamped scan.
std::string scanStamped(const std::string& bytes, const ScanOptions& given, std::atomic<int>* calls,
                        FieldLengthFunction fieldLength = nullptr) {
  EchoTable echoes;
  NodeTable nodes;
  EchoStamps echoDays;
  NodeStamps nodeDays;
  Stamping stamping;
  stamping.stamp = &dayDigits;
  stamping.context = calls;
  stamping.prefixLength = 2;
  stamping.fieldLength = fieldLength;
  stamping.echoes = &echoDays;
  stamping.nodes = &nodeDays;
  NewestTimes newest;
  stamping.newest = &newest;
  HourTotals hours;
  stamping.hours = &hours;
  ScanOptions options = given;
  options.stamping = &stamping;
  int fd = memoryFile(bytes);
  LogReader log;
  initReader(log, fd);
  ScanCounts counts;
  EXPECT_TRUE(scanLogWith(echoes, nodes, log, options, &counts));
  close(fd);
  std::vector<std::string> entries;
  for (const auto& e : echoDays.entries) {
    entries.push_back("echo [" + e.record->name + "] day " + std::to_string(e.stamp) + ": " +
                      std::to_string(e.first) + " " + std::to_string(e.second));
  }
  for (const auto& e : nodeDays.entries) {
    entries.push_back("node [" + e.record->addressText + "] day " + std::to_string(e.stamp) + ": " +
                      std::to_string(e.first) + " " + std::to_string(e.second));
  }
  std::sort(entries.begin(), entries.end());
  std::string text = dump(echoes, nodes) + std::to_string(counts.lines) + " lines\n";
  for (const std::string& entry : entries) text += entry + "\n";
  std::map<uint32_t, uint32_t> latest(newest.begin(), newest.end());
  for (const auto& [stamp, second] : latest) {
    text += "day " + std::to_string(stamp) + " latest " + std::to_string(second) + "\n";
  }
  std::map<uint32_t, DayHours> byHour(hours.begin(), hours.end());
  for (const auto& [stamp, day] : byHour) {
    for (size_t h = 0; h < day.size(); ++h) {
      const HourAmounts& a = day[h];
      if (a.msgs == 0 && a.size == 0 && a.received == 0 && a.sent == 0) continue;
      text += "day " + std::to_string(stamp) + " hour " + std::to_string(h) + ": " + std::to_string(a.msgs) +
              " " + std::to_string(a.size) + " " + std::to_string(a.received) + " " + std::to_string(a.sent) +
              "\n";
    }
  }
  return text;
}

TEST(ParallelScan, StampedSumsAreTheSameOnOneCoreAndOnAll) {
  // Days 21, 22 and 23 in turn, a day met again later, lines without a day,
  // and the same key on several days.
  std::string bytes;
  // The latest time of each day's lines whose time reads, and their
  // traffic by hour: a time that does not read is passed over, as are
  // undated lines.
  const std::vector<std::string> fields = {
      "21.12.2026 10:00:00 ", "22.12.2026 10:00:00 ", "22.12.2026 11:30:00 ",
      "xx.12.2026 23:59:59 ", "23.12.2026 10:00:00 ", "21.12.2026 23:00:00 ",
      "23.12.2026 1x:00:00 ", "22.12.2026 11:29:59 ", "23.12.2026 24:00:00 "};
  for (size_t i = 0; i < 60; ++i) bytes += fields[i % fields.size()] + kBodies[i % kBodies.size()] + "\n";
  std::atomic<int> calls{0};
  ScanOptions onePass;
  onePass.parallelFrom = ~uint64_t{0};
  const std::string expected = scanStamped(bytes, onePass, &calls);
  // Consecutive lines of one day share a stamp without another call.
  EXPECT_LT(calls.load(), 60);
  EXPECT_NE(std::string::npos, expected.find("echo [AREA.B] day 22: ")) << expected;
  EXPECT_NE(std::string::npos, expected.find("echo [AREA.B] day 24: ")) << expected;
  EXPECT_NE(std::string::npos, expected.find("day 0: ")) << expected;
  EXPECT_NE(std::string::npos,
            expected.find("day 22 latest 82800\nday 23 latest 41400\nday 24 latest 36000\n"))
      << expected;
  // And their traffic by hour: day 22's lines at 10:00 and 23:00, day 23's
  // at 10:00, 11:29:59 and 11:30, day 24's at 10:00 alone.
  EXPECT_NE(std::string::npos, expected.find("day 22 hour 10: 2 20 300 14\nday 22 hour 23: 5 42 0 2\n"
                                             "day 23 hour 10: 2 2 0 200\nday 23 hour 11: 8 46 0 102\n"
                                             "day 24 hour 10: 1 1 0 200\n"))
      << expected;
  for (uint64_t pieceSize : {1u, 7u, 64u, 1000u}) {
    for (size_t keyBound : {size_t{1}, size_t{2}, kWorkerKeyBound}) {
      ParallelStats stats;
      ScanOptions options = parallel(pieceSize, 3, keyBound, pieceSize, &stats);
      ASSERT_EQ(expected, scanStamped(bytes, options, &calls)) << pieceSize << " " << keyBound;
      ASSERT_GT(stats.pieces, 0u);
    }
  }
  // The tables are those of a scan without stamps.
  std::string unstamped = scanOnce(bytes, nullptr).tables;
  EXPECT_EQ(0u, expected.find(unstamped));
}

// A stamping that keeps no sums, only the newest stamp: the largest of the
// recorded lines wherever it stands (not a later line that records nothing,
// nor the last line), raised from what it held, the same on one core and
// on all, and the tables those of a scan without stamps.
TEST(ParallelScan, NewestStampAloneIsTheLargestOfTheRecordedLines) {
  const std::string recorded = "AREA.A: toss - 2 (20)";
  const std::string nothing = "Tossing 0001.pkt: 3 msgs";
  std::string middle;  // day 27 amid days 21 to 23, day 29 recording nothing
  for (size_t i = 0; i < 40; ++i) {
    const char* day = i == 17 ? "27" : i == 30 ? "29" : i % 3 == 0 ? "21" : i % 3 == 1 ? "22" : "23";
    const std::string& body = i == 17 ? recorded : i == 30 ? nothing : kBodies[i % kBodies.size()];
    middle += std::string(day) + ".12.2026 10:00:00 " + body + "\n";
  }
  const struct {
    const char* name;
    std::string bytes;
    uint32_t held;  // the stamp held before the scan
    uint32_t newest;
  } cases[] = {
      {"newest amid the lines", middle, 0, 28},
      {"a larger stamp held", middle, 40, 40},
      {"newest in the last line, without LF", middle + "28.12.2026 10:00:00 " + recorded, 0, 29},
      {"nothing dated", "xx.12.2026 10:00:00 " + recorded + "\n" + recorded + "\n", 0, 0},
      {"nothing recorded", "25.12.2026 10:00:00 " + nothing + "\n", 3, 3},
  };
  for (const auto& c : cases) {
    const std::string unstamped = scanOnce(c.bytes, nullptr).tables;
    ScanOptions onePass;
    onePass.parallelFrom = ~uint64_t{0};
    std::vector<ScanOptions> splits = {onePass};
    for (uint64_t pieceSize : {1u, 7u, 64u}) splits.push_back(parallel(pieceSize, 3, 2, pieceSize, nullptr));
    for (ScanOptions options : splits) {
      std::atomic<int> calls{0};
      uint32_t newest = c.held;
      Stamping stamping;
      stamping.stamp = &dayDigits;
      stamping.context = &calls;
      stamping.prefixLength = 2;
      stamping.newestStamp = &newest;
      options.stamping = &stamping;
      EchoTable echoes;
      NodeTable nodes;
      int fd = memoryFile(c.bytes);
      LogReader log;
      initReader(log, fd);
      EXPECT_TRUE(scanLogWith(echoes, nodes, log, options, nullptr));
      close(fd);
      EXPECT_EQ(c.newest, newest) << c.name << ", pieces of " << options.pieceSize;
      EXPECT_EQ(unstamped, dump(echoes, nodes)) << c.name << ", pieces of " << options.pieceSize;
    }
  }
}

// The entries of stamped sums in their own order, first amounts and all.
template <typename Sums, typename Key>
std::string entriesInOrder(const Sums& sums, Key key) {
  std::string text;
  for (const auto& e : sums.entries) {
    text += key(*e.record) + " day " + std::to_string(e.stamp) + ": " + std::to_string(e.first) + " " +
            std::to_string(e.second) + "\n";
  }
  return text;
}

// Two logs stamped one after the other into the same tables, each into sums
// of its own, as for two logs of one period: the second log's entries, in
// the order first met, are those that fresh tables give, although its keys'
// records last went to the first log's sums under the same days.
TEST(ParallelScan, SecondLogIntoTheSameTablesMakesItsOwnEntries) {
  std::string first;
  std::string second;
  const std::vector<std::string> fields = {"21.12.2026 10:00:00 ", "22.12.2026 10:00:00 ",
                                           "xx.12.2026 10:00:00 ", "21.12.2026 23:00:00 "};
  for (size_t i = 0; i < 40; ++i) first += fields[i % fields.size()] + kBodies[i % kBodies.size()] + "\n";
  for (size_t i = 0; i < 40; ++i) {
    second += fields[(i * 3 + 1) % fields.size()] + kBodies[(i * 5 + 2) % kBodies.size()] + "\n";
  }
  auto echoKey = [](const EchoStat& r) { return "echo [" + r.name + "]"; };
  auto nodeKey = [](const NodeStat& r) { return "node [" + r.addressText + "]"; };
  auto scanInto = [](EchoTable& echoes, NodeTable& nodes, const std::string& bytes, EchoStamps& echoDays,
                     NodeStamps& nodeDays) {
    std::atomic<int> calls{0};
    Stamping stamping;
    stamping.stamp = &dayDigits;
    stamping.context = &calls;
    stamping.prefixLength = 2;
    stamping.echoes = &echoDays;
    stamping.nodes = &nodeDays;
    ScanOptions options;
    options.parallelFrom = ~uint64_t{0};
    options.stamping = &stamping;
    int fd = memoryFile(bytes);
    LogReader log;
    initReader(log, fd);
    EXPECT_TRUE(scanLogWith(echoes, nodes, log, options, nullptr));
    close(fd);
  };
  EchoTable freshEchoes;
  NodeTable freshNodes;
  EchoStamps freshEchoDays;
  NodeStamps freshNodeDays;
  scanInto(freshEchoes, freshNodes, second, freshEchoDays, freshNodeDays);
  const std::string expected =
      entriesInOrder(freshEchoDays, echoKey) + entriesInOrder(freshNodeDays, nodeKey);

  EchoTable echoes;
  NodeTable nodes;
  EchoStamps firstEchoDays;
  NodeStamps firstNodeDays;
  scanInto(echoes, nodes, first, firstEchoDays, firstNodeDays);
  EchoStamps echoDays;
  NodeStamps nodeDays;
  scanInto(echoes, nodes, second, echoDays, nodeDays);
  EXPECT_EQ(expected, entriesInOrder(echoDays, echoKey) + entriesInOrder(nodeDays, nodeKey));
  // And the first log's sums are as a scan of it alone leaves them.
  EchoTable aloneEchoes;
  NodeTable aloneNodes;
  EchoStamps aloneEchoDays;
  NodeStamps aloneNodeDays;
  scanInto(aloneEchoes, aloneNodes, first, aloneEchoDays, aloneNodeDays);
  EXPECT_EQ(entriesInOrder(aloneEchoDays, echoKey) + entriesInOrder(aloneNodeDays, nodeKey),
            entriesInOrder(firstEchoDays, echoKey) + entriesInOrder(firstNodeDays, nodeKey));
}

// A stamping that says where each line's body starts: fields of 3 to 26
// bytes, lines shorter than the usual field among them; the workers read
// the bodies where the one pass does.
TEST(ParallelScan, BodiesStartWhereTheStampingSays) {
  std::string bytes;
  const std::vector<std::string> fields = {"21 ",        "22.12.2026T10:00:00+0100 ", "xx ", "23 ", "2 ",
                                           "22.12.2026 "};
  for (size_t i = 0; i < 70; ++i) bytes += fields[i % fields.size()] + kBodies[i % kBodies.size()] + "\n";
  std::atomic<int> calls{0};
  ScanOptions onePass;
  onePass.parallelFrom = ~uint64_t{0};
  const std::string expected = scanStamped(bytes, onePass, &calls, &fieldToBlank);
  // Every body read: 70 lines, each of the twelve bodies five or six times.
  EXPECT_EQ(0u, expected.find("echo [A] 6 6\necho [A\0] 6 12\necho [AREA.A] 12 120\necho [AREA.B] 6 60\n"
                              "node [1:1/1.0] 1800 0\nnode [2:5020/1234.0] 0 605\nnode [2:5020/1234] 0 42\n"
                              "70 lines\n"s))
      << expected;
  for (uint64_t pieceSize : {1u, 7u, 64u}) {
    ParallelStats stats;
    ScanOptions options = parallel(pieceSize, 3, 2, pieceSize, &stats);
    ASSERT_EQ(expected, scanStamped(bytes, options, &calls, &fieldToBlank)) << pieceSize;
    ASSERT_GT(stats.pieces, 0u);
  }
}

// Many keys, each met once or a few times in random order over three days,
// with keys of equal order (2:50/N and 2:50/N.0, NAME and NAME\0).
std::string manyDistinctKeys() {
  std::vector<std::string> bodies;
  uint64_t state = 12345;
  auto next = [&state](uint64_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % below;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(next(2500));
    switch (next(6)) {
      case 0:
        bodies.push_back("AREA." + n + ": toss - 1 (" + n + ")");
        break;
      case 1:
        bodies.push_back("AREA." + n + "\0: toss - 2 (1)"s);
        break;
      case 2:
        bodies.push_back("Sent to 2:50/" + n + " - " + n + " bytes");
        break;
      case 3:
        bodies.push_back("Sent to 2:50/" + n + ".0 - 1 bytes");
        break;
      case 4:
        bodies.push_back("[Inbound] (" + n + " bytes from 1:" + n + "/1)");
        break;
      default:
        bodies.push_back(i % 2 ? "B: toss - 1 (1)" : "Sent to 2:5020/1234 - 9 bytes");
        break;
    }
  }
  std::string bytes;
  const std::vector<std::string> days = {"21", "22", "23"};
  for (const std::string& body : bodies) bytes += days[next(3)] + kStamp.substr(2) + body + "\n";
  return bytes;
}

// The keys of manyDistinctKeys, some of them already in the tables: ordered
// on several threads and filled in bulk, the tables and the stamped sums are
// those of one pass.
TEST(ParallelScan, ManyDistinctKeysAreOrderedOnEveryThread) {
  const std::string bytes = manyDistinctKeys();
  const Result expected = scanOnce(bytes, nullptr);
  const Result expectedAfterEarlier = scanOnce(bytes, nullptr, 0, kEarlierLog);
  std::atomic<int> calls{0};
  ScanOptions onePass;
  onePass.parallelFrom = ~uint64_t{0};
  const std::string expectedStamped = scanStamped(bytes, onePass, &calls);
  for (size_t fillGrain : {size_t{1}, size_t{97}, size_t{0}}) {
    for (size_t workers : {2u, 5u}) {
      ParallelStats stats;
      ScanOptions options = parallel(997, workers, 64, 3, &stats);
      options.fillGrain = fillGrain;
      const std::string what = std::to_string(fillGrain) + " " + std::to_string(workers);
      ASSERT_EQ(expected, scanOnce(bytes, &options)) << what;
      ASSERT_FALSE(stats.gaveUp);
      ASSERT_EQ(expectedAfterEarlier, scanOnce(bytes, &options, 0, kEarlierLog)) << what;
      ASSERT_EQ(expectedStamped, scanStamped(bytes, options, &calls)) << what;
    }
  }
}

TEST(ParallelScan, StartsAtTheDescriptorsOffset) {
  const std::string bytes = lines(kBodies, "\r\n");
  for (off_t offset : {1, 20, 25, 60, 61, 62, 200}) {
    for (uint64_t pieceSize : {1u, 5u, 40u}) {
      ScanOptions options = parallel(pieceSize, 3, 2, 1, nullptr);
      EXPECT_EQ(scanOnce(bytes, nullptr, offset), scanOnce(bytes, &options, offset)) << offset;
    }
  }
}

// Lines over the length limit, with the cut points in and around them.
TEST(ParallelScan, LongLinesAcrossPieces) {
  const std::string longName(kMaxLineLength + 300, 'L');
  const std::string bytes =
      lines({"A: toss - 1 (2)", longName + ": toss - 1 (2)", "B: toss - 1 (2)"}) +
      std::string(kMaxLineLength * 2, 'x') + "\r\n" +
      lines({std::string(kMaxLineLength - 25, 'C') + ": toss - 1 (2)", "D: toss - 1 (2)"}) +
      std::string(kMaxLineLength + 7, 'y') + "\x1A";
  const Result expected = scanOnce(bytes, nullptr);
  for (uint64_t pieceSize : {uint64_t{1000}, uint64_t{65536}, uint64_t{700000}, uint64_t{kMaxLineLength}}) {
    for (size_t blockSize : {size_t{4096}, kDefaultBlockSize}) {
      ParallelStats stats;
      ScanOptions options = parallel(pieceSize, 3, 2, 7, &stats);
      EXPECT_EQ(expected, scanOnce(bytes, &options, 0, "", false, blockSize)) << pieceSize;
      EXPECT_GT(stats.pieces, 1u);
    }
  }
}

// Pipes and files below the threshold are read in one pass, with no thread.
TEST(ParallelScan, PipesAndSmallFilesStartNoThread) {
  const std::string bytes = lines(kBodies);
  const Result expected = scanOnce(bytes, nullptr);
  ParallelStats stats;
  stats.threads = 99;
  ScanOptions options;
  options.stats = &stats;
  EXPECT_EQ(expected, scanOnce(bytes, &options));
  EXPECT_EQ(0u, stats.threads);

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fds[1], bytes.data(), bytes.size()));
  close(fds[1]);
  EchoTable echoes;
  NodeTable nodes;
  LogReader log;
  initReader(log, fds[0]);
  ScanCounts counts;
  stats.threads = 99;
  options = parallel(1, 4, 1, 0, &stats);  // even when the workers would take any file
  EXPECT_TRUE(scanLogWith(echoes, nodes, log, options, &counts));
  close(fds[0]);
  EXPECT_EQ(0u, stats.threads);
  EXPECT_EQ(expected.tables, dump(echoes, nodes));
  EXPECT_EQ(expected.lines, counts.lines);
}

// A read failure at X, for every read there: exactly what one pass with the
// same failure gives, all that came before X. A failure once: the whole log.
TEST(ParallelScan, ReadFailuresEndAsInOnePass) {
  const std::string bytes = lines(kBodies, "\r\n") + lines(kBodies);
  for (uint64_t failAt :
       {uint64_t{0}, uint64_t{1}, uint64_t{21}, uint64_t{100}, uint64_t{101}, uint64_t{bytes.size() / 2},
        uint64_t{bytes.size() - 3}, uint64_t{bytes.size() - 1}}) {
    for (size_t blockSize : {size_t{7}, kDefaultBlockSize}) {
      injection = Injection{failAt, -1, false};
      const Result expected = scanOnce(bytes, nullptr, 0, "", true, blockSize);
      EXPECT_EQ(EIO, expected.readError);
      ParallelStats stats;
      ScanOptions options = parallel(30, 3, 2, 3, &stats);
      options.pread = &failingPread;
      EXPECT_EQ(expected, scanOnce(bytes, &options, 0, "", true, blockSize)) << failAt;
      injection = Injection{failAt, 1, false};
      const Result whole = scanOnce(bytes, nullptr);
      EXPECT_EQ(whole, scanOnce(bytes, &options, 0, "", true, blockSize)) << failAt;
      EXPECT_EQ(0, whole.readError);
      EXPECT_TRUE(stats.gaveUp) << failAt;
    }
  }
  injection = Injection();
}

// A worker out of memory, or a file that ends before the size it had: the
// workers' tallies are dropped and one pass reads the whole log.
TEST(ParallelScan, WorkerOutOfMemoryOrShrinkingFileGivesUp) {
  const std::string bytes = lines(kBodies);
  const Result expected = scanOnce(bytes, nullptr, 0, kEarlierLog);
  ParallelStats stats;
  ScanOptions options = parallel(40, 3, 2, 0, &stats);
  options.pread = &failingPread;
  injection = Injection();
  injection.throwOutOfMemory = true;
  EXPECT_EQ(expected, scanOnce(bytes, &options, 0, kEarlierLog));
  EXPECT_TRUE(stats.gaveUp);
  EXPECT_FALSE(inScanWorker());

  options.pread = [](void*, int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
    return offset > 100 ? 0 : pread(fd, buffer, count, offset);  // the end comes early
  };
  injection = Injection();
  EXPECT_EQ(expected, scanOnce(bytes, &options, 0, kEarlierLog));
  EXPECT_TRUE(stats.gaveUp);
}

// Threads that cannot be started, at any step of the scan and of the merge
// (none, or some of those asked for): the scan gives up or goes on with
// fewer, and the tables and stamped sums are always those of one pass.
TEST(ParallelScan, ThreadsThatCannotStartLeaveTheOnePassResult) {
  const std::string bytes = manyDistinctKeys();
  const Result expected = scanOnce(bytes, nullptr);
  std::atomic<int> calls{0};
  ScanOptions onePass;
  onePass.parallelFrom = ~uint64_t{0};
  const std::string expectedStamped = scanStamped(bytes, onePass, &calls);
  bool gaveUp = false;
  bool wentOn = false;
  for (size_t starts = 0; starts < 120; starts += 3) {
    ParallelStats stats;
    ScanOptions options = parallel(997, 5, 64, 3, &stats);
    options.threadStarts = starts;
    ASSERT_EQ(expected, scanOnce(bytes, &options)) << starts;
    gaveUp = gaveUp || stats.gaveUp;
    wentOn = wentOn || (stats.threads > 0 && !stats.gaveUp);
    ASSERT_EQ(expectedStamped, scanStamped(bytes, options, &calls)) << starts;
  }
  EXPECT_TRUE(gaveUp);
  EXPECT_TRUE(wentOn);
}

}  // namespace
}  // namespace mirstat
