// Reading a log again from where it was last read: what a first reading
// counted, and a second one from its unfinished line on, add up to what one
// reading of the whole log counts, plain or gzip-compressed, on one core or
// several.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/input.h"

namespace mirstat {
namespace {

// A log of toss, sent and received lines with keys that compare equal
// (2:5020/1234 and 2:5020/1234.0), CR LF here and there.
std::string makeLog(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const std::string stamp = "2026-12-2" + std::to_string(i % 3) + " 10:00:00 ";
    switch (i % 5) {
      case 0:
        log += stamp + "RU.AREA" + std::to_string(i % 17) + ": toss - 2 msgs (" + std::to_string(i) +
               " bytes)\n";
        break;
      case 1:
        log += stamp + "[01] Sent to 2:5020/1234 - " + std::to_string(i) + " bytes\r\n";
        break;
      case 2:
        log += stamp + "[01] Sent to 2:5020/1234.0 - " + std::to_string(3 * i) + " bytes\n";
        break;
      case 3:
        log += stamp + "[02] [Inbound] (" + std::to_string(i) + " bytes from 1:103/" + std::to_string(i % 7) +
               ")\n";
        break;
      default:
        log += "   \t" + stamp + "Mirel Tosser started\n";
    }
  }
  return log;
}

std::string tablesText(EchoTable& echoes, NodeTable& nodes) {
  std::string text;
  walk(echoes, [&](const EchoStat& r) {
    text += r.name + " " + std::to_string(r.msgs) + " " + std::to_string(r.size) + "\n";
  });
  walk(nodes, [&](const NodeStat& r) {
    text += r.addressText + " " + std::to_string(r.received) + " " + std::to_string(r.sent) + "\n";
  });
  return text;
}

// A file that holds `bytes`, gzip-compressed or not, removed with it.
struct LogFile {
  LogFile(const std::string& bytes, bool compressed) {
    char name[] = "/tmp/mirstat-resume-XXXXXX";
    int made = mkstemp(name);
    EXPECT_GE(made, 0);
    ::close(made);
    path = name;
    if (compressed) {
      gzFile out = gzopen(name, "wb");
      // In two members, as `cat a.gz b.gz` writes them.
      const size_t half = bytes.size() / 2;
      gzwrite(out, bytes.data(), static_cast<unsigned>(half));
      gzclose(out);
      out = gzopen(name, "ab");
      gzwrite(out, bytes.data() + half, static_cast<unsigned>(bytes.size() - half));
      gzclose(out);
    } else {
      int out = ::open(name, O_WRONLY | O_TRUNC);
      EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(out, bytes.data(), bytes.size()));
      ::close(out);
    }
    fd = ::open(name, O_RDONLY);
  }
  ~LogFile() {
    ::close(fd);
    ::unlink(path.c_str());
  }
  std::string path;
  int fd = -1;
};

// Scans `bytes` from `from` on: the finished lines into `finished`, the
// unfinished one into tables of its own, which are added to `unfinished`'s
// text.
ResumedScan scanBytes(const std::string& bytes, bool compressed, bool parallel, uint64_t from,
                      EchoTable& echoes, NodeTable& nodes, EchoTable& lastEchoes, NodeTable& lastNodes) {
  LogFile file(bytes, compressed);
  LogSource source;
  const Failure opening = openLogSource(file.fd, &source);
  EXPECT_TRUE(opening.ok()) << opening.text;
  EXPECT_EQ(compressed, source.compressed);
  EXPECT_EQ(!compressed, source.head.size() == std::min<size_t>(bytes.size(), kDigestWindow));
  EXPECT_TRUE(readLogHead(source).ok());
  EXPECT_EQ(bytes.substr(0, static_cast<size_t>(kDigestWindow)), source.head);
  ScanTarget finished{&echoes, &nodes, ScanOptions()};
  ParallelStats stats;
  if (parallel) {
    finished.options.parallelFrom = 0;
    finished.options.workers = 3;
    finished.options.pieceSize = 997;
    finished.options.stats = &stats;
  }
  ScanTarget unfinished{&lastEchoes, &lastNodes, ScanOptions()};
  ResumedScan result;
  const Failure failure = scanFrom(source, from, {}, finished, unfinished, nullptr, &result);
  EXPECT_TRUE(failure.ok()) << failure.text;
  EXPECT_EQ(bytes.size(), result.length);
  // The workers take the finished lines, when there are enough of them.
  if (parallel && result.unfinishedFrom > from + 10000) {
    EXPECT_TRUE(stats.pieces > 1 && !stats.gaveUp) << stats.pieces;
  }
  const size_t window = static_cast<size_t>(std::min<uint64_t>(kDigestWindow, bytes.size()));
  EXPECT_TRUE(digestOf(bytes.substr(bytes.size() - window)) == result.end);
  return result;
}

std::string wholeScan(const std::string& bytes) {
  EchoTable echoes;
  NodeTable nodes;
  LogFile file(bytes, false);
  EXPECT_TRUE(scanInput(echoes, nodes, file.fd, nullptr).ok());
  return tablesText(echoes, nodes);
}

// For each place a first reading stops at: its finished and unfinished
// lines are the whole of that part, and a second reading of the whole log
// from the unfinished line on completes the finished ones to the whole log.
void expectReadingsAddUp(const std::string& log, const std::vector<size_t>& cuts) {
  for (bool compressed : {false, true}) {
    for (bool parallel : {false, true}) {
      if (compressed && parallel) continue;
      for (size_t cut : cuts) {
        SCOPED_TRACE("cut " + std::to_string(cut) + (compressed ? " gzip" : "") +
                     (parallel ? " parallel" : ""));
        const std::string part = log.substr(0, cut);
        EchoTable echoes, firstLast, secondLast;
        NodeTable nodes, firstLastNodes, secondLastNodes;
        ResumedScan first =
            scanBytes(part, compressed, parallel, 0, echoes, nodes, firstLast, firstLastNodes);
        ASSERT_LE(first.unfinishedFrom, first.length);
        EXPECT_EQ(part.find('\n', first.unfinishedFrom), std::string::npos);
        {
          EchoTable both;
          NodeTable bothNodes;
          LogFile file(part, false);
          ASSERT_TRUE(scanInput(both, bothNodes, file.fd, nullptr).ok());
          // What the first reading counted, the unfinished line added last.
          EchoTable sum;
          NodeTable sumNodes;
          walk(echoes, [&](const EchoStat& r) { addEchoTraffic(sum, r.name, r.msgs, r.size); });
          walk(firstLast, [&](const EchoStat& r) { addEchoTraffic(sum, r.name, r.msgs, r.size); });
          walk(nodes,
               [&](const NodeStat& r) { addNodeTraffic(sumNodes, r.addressText, r.received, r.sent); });
          walk(firstLastNodes,
               [&](const NodeStat& r) { addNodeTraffic(sumNodes, r.addressText, r.received, r.sent); });
          EXPECT_EQ(tablesText(both, bothNodes), tablesText(sum, sumNodes));
        }
        ResumedScan second = scanBytes(log, compressed, parallel, first.unfinishedFrom, echoes, nodes,
                                       secondLast, secondLastNodes);
        walk(secondLast, [&](const EchoStat& r) { addEchoTraffic(echoes, r.name, r.msgs, r.size); });
        walk(secondLastNodes,
             [&](const NodeStat& r) { addNodeTraffic(nodes, r.addressText, r.received, r.sent); });
        EXPECT_EQ(wholeScan(log), tablesText(echoes, nodes));
        EXPECT_EQ(log.size(), second.length);
      }
    }
  }
}

TEST(ResumedScan, ReadingsFromTheUnfinishedLineAddUpToOneReading) {
  const std::string log = makeLog(3000) + "2026-12-22 10:00:00 RU.LAST: toss - 1 msgs (12345 bytes)";
  expectReadingsAddUp(log, {1, 30, 57, 58, 4095, 65536, 65537, 70001, log.size() - 7, log.size()});
}

TEST(ResumedScan, LogEndsAfterWhiteSpaceOrCtrlZ) {
  const std::string lines = makeLog(40);
  for (const std::string& end : {std::string(" \t\r\n  "), std::string("\x1A"), std::string("\n\x1A")}) {
    const std::string log = lines + end + "2026-12-22 10:00:00 RU.MORE: toss - 1 msgs (5 bytes)\n";
    expectReadingsAddUp(log, {lines.size() + end.size()});
  }
}

TEST(ResumedScan, UnfinishedLineLongerThanTheLineLimit) {
  // Only the line's first kMaxLineLength bytes count, before and after it
  // is finished.
  const std::string lines = makeLog(100);
  const std::string longLine =
      "2026-12-22 10:00:00 RU.LONG: toss - 3 msgs (77 bytes) " + std::string(kMaxLineLength + 4096, 'x');
  const std::string log = lines + longLine + "\r\n" + makeLog(10);
  expectReadingsAddUp(
      log, {lines.size() + 100, lines.size() + kMaxLineLength + 2, lines.size() + longLine.size()});
}

TEST(Digests, OfPrefixesInOnePassAreThoseOfEachPrefix) {
  const std::string bytes = makeLog(50);
  const std::vector<size_t> lengths = {0, 1, 7, 8, 9, 15, 16, 17, 255, 256, 257, 1000, bytes.size()};
  const std::vector<Digest> digests = digestsOfPrefixes(bytes, lengths);
  ASSERT_EQ(lengths.size(), digests.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_TRUE(digestOf(bytes.substr(0, lengths[i])) == digests[i]) << lengths[i];
  }
}

// The digests as a history stores them (high word, then low, each most
// significant byte first). Histories keep them for good: a change here is
// a new history version with its upgrade, never a new expected value.
std::string storedHex(Digest digest) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                static_cast<unsigned long long>(digest.low));
  return text;
}

TEST(Digests, KnownAnswers) {
  std::string window;
  for (size_t i = 0; window.size() < kDigestWindow + 5; ++i) window += static_cast<char>(i * 131 % 251);
  const struct {
    std::string bytes;
    const char* stored;
  } cases[] = {
      {"", "08fb4775eb6ad629c4c9f8a946874fc5"},
      {std::string(1, '\0'), "9748c853a2e5f1da87ce87f3caf2a825"},
      {"2026-12-22 10:00:00 RU.FIDO: toss - 3 msgs (1234 bytes)\n", "63ad4f33d324da6cb5cf27498f1540db"},
      {std::string(15, 'x'), "1baa1521427a1b3ff2db82fcc248c48a"},
      {std::string(16, 'x'), "04a07977010b7daf94f36922446b1b04"},
      {window, "02c67098d3f33d79c24593e6a920d5ae"},
  };
  for (const auto& known : cases)
    EXPECT_EQ(known.stored, storedHex(digestOf(known.bytes))) << known.bytes.size();
}

TEST(LogSource, RefusesWhatIsNotARegularFile) {
  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe(pipeEnds));
  LogSource source;
  const Failure failure = openLogSource(pipeEnds[0], &source);
  EXPECT_EQ(failure.kind, FailureKind::kRefused);
  EXPECT_EQ("not a regular file", failure.text);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(LogSource, FailuresSayTheirKind) {
  // A directory, and the data of a compressor that is not read.
  LogSource source;
  const int folder = ::open("/tmp", O_RDONLY | O_DIRECTORY);
  const Failure directory = openLogSource(folder, &source);
  ::close(folder);
  EXPECT_EQ(directory.kind, FailureKind::kSystem);
  EXPECT_EQ(directory.text, std::strerror(EISDIR));
  LogFile xz(std::string("\xFD"
                         "7zXZ\0rest",
                         10),
             false);
  const Failure compressed = openLogSource(xz.fd, &source);
  EXPECT_EQ(compressed.kind, FailureKind::kCompressor);
  EXPECT_EQ(logFailureText(compressed, "old log", "h.db"),
            "compressed with xz; decompress it first (xz -dc 'old log' | mirstat-export --db=h.db -)");
  // The same from a descriptor that is only scanned.
  EchoTable echoes;
  NodeTable nodes;
  EXPECT_EQ(logFailureText(scanInput(echoes, nodes, xz.fd, nullptr), "-", "", "mirstat-check"),
            "compressed with xz; decompress it first (xz -dc - | mirstat-check -)");
}

// A taker's failure stops the cutting and comes back as it was given,
// whether the pieces are cut beside the scan or on its way.
TEST(ResumedScan, TakersFailureStopsTheCutting) {
  const std::string log = makeLog(20000);
  for (bool compressed : {false, true}) {
    LogFile file(log, compressed);
    LogSource source;
    ASSERT_TRUE(openLogSource(file.fd, &source).ok());
    EchoTable echoes, lastEchoes;
    NodeTable nodes, lastNodes;
    ScanTarget finished{&echoes, &nodes, ScanOptions()};
    ScanTarget unfinished{&lastEchoes, &lastNodes, ScanOptions()};
    int batches = 0;
    const PieceTaker take = [&](const std::vector<Piece>&) {
      ++batches;
      return failedIn(FailedPart::kHistory, failureOf(FailureKind::kRefused, "no room"));
    };
    ResumedScan result;
    PieceEnd end;
    const Failure failure = scanAndCutFrom(source, 0, 0, finished, unfinished, nullptr, &result, take, &end);
    EXPECT_EQ(failure.kind, FailureKind::kRefused) << compressed;
    EXPECT_EQ(failure.part, FailedPart::kHistory);
    EXPECT_EQ(failure.text, "no room");
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(result.length, log.size());  // the scan itself went on
    batches = 0;
    EXPECT_EQ(cutLogPieces(source, 0, take, &end).text, "no room");
    EXPECT_EQ(batches, 1);
  }
}

TEST(LogSource, ProbesWindowsBeforeEachEnd) {
  const std::string log = makeLog(4000);
  for (bool compressed : {false, true}) {
    LogFile file(log, compressed);
    LogSource source;
    ASSERT_TRUE(openLogSource(file.fd, &source).ok());
    ASSERT_TRUE(readLogHead(source).ok());
    std::vector<WindowProbe> probes(4);
    probes[0].end = 10;
    probes[1].end = log.size();
    probes[2].end = 100000;
    probes[3].end = log.size() + 1;
    ASSERT_TRUE(probeWindows(source, probes).ok());
    EXPECT_TRUE(probes[0].reached && probes[0].digest == digestOf(log.substr(0, 10)));
    EXPECT_TRUE(probes[1].reached && probes[1].digest == digestOf(log.substr(log.size() - kDigestWindow)));
    EXPECT_TRUE(probes[2].reached &&
                probes[2].digest == digestOf(log.substr(100000 - kDigestWindow, kDigestWindow)));
    EXPECT_FALSE(probes[3].reached);
    EXPECT_TRUE(source.lengthKnown);
    EXPECT_EQ(log.size(), source.length);
  }
}

}  // namespace
}  // namespace mirstat
