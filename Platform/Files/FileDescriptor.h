// Owns one file descriptor and closes it when it goes away.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorl::files {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Closes now, reporting the error that a deferred close would swallow.
    std::error_code close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    }

  private:
    int fd_;
};

}  // namespace quorl::files
