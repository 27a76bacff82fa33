// A FIFO for tests of code that must never open one. Every open of it for reading is answered at once
// by an open of its writing end, closed again straight away: code that wrongly opens and reads the FIFO
// then gets an empty file instead of blocking for ever, so its test fails cleanly instead of hanging, and
// the opens are counted. The FIFO is followed by its inode, so renaming it changes nothing.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace quorl::test {

class FifoWatch {
  public:
    // Makes the FIFO at `path` (mode 0600) and starts answering.
    explicit FifoWatch(const std::filesystem::path& path) {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::system_error(errno, std::generic_category(), "mkfifo");
        inode_ = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (inode_ < 0) throw std::system_error(errno, std::generic_category(), "open O_PATH");
        answering_ = std::thread([this] { answer(); });
    }
    ~FifoWatch() { stop(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Stops answering; how many times something opened the FIFO for reading.
    int stop() {
        if (answering_.joinable()) {
            stopping_ = true;
            // Our own reader ends the answering thread's wait for one.
            int reader = ::open(reopenPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            answering_.join();
            if (reader >= 0) ::close(reader);
            ::close(inode_);
        }
        return opens_;
    }

  private:
    std::string reopenPath() const { return "/proc/self/fd/" + std::to_string(inode_); }

    void answer() {
        while (!stopping_) {
            // Blocks until a reader opens the FIFO (or stop() does).
            int writer = ::open(reopenPath().c_str(), O_WRONLY | O_CLOEXEC);
            if (writer < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (!stopping_) ++opens_;
            ::close(writer);
        }
    }

    int inode_ = -1;
    std::thread answering_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> opens_{0};
};

}  // namespace quorl::test
