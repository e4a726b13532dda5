// libFuzzer target for mirstat-export's history, in a database in memory
// (no file, so that several workers can share a folder): arbitrary bytes
// (but compressed data) as a log that grows in three steps (the first two input
// bytes choose where the first two end, inside lines or not), each step
// recorded, then a copy of the whole log recorded too. What the history
// gives back must be what one scan of the whole log gives: the tables, keys
// that compare equal in their order, the sums of every day, and by the
// hour each key's sums and all keys' together.
//
// Then a log of numbered lines (no two alike, so that no piece repeats),
// each tossing one message, presented over several runs in slices cut at
// line ends, copies and concatenations, the whole log last: every line
// counts, and at most one piece's lines again at each place where a file
// parts from the log (its start, its end, a join).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "days/periods.h"
#include "fuzz_common.h"
#include "history/history.h"
#include "input/input.h"
#include "writers/writers.h"

namespace {

using namespace mirstat;
using fuzz::check;

// An unnamed regular file that holds `bytes`.
int fileOf(std::string_view bytes) {
  int fd = memfd_create("log", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
  return fd;
}

template <typename Record>
void appendDays(const StampedSums<Record>& sums, char kind, std::vector<std::string>* days) {
  for (const auto& entry : sums.entries) {
    days->push_back(std::string(1, kind) + std::to_string(entry.stamp) + " " +
                    std::string(keyOf(*entry.record)) + " " + std::to_string(entry.first) + " " +
                    std::to_string(entry.second));
  }
}

// Each key's traffic per stamp, as daysOf, with the days before `from`
// (unless `all`) summed into their day, as the history keeps the days
// whose hours its retention folded away.
template <typename Record>
void appendFolded(const StampedSums<Record>& sums, char kind, Day from, bool all,
                  std::map<std::string, std::pair<int64_t, int64_t>>* rows) {
  for (const auto& entry : sums.entries) {
    uint32_t stamp = entry.stamp;
    if (stamp != kUndatedStamp && !all && dayOfStamp(stamp) < from) stamp = stampOfDay(dayOfStamp(stamp));
    auto& row =
        (*rows)[std::string(1, kind) + std::to_string(stamp) + " " + std::string(keyOf(*entry.record))];
    row.first = wrappingAdd(row.first, entry.first);
    row.second = wrappingAdd(row.second, entry.second);
  }
}

std::string foldedDaysOf(DailyTraffic& traffic, Day from, bool all) {
  std::map<std::string, std::pair<int64_t, int64_t>> rows;
  appendFolded(traffic.echoDays, 'E', from, all, &rows);
  appendFolded(traffic.nodeDays, 'N', from, all, &rows);
  std::vector<std::string> days;
  for (const auto& [key, sums] : rows) {
    days.push_back(key + " " + std::to_string(sums.first) + " " + std::to_string(sums.second));
  }
  std::sort(days.begin(), days.end());
  std::string text;
  for (const std::string& day : days) text += day + "\n";
  return text;
}

// All keys' hours, by day and hour, where some hour holds traffic.
std::string hoursOf(const DailyTraffic& traffic) {
  std::map<Day, DayHours> byDay;
  for (const auto& [stamp, hours] : traffic.hours) addDayHours(byDay[dayOfStamp(stamp)], hours);
  std::string text;
  for (const auto& [day, hours] : byDay) {
    for (size_t h = 0; h < hours.size(); ++h) {
      const HourAmounts& a = hours[h];
      if (a.msgs == 0 && a.size == 0 && a.received == 0 && a.sent == 0) continue;
      text += std::to_string(day) + "T" + std::to_string(h) + " " + std::to_string(a.msgs) + " " +
              std::to_string(a.size) + " " + std::to_string(a.received) + " " + std::to_string(a.sent) + "\n";
    }
  }
  return text;
}

std::string daysOf(DailyTraffic& traffic) {
  std::vector<std::string> days;
  appendDays(traffic.echoDays, 'E', &days);
  appendDays(traffic.nodeDays, 'N', &days);
  std::sort(days.begin(), days.end());
  std::string text;
  for (const std::string& day : days) text += day + "\n";
  return text;
}

// The input's bytes, one after another, then a splitmix64 stream seeded
// by them, so that a short input makes a script of many steps too.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint64_t state = 0;
  unsigned byte() {
    if (at < size) {
      state = state * 0x100000001b3ull ^ data[at];
      return data[at++];
    }
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<unsigned>((z ^ (z >> 31)) & 0xff);
  }
  unsigned word() { return byte() | byte() << 8; }
};

std::string numberedLine(size_t i) {
  return "2026-12-" + std::to_string(20 + i / 700 % 3) + " 10:" + std::to_string(10 + i % 50) +
         ":00 RU.AREA" + std::to_string(i % 7) + ": toss - 1 msgs (" + std::to_string(i) + " bytes) #" +
         std::to_string(i) + "\n";
}

// The most lines that one piece of `bytes` holds, the lines after its last
// piece counted as one.
size_t mostLinesInAPiece(std::string_view bytes) {
  PieceCutter cutter;
  startPieces(cutter, 0);
  std::vector<Piece> pieces;
  cutPieces(cutter, bytes, &pieces);
  pieces.push_back(Piece{cutter.start, bytes.size() - cutter.start, Digest()});
  size_t most = 0;
  for (const Piece& piece : pieces) {
    const std::string_view lines = bytes.substr(piece.offset, piece.length);
    most = std::max(most, static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')));
  }
  return most;
}

void countsOnceUpToTheBound(const uint8_t* data, size_t size) {
  Script script{data, size};
  const size_t count = 50 + script.word() % 1000;
  std::vector<size_t> starts;  // of each line, and the log's end
  std::string log;
  for (size_t i = 0; i < count; ++i) {
    starts.push_back(log.size());
    log += numberedLine(i);
  }
  starts.push_back(log.size());
  auto slice = [&](size_t from, size_t to) {
    return std::string_view(log).substr(starts[from], starts[to] - starts[from]);
  };

  DateFormat dates;
  History history;
  std::string failure;
  check(openHistoryInMemory(history, &failure), "open");
  size_t partings = 0;
  size_t mostLines = 0;
  const unsigned runs = 1 + script.byte() % 4;
  for (unsigned run = 0; run <= runs; ++run) {
    std::vector<std::string> files;
    if (run == runs) {
      files.emplace_back(log);  // the whole log last, so that every line was given
      partings += 2;
    } else {
      for (unsigned n = 1 + script.byte() % 3; n > 0; --n) {
        std::string file;
        const unsigned slices = script.byte() % 4;  // 0: a copy of the whole log
        if (slices == 0) file = log;
        for (unsigned k = 0; k < slices; ++k) {
          const size_t from = script.word() % (count + 1);
          const size_t to = from + script.word() % (count + 1 - from);
          file += slice(from, to);
        }
        partings += std::max(slices, 1u) + 1;
        files.push_back(std::move(file));
      }
    }
    std::vector<LogToRecord> logs;
    for (const std::string& file : files) {
      mostLines = std::max(mostLines, mostLinesInAPiece(file));
      logs.push_back(LogToRecord{"log" + std::to_string(logs.size()), fileOf(file)});
    }
    std::vector<LogRecorded> results;
    check(recordLogs(history, logs, dates, &results).ok(), "record the run");
    for (const LogRecorded& result : results) check(result.failure.ok(), "every file is recorded");
    for (const LogToRecord& file : logs) ::close(file.fd);
  }

  DailyTraffic counted;
  check(loadTraffic(history, false, &counted).ok(), "load");
  std::vector<int64_t> perArea(7, 0);
  for (size_t i = 0; i < count; ++i) ++perArea[i % 7];
  int64_t msgs = 0;
  size_t areas = 0;
  walk(counted.echoes, [&](const EchoStat& echo) {
    const std::string_view name = echo.name;
    check(name.size() == 8 && name.substr(0, 7) == "RU.AREA" && name[7] >= '0' && name[7] <= '6',
          "only the log's areas");
    check(echo.msgs >= perArea[static_cast<size_t>(name[7] - '0')], "every line is counted");
    msgs += echo.msgs;
    ++areas;
  });
  check(areas == std::min<size_t>(count, 7), "every area is counted");
  check(static_cast<size_t>(msgs) <= count + partings * mostLines,
        "at most one piece's lines again per parting");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  countsOnceUpToTheBound(data, size);
  const std::string_view log(reinterpret_cast<const char*>(data) + 2, size - 2);
  // Compressed logs, whose beginnings are no logs at all, are the unit
  // tests' part.
  if ((log.size() >= 2 && static_cast<unsigned char>(log[0]) == 0x1F &&
       static_cast<unsigned char>(log[1]) == 0x8B) ||
      unreadCompression(log.substr(0, 8)) != nullptr) {
    return 0;
  }
  std::vector<size_t> ends = {log.size() * data[0] / 256, log.size() * data[1] / 256, log.size()};
  std::sort(ends.begin(), ends.end());

  DateFormat dates;
  History history;
  std::string failure;
  check(openHistoryInMemory(history, &failure), "open");
  int fd = memfd_create("log", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  size_t written = 0;
  for (size_t end : ends) {
    check(::pwrite(fd, log.data() + written, end - written, static_cast<off_t>(written)) ==
              static_cast<ssize_t>(end - written),
          "pwrite");
    written = end;
    RecordedLog recorded;
    check(recordLog(history, "log", fd, dates, nullptr, &recorded).ok(), "record");
  }
  int copy = fileOf(log);
  RecordedLog recorded;
  check(recordLog(history, "copy", copy, dates, nullptr, &recorded).ok(), "record the copy");
  check(recorded.kind == RecordedLog::Kind::kNothingNew, "a copy holds nothing new");
  // The end of a run that records, which folds each key's hours past the
  // retention, as mirstat-export does.
  check(keepHours(history).ok(), "keep the hours");

  DailyTraffic fromHistory, whole, fromLog;
  check(loadTraffic(history, false, &whole).ok(), "load");
  check(loadTraffic(history, true, &fromHistory).ok(), "load with days");
  const Stamping stamping = dayStamping(dates, fromLog);
  ScanOptions options;
  options.stamping = &stamping;
  options.dropLeadingNuls = true;  // as mirstat-export and the history read logs
  check(::lseek(copy, 0, SEEK_SET) == 0, "lseek");
  check(scanInput(fromLog.echoes, fromLog.nodes, copy, options, nullptr).ok(), "scan");
  DailyTraffic byHour, fromLogByHour;
  check(loadTrafficWithHours(history, true, &byHour).ok(), "load by the hour");
  Stamping hours = hourStamping(dates, fromLogByHour);
  hours.hours = &fromLogByHour.hours;
  options.stamping = &hours;
  check(::lseek(copy, 0, SEEK_SET) == 0, "lseek");
  check(scanInput(fromLogByHour.echoes, fromLogByHour.nodes, copy, options, nullptr).ok(),
        "scan by the hour");
  ::close(fd);
  ::close(copy);
  // Each key's hours as far as the retention keeps them: a line dated
  // far ahead moves the kept days past the others.
  bool allHours = false;
  const Day keptFrom = keyHoursFrom(history.hours, &allHours);
  check(foldedDaysOf(byHour, keptFrom, allHours) == foldedDaysOf(fromLogByHour, keptFrom, allHours),
        "each key's hours");
  check(hoursOf(byHour) == hoursOf(fromLogByHour), "all keys' hours");

  // Named as counted when the log held traffic; a log of banners alone is
  // no copy worth a message.
  const bool traffic = !fromLog.echoDays.entries.empty() || !fromLog.nodeDays.entries.empty();
  check(recorded.countedAs.empty() || recorded.countedAs == "log", "a copy is named as the log");
  check(!traffic || recorded.countedAs == "log", "a copy of traffic is named as counted");

  const std::string expected = fuzz::dump(fromLog.echoes, fromLog.nodes);
  check(fuzz::dump(whole.echoes, whole.nodes) == expected, "the whole tables");
  check(fuzz::dump(fromHistory.echoes, fromHistory.nodes) == expected, "the tables summed from the days");
  check(daysOf(fromHistory) == daysOf(fromLog), "the days");
  return 0;
}
