// A file descriptor that closes with its owner, so that no path of a
// function can leave one open.
#ifndef MIRSTAT_BASE_FILE_DESCRIPTOR_H_
#define MIRSTAT_BASE_FILE_DESCRIPTOR_H_

#include <unistd.h>

#include <utility>

namespace mirstat {

struct FileDescriptor {
  FileDescriptor() = default;
  // Owns `fd`; -1 (or any negative value, as open(2) fails) is none.
  explicit FileDescriptor(int fd) : fd_(fd < 0 ? -1 : fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // The descriptor, no longer owned.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held and owns `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd < 0 ? -1 : fd;
  }
  // Closes it now, for a caller that must know whether close(2) failed:
  // its result, with errno set.
  int close() { return fd_ < 0 ? 0 : ::close(release()); }

 private:
  int fd_ = -1;
};

}  // namespace mirstat

#endif  // MIRSTAT_BASE_FILE_DESCRIPTOR_H_
