#include "run/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirstat {

namespace {

constexpr std::string_view kStandardOutput = "standard output";
constexpr char kTemporaryPrefix[] = "/.mirstat-export.";
constexpr int kRandomLetters = 6;

// The named temporary file while it exists, for the handlers to remove. A
// copy of its own, so that no object's lifetime matters to a handler.
char temporaryPath[PATH_MAX];
volatile sig_atomic_t haveTemporary = 0;

void rememberTemporary(const std::string& path) {
  std::memcpy(temporaryPath, path.c_str(), path.size() + 1);
  haveTemporary = 1;
}

void forgetTemporary() { haveTemporary = 0; }

// Ended by a signal: the temporary file goes, then the signal ends us as it
// would have. The signal is blocked while its handler runs, so the raise
// takes effect on return.
void endBySignal(int number) {
  removeOutputTemporary();
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// Every signal whose default action ends the process and that can be caught,
// where it still has that default (an ignored signal stays ignored, and a
// handler that a sanitizer installed stays in place).
void removeTemporaryOnEverySignal() {
  static const int kEndingSignals[] = {
      SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
      SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
  };
  auto install = [](int number) {
    struct sigaction current;
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = endBySignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
  };
  for (int number : kEndingSignals) install(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) install(number);
}

int namedDescriptor(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  constexpr std::string_view kFdFolder = "/dev/fd/";
  if (path.compare(0, kFdFolder.size(), kFdFolder) != 0) return -1;
  std::string_view number = std::string_view(path).substr(kFdFolder.size());
  if (number.empty() || number.size() > 9) return -1;
  int fd = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

// Follows `path` through symbolic links, as an open would, to the file that
// it names in the end, which need not exist yet. Fails when the links go
// round (ELOOP) or cannot be read.
Failure resolveLinks(std::string path, std::string* resolved) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = path;
      return Failure();
    }
    std::string link(PATH_MAX, '\0');
    ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return systemFailure(errno);
    link.resize(static_cast<size_t>(length));
    if (link.empty() || link[0] != '/') {
      size_t slash = path.rfind('/');
      link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
    path = link;
  }
  return systemFailure(ELOOP);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name for the temporary file in `folder`, with random letters that
// differ from one call to the next.
std::string temporaryName(const std::string& folder) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t calls = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                  (static_cast<uint64_t>(::getpid()) << 40) ^ (++calls * 0x9E3779B97F4A7C15u);
  std::string name = folder + kTemporaryPrefix;
  for (int i = 0; i < kRandomLetters; ++i) {
    name += kLetters[bits % (sizeof kLetters - 1)];
    bits = bits / (sizeof kLetters - 1) * 0x9E3779B97F4A7C15u + 0x632BE59BD9B4E019u;
  }
  return name;
}

// The unnamed file is linked in through /proc, the way that needs no
// privilege: without /proc the named temporary file is used instead.
bool canLinkUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

bool linkUnnamed(int fd, const std::string& name) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Links the complete unnamed file in under a temporary name and renames it
// over the target. Signals wait meanwhile, so that the name cannot be left
// behind by anything but SIGKILL in that instant.
Failure linkOverTarget(const OutputFile& output) {
  const std::string folder = folderOf(output.target);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  bool done = false;
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName(folder);
    if (!linkUnnamed(output.fd, name)) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    done = ::rename(name.c_str(), output.target.c_str()) == 0;
    error = errno;
    if (!done) ::unlink(name.c_str());
    break;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return done ? Failure() : systemFailure(error);
}

Failure openNamedTemporary(const std::string& folder, OutputFile* output) {
  std::string temporary = folder + kTemporaryPrefix + std::string(kRandomLetters, 'X');
  if (temporary.size() >= sizeof temporaryPath) return systemFailure(ENAMETOOLONG);
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.open()) return systemFailure(errno);
  output->temporary = temporary;
  rememberTemporary(temporary);
  removeTemporaryOnEverySignal();
  Failure kept = keepAboveStandardStreams(&fd);
  output->owned = std::move(fd);
  output->fd = output->owned.get();
  return kept;
}

// Gives the new file the owner and group of the one it replaces, where the
// run may: root gives any, another user only a group it belongs to, and a
// refusal leaves them the run's own.
void keepOwner(int fd, const struct stat& replaced) {
  struct stat now;
  if (::fstat(fd, &now) != 0 || (now.st_uid == replaced.st_uid && now.st_gid == replaced.st_gid)) return;
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) == 0 || now.st_gid == replaced.st_gid) return;
  int ignored = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  (void)ignored;
}

// Closes the output and removes its temporary file; the target stays as it
// was.
void discardOutput(OutputFile& output) {
  output.owned.reset();
  output.fd = -1;
  if (!output.temporary.empty()) {
    ::unlink(output.temporary.c_str());
    forgetTemporary();
    output.temporary.clear();
  }
}

FileIdentity identityOf(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  return identity;
}

}  // namespace

Failure keepAboveStandardStreams(FileDescriptor* fd) {
  if (!fd->open() || fd->get() > STDERR_FILENO) return Failure();
  FileDescriptor moved(::fcntl(fd->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  const Failure failure = moved.open() ? Failure() : systemFailure(errno);
  *fd = std::move(moved);
  return failure;
}

void removeOutputTemporary() {
  if (haveTemporary) ::unlink(temporaryPath);
}

namespace {

// An existing file that is no regular file, written directly.
Failure openDirectly(OutputFile* output) {
  output->owned.reset(::open(output->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!output->owned.open()) return systemFailure(errno);
  const Failure kept = keepAboveStandardStreams(&output->owned);
  output->fd = output->owned.get();
  return kept;
}

// The unnamed file in `folder`, where the file system makes one: false in
// `*made` when it does not (EISDIR and EINVAL: a kernel or a file system
// without O_TMPFILE).
Failure openUnnamed(const std::string& folder, OutputFile* output, bool* made) {
  *made = false;
  FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd.open()) {
    const int error = errno;
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? Failure() : systemFailure(error);
  }
  *made = true;
  output->unnamed = true;
  const Failure kept = keepAboveStandardStreams(&fd);
  output->owned = std::move(fd);
  output->fd = output->owned.get();
  return kept;
}

Failure openFile(const std::string& path, OutputFile* output, TemporaryKind kind) {
  output->fd = namedDescriptor(path);
  if (output->fd >= 0) return Failure();
  if (path.empty()) return systemFailure(ENOENT);
  if (Failure resolved = resolveLinks(path, &output->target); !resolved.ok()) return resolved;
  struct stat info;
  mode_t mode = 0;
  bool replacing = false;
  if (::stat(output->target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return openDirectly(output);
    mode = info.st_mode & 07777;
    replacing = true;
  } else if (const int error = errno; error == ENOENT) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  } else {
    return systemFailure(error);
  }
  const std::string folder = folderOf(output->target);
  bool unnamed = false;
  if (kind == TemporaryKind::kUnnamedFirst && canLinkUnnamedFiles()) {
    if (Failure opened = openUnnamed(folder, output, &unnamed); !opened.ok()) return opened;
  }
  if (!unnamed) {
    if (Failure opened = openNamedTemporary(folder, output); !opened.ok()) return opened;
  }
  // The owner first: a change of owner clears the set-user-ID and
  // set-group-ID bits, which the mode then gives back.
  if (replacing) keepOwner(output->fd, info);
  return ::fchmod(output->fd, mode) == 0 ? Failure() : systemFailure(errno);
}

Failure finishFile(OutputFile& output) {
  if (!output.owned.open()) return Failure();
  const bool replacing = output.unnamed || !output.temporary.empty();
  if (replacing && ::fsync(output.fd) != 0) return systemFailure(errno);
  if (output.unnamed) {
    if (Failure linked = linkOverTarget(output); !linked.ok()) return linked;
    output.owned.reset();  // the data is synced and in place
    output.fd = -1;
    return Failure();
  }
  output.fd = -1;
  if (output.owned.close() != 0) return systemFailure(errno);
  if (!replacing) return Failure();
  if (::rename(output.temporary.c_str(), output.target.c_str()) != 0) return systemFailure(errno);
  forgetTemporary();
  output.temporary.clear();
  return Failure();
}

}  // namespace

Failure openOutput(const std::string& path, OutputFile* output, TemporaryKind kind) {
  output->name = path == "-" ? std::string(kStandardOutput) : path;
  return failedIn(FailedPart::kOutput, openFile(path, output, kind));
}

OutputFile::~OutputFile() { discardOutput(*this); }

Failure finishOutput(OutputFile& output) { return failedIn(FailedPart::kOutput, finishFile(output)); }

FileIdentity identityOfOutput(const std::string& path) {
  struct stat info;
  int fd = namedDescriptor(path);
  bool found = fd >= 0 ? ::fstat(fd, &info) == 0 : !path.empty() && ::stat(path.c_str(), &info) == 0;
  if (!found || S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) return FileIdentity();
  return identityOf(info);
}

FileIdentity identityOfInput(const std::string& path) {
  struct stat info;
  bool found = path == "-" ? ::fstat(STDIN_FILENO, &info) == 0 : ::stat(path.c_str(), &info) == 0;
  return found ? identityOf(info) : FileIdentity();
}

long findSameFile(const FileIdentity& file, const std::vector<std::string>& paths) {
  if (!file.known) return -1;
  for (size_t i = 0; i < paths.size(); ++i) {
    FileIdentity other = identityOfInput(paths[i]);
    if (other.known && other.device == file.device && other.inode == file.inode) return static_cast<long>(i);
  }
  return -1;
}

Failure openLog(const std::string& path, bool standardInputOpen, OpenLog* log) {
  if (path == "-") {
    if (!standardInputOpen) return systemFailure(EBADF);
    log->fd = STDIN_FILENO;
    return Failure();
  }
  log->owned.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!log->owned.open()) return systemFailure(errno);
  if (Failure kept = keepAboveStandardStreams(&log->owned); !kept.ok()) return kept;
  log->fd = log->owned.get();
  ::posix_fadvise(log->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return Failure();
}

}  // namespace mirstat
