// libFuzzer target for mirstat-export's history, in a database in memory
// (no file, so that several workers can share a folder): arbitrary bytes
// (but compressed data) as a log that grows in three steps (the first two input
// bytes choose where the first two end, inside lines or not), each step
// recorded, then a copy of the whole log recorded too. What the history
// gives back must be what one scan of the whole log gives: the tables, keys
// that compare equal in their order, and the sums of every day.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

std::string daysOf(DailyTraffic& traffic) {
  std::vector<std::string> days;
  appendDays(traffic.echoDays, 'E', &days);
  appendDays(traffic.nodeDays, 'N', &days);
  std::sort(days.begin(), days.end());
  std::string text;
  for (const std::string& day : days) text += day + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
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
    RecordFailure failed;
    check(recordLog(history, "log", fd, dates, nullptr, &recorded, &failed), "record");
  }
  int copy = fileOf(log);
  RecordedLog recorded;
  RecordFailure failed;
  check(recordLog(history, "copy", copy, dates, nullptr, &recorded, &failed), "record the copy");
  check(recorded.kind == RecordedLog::Kind::kNothingNew, "a copy holds nothing new");

  DailyTraffic fromHistory, whole, fromLog;
  check(loadTraffic(history, false, &whole, &failure), "load");
  check(loadTraffic(history, true, &fromHistory, &failure), "load with days");
  const Stamping stamping = dayStamping(dates, fromLog);
  ScanOptions options;
  options.stamping = &stamping;
  check(::lseek(copy, 0, SEEK_SET) == 0, "lseek");
  InputFailure scanFailure;
  check(scanInput(fromLog.echoes, fromLog.nodes, copy, options, nullptr, &scanFailure), "scan");
  ::close(fd);
  ::close(copy);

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
