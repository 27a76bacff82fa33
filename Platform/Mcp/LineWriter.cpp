/*
 * Writes each line as one buffer under the mutex, so lines from concurrent callers never
 * interleave. The first failure is latched, and later lines are then refused without touching the
 * descriptor.
 */
#include "Platform/Mcp/LineWriter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorl::mcp {

bool LineWriter::writeLine(std::string_view line) {
    // The line feed is appended before locking, so the lock covers only the write.
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes.push_back('\n');
    std::lock_guard lock(mutex_);
    if (failed_) return false;
    failed_ = !writeAll(bytes);
    return !failed_;
}

bool LineWriter::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A parent may hand us a non-blocking descriptor; wait until the pipe drains.
                pollfd waiter{fd_, POLLOUT, 0};
                if (::poll(&waiter, 1, -1) < 0 && errno != EINTR) return false;
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace quorl::mcp
