// Notices code opening something it must never open, for tests of code that, once it has opened the
// thing wrongly, would then wait for it to go away (QLockFile waits for ever for a lock file it cannot
// judge stale). Every open of the file or folder at `watched` (that very inode: a link is followed, a
// file made later under the same name is not it) is counted as inotify reports it, when the open
// returns; the first one renames `obstacle` to "OBSTACLE.tripped", so the wait ends and the test fails
// instead of hanging. A FIFO needs a FifoWatch as well: its open returns only once answered.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quorl::test {

class OpenTripwire {
  public:
    OpenTripwire(const std::filesystem::path& watched, std::filesystem::path obstacle)
        : obstacle_(std::move(obstacle)) {
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0 || ::inotify_add_watch(inotify_, watched.c_str(), IN_OPEN) < 0)
            throw std::system_error(errno, std::generic_category(), "inotify");
        stopping_ = ::eventfd(0, EFD_CLOEXEC);
        if (stopping_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        watching_ = std::thread([this] { watch(); });
    }
    ~OpenTripwire() { stop(); }
    OpenTripwire(const OpenTripwire&) = delete;
    OpenTripwire& operator=(const OpenTripwire&) = delete;

    // Stops watching; how many times the watched file or folder was opened. Every open that returned
    // before the call is counted: the kernel queues its event before the open returns.
    int stop() {
        if (watching_.joinable()) {
            const std::uint64_t one = 1;
            if (::write(stopping_, &one, sizeof one) != sizeof one) std::perror("eventfd write");
            watching_.join();
            ::close(inotify_);
            ::close(stopping_);
        }
        return opens_;
    }

  private:
    void watch() {
        pollfd fds[] = {{inotify_, POLLIN, 0}, {stopping_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            readEvents();
            if (fds[1].revents != 0) return;
        }
    }

    void readEvents() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(inotify_, buffer, sizeof buffer);
            if (count <= 0) return;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A watched folder also reports its entries' opens, by name; only its own count.
                if ((event->mask & IN_OPEN) != 0 && event->len == 0 && ++opens_ == 1) {
                    std::error_code ignored;
                    std::filesystem::rename(obstacle_, obstacle_.string() + ".tripped", ignored);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    const std::filesystem::path obstacle_;
    int inotify_ = -1;
    int stopping_ = -1;
    std::thread watching_;
    std::atomic<int> opens_{0};
};

}  // namespace quorl::test
