#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/file_descriptor.h"
#include "history/history.h"

namespace mirstat {
namespace {

FileDescriptor logFile(const std::string& bytes) {
  FileDescriptor fd(::memfd_create("log", MFD_CLOEXEC));
  EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

constexpr char kLog[] =
    "2026-12-20 10:00:00 RU.AREA1: toss - 2 msgs (100 bytes)\n"
    "2026-12-21 10:00:00 RU.AREA2: toss - 3 msgs (200 bytes)\n";

// A log that cannot be read fails as a log and the run goes on with the
// others; a history that may not be written fails as the history, which
// ends the run.
TEST(RecordLogs, FailuresSayWhichPartFailed) {
  History history;
  std::string text;
  ASSERT_TRUE(openHistoryInMemory(history, &text)) << text;
  const DateFormat dates;
  FileDescriptor good = logFile(kLog);
  FileDescriptor folder(::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const FileDescriptor copy = logFile(kLog);
  std::vector<LogRecorded> results;
  const Failure run = recordLogs(
      history, {LogToRecord{"folder", folder.get()}, LogToRecord{"good", good.get()}, {"copy", copy.get()}},
      dates, &results);
  ASSERT_TRUE(run.ok()) << run.text;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].failure.part, FailedPart::kLog);
  EXPECT_EQ(results[0].failure.text, std::strerror(EISDIR));
  EXPECT_FALSE(results[0].failure.endsRun());
  EXPECT_TRUE(results[1].failure.ok());
  EXPECT_TRUE(results[2].failure.ok());
  // Of two same logs the first by path is recorded, the other counted as it.
  EXPECT_EQ(results[2].recorded.kind, RecordedLog::Kind::kNew);
  EXPECT_EQ(results[1].recorded.kind, RecordedLog::Kind::kNothingNew);
  EXPECT_EQ(results[1].recorded.countedAs, "copy");

  history.readOnly = true;
  FileDescriptor grown =
      logFile(std::string(kLog) + "2026-12-22 10:00:00 RU.AREA3: toss - 1 msgs (5 bytes)\n");
  RecordedLog recorded;
  const Failure refused = recordLog(history, "grown", grown.get(), dates, nullptr, &recorded);
  EXPECT_EQ(refused.part, FailedPart::kHistory);
  EXPECT_EQ(refused.kind, FailureKind::kRefused);
  EXPECT_TRUE(refused.endsRun());
}

}  // namespace
}  // namespace mirstat
