#include "run/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mirstat {
namespace {

// A fresh folder, removed with what it holds at the end of the test.
class Folder {
 public:
  Folder() {
    char name[] = "/tmp/mirstat-output-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Folder() { EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, in sorted order.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    DIR* folder = ::opendir(path_.c_str());
    while (dirent* entry = ::readdir(folder)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

std::string readFile(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY);
  char buffer[256];
  ssize_t count;
  while (fd >= 0 && (count = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(count));
  if (fd >= 0) ::close(fd);
  return text;
}

TEST(OutputFile, ReplacedOnlyWhenFinished) {
  for (TemporaryKind kind : {TemporaryKind::kUnnamedFirst, TemporaryKind::kNamed}) {
    Folder folder;
    writeFile(folder / "d.csv", "old");
    OutputFile output;
    ASSERT_TRUE(openOutput(folder / "d.csv", &output, kind).ok());
    EXPECT_EQ(output.unnamed, kind == TemporaryKind::kUnnamedFirst);
    ASSERT_EQ(::write(output.fd, "new", 3), 3);
    // Until it is finished, the old file is all that a reader sees; the
    // unnamed file is not even in the folder.
    EXPECT_EQ(readFile(folder / "d.csv"), "old");
    EXPECT_EQ(folder.names().size(), kind == TemporaryKind::kUnnamedFirst ? 1u : 2u);
    ASSERT_TRUE(finishOutput(output).ok());
    EXPECT_EQ(readFile(folder / "d.csv"), "new");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"d.csv"});

    {
      // Not finished: its end removes what it wrote.
      OutputFile unfinished;
      ASSERT_TRUE(openOutput(folder / "d.csv", &unfinished, kind).ok());
      ASSERT_EQ(::write(unfinished.fd, "lost", 4), 4);
      EXPECT_EQ(folder.names().size(), kind == TemporaryKind::kUnnamedFirst ? 1u : 2u);
    }
    EXPECT_EQ(readFile(folder / "d.csv"), "new");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"d.csv"});
  }
}

// The new file takes the old one's owner, group and mode, as install -o and
// -g would: here by root, for a user's file; a hard link to the old file
// keeps the old contents.
TEST(OutputFile, ReplacedWithItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  for (TemporaryKind kind : {TemporaryKind::kUnnamedFirst, TemporaryKind::kNamed}) {
    Folder folder;
    writeFile(folder / "page.html", "old");
    ASSERT_EQ(::chown((folder / "page.html").c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod((folder / "page.html").c_str(), 0640), 0);
    ASSERT_EQ(::link((folder / "page.html").c_str(), (folder / "linked").c_str()), 0);
    OutputFile output;
    ASSERT_TRUE(openOutput(folder / "page.html", &output, kind).ok());
    ASSERT_EQ(::write(output.fd, "new", 3), 3);
    ASSERT_TRUE(finishOutput(output).ok());
    struct stat info;
    ASSERT_EQ(::stat((folder / "page.html").c_str(), &info), 0);
    EXPECT_EQ(12345u, info.st_uid);
    EXPECT_EQ(23456u, info.st_gid);
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_EQ(readFile(folder / "page.html"), "new");
    EXPECT_EQ(readFile(folder / "linked"), "old");
  }
}

// Where only a named temporary file can be had, every signal whose default
// ends the program removes it first, and still ends the program by that
// signal.
TEST(OutputFile, NamedTemporaryGoesWithEverySignal) {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  signals.push_back(SIGRTMIN);
  signals.push_back(SIGRTMAX);
  for (int number : signals) {
    SCOPED_TRACE(number);
    Folder folder;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      std::signal(number, SIG_DFL);
      OutputFile output;
      if (!openOutput(folder / "d.csv", &output, TemporaryKind::kNamed).ok()) ::_exit(100);
      if (output.temporary.empty()) ::_exit(101);
      ::kill(::getpid(), number);
      ::_exit(102);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
  }
}

// What cannot be opened says why, as the output's or the log's failure,
// and leaves nothing behind.
TEST(OutputFile, FailuresSayWhy) {
  Folder folder;
  ASSERT_EQ(::symlink("loop", (folder / "loop").c_str()), 0);
  const struct {
    std::string path;
    int error;
  } outputs[] = {
      {folder / "missing/d.csv", ENOENT},
      {folder / "loop", ELOOP},
      {"", ENOENT},
  };
  for (const auto& c : outputs) {
    OutputFile output;
    const Failure failure = openOutput(c.path, &output);
    EXPECT_EQ(failure.part, FailedPart::kOutput) << c.path;
    EXPECT_EQ(failure.kind, FailureKind::kSystem) << c.path;
    EXPECT_EQ(failure.text, std::strerror(c.error)) << c.path;
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"loop"});

  OpenLog log;
  EXPECT_EQ(openLog(folder / "missing.log", true, &log).text, std::strerror(ENOENT));
  EXPECT_EQ(openLog("-", false, &log).text, std::strerror(EBADF));
  EXPECT_TRUE(openLog("-", true, &log).ok());
  EXPECT_EQ(log.fd, STDIN_FILENO);
  EXPECT_FALSE(log.owned.open());  // standard input stays open
}

TEST(OutputFile, SameFileThroughLinks) {
  Folder folder;
  writeFile(folder / "a.log", "a");
  writeFile(folder / "b.log", "b");
  ASSERT_EQ(::link((folder / "a.log").c_str(), (folder / "hard.log").c_str()), 0);
  ASSERT_EQ(::symlink("a.log", (folder / "soft.log").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  const std::vector<std::string> logs = {folder / "b.log", folder / "nosuch", folder / "soft.log"};
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "a.log"), logs), 2);
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "hard.log"), logs), 2);
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "b.log"), logs), 0);
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "new.csv"), logs), -1);
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "nosuch"), logs), -1);
  EXPECT_EQ(findSameFile(identityOfOutput(""), logs), -1);
  // Shared harmlessly: a FIFO, a character device.
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "fifo"), {folder / "fifo"}), -1);
  EXPECT_EQ(findSameFile(identityOfOutput("/dev/null"), {"/dev/null"}), -1);
  // Standard input is the log "-".
  int saved = ::dup(STDIN_FILENO);
  int log = ::open((folder / "hard.log").c_str(), O_RDONLY);
  ASSERT_GE(log, 0);
  ::dup2(log, STDIN_FILENO);
  ::close(log);
  EXPECT_EQ(findSameFile(identityOfOutput(folder / "soft.log"), {folder / "b.log", "-"}), 1);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

}  // namespace
}  // namespace mirstat
