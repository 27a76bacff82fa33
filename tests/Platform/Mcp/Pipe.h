// A pipe for tests: both ends close with the object; either end can be closed early.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorl::mcp::testing {

class Pipe {
  public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }

    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

    // Writes everything, blocking while the pipe is full.
    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t count = ::write(fds_[1], bytes.data(), bytes.size());
            if (count <= 0) throw std::runtime_error("write to pipe failed");
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }

    // Reads until the write end is closed.
    std::string readAll() const {
        std::string all;
        char chunk[65536];
        ssize_t count;
        while ((count = ::read(fds_[0], chunk, sizeof chunk)) > 0) all.append(chunk, count);
        return all;
    }

  private:
    void closeEnd(int end) {
        if (fds_[end] >= 0) ::close(fds_[end]);
        fds_[end] = -1;
    }

    int fds_[2] = {-1, -1};
};

}  // namespace quorl::mcp::testing
