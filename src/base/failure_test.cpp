/*
 * Checks two small value types: the failure that functions return, and the owner that closes a
 * file descriptor. Failures are built, assigned to a part and asked whether they end the run.
 * Ownership is moved, released and replaced over real descriptors, with the raw number kept aside
 * so that the kernel, not the wrapper, says whether it is still open.
 */
#include "base/failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_descriptor.h"

namespace mirstat {
namespace {

TEST(Failure, KindPartAndText) {
  const Failure none;
  EXPECT_TRUE(none.ok());
  EXPECT_FALSE(none.endsRun());
  // Said of a part, a success stays one.
  EXPECT_EQ(failedIn(FailedPart::kHistory, none).part, FailedPart::kNone);

  const Failure missing = systemFailure(ENOENT);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind, FailureKind::kSystem);
  EXPECT_EQ(missing.text, std::strerror(ENOENT));

  const struct {
    FailedPart part;
    bool endsRun;
  } cases[] = {
      {FailedPart::kNone, false},
      {FailedPart::kLog, false},
      {FailedPart::kHistory, true},
      {FailedPart::kOutput, true},
  };
  for (const auto& c : cases) {
    const Failure failure = failedIn(c.part, failureOf(FailureKind::kData, "bad"));
    EXPECT_EQ(failure.part, c.part);
    EXPECT_EQ(failure.endsRun(), c.endsRun) << static_cast<int>(c.part);
    EXPECT_EQ(failure.text, "bad");
  }
}

// F_GETFD changes nothing and fails with EBADF on a number that is not open, so it serves as a
// probe.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesOnceWithItsLastOwner) {
  int raw = -1;
  {
    FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = first.get();
    ASSERT_TRUE(first.open());
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.open());
    EXPECT_EQ(second.get(), raw);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(isOpen(raw));
  }
  // The probe must come before the next open, which may take the same lowest free number and make
  // it look open.
  EXPECT_FALSE(isOpen(raw));

  FileDescriptor released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = released.release();
  EXPECT_FALSE(released.open());
  EXPECT_TRUE(isOpen(raw));
  ::close(raw);

  // A failed open holds nothing; reset closes what was held.
  FileDescriptor failed(::open("/nonexistent/file", O_RDONLY));
  EXPECT_FALSE(failed.open());
  // With nothing held, close reports success without calling close(2).
  EXPECT_EQ(failed.close(), 0);
  FileDescriptor replaced(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = replaced.get();
  replaced.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_NE(replaced.get(), raw);  // opened before the old one closed
  EXPECT_FALSE(isOpen(raw));
  EXPECT_EQ(replaced.close(), 0);
  EXPECT_FALSE(replaced.open());
}

}  // namespace
}  // namespace mirstat
