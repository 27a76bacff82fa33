#include "Platform/Mcp/LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace quorl::mcp {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, std::size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}

LineReader::Status LineReader::next(std::string& line) {
    for (;;) {
        std::size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos) {
            std::size_t length = newline;
            if (length > 0 && buffer_[length - 1] == '\r') --length;
            bool tooLong = discarding_ || length > maxLineBytes_;
            if (!tooLong) line.assign(buffer_, 0, length);
            buffer_.erase(0, newline + 1);
            scanned_ = 0;
            discarding_ = false;
            return tooLong ? Status::tooLong : Status::line;
        }
        scanned_ = buffer_.size();
        // One more byte than the limit may be the "\r" of a line that fits.
        if (buffer_.size() > maxLineBytes_ + 1) {
            discarding_ = true;
            buffer_.clear();
            scanned_ = 0;
        }
        if (atEnd_) {
            if (discarding_) {
                discarding_ = false;
                buffer_.clear();
                return Status::tooLong;
            }
            if (buffer_.empty()) return Status::end;
            std::size_t length = buffer_.size();
            if (buffer_.back() == '\r') --length;
            bool tooLong = length > maxLineBytes_;
            if (!tooLong) line.assign(buffer_, 0, length);
            buffer_.clear();
            scanned_ = 0;
            return tooLong ? Status::tooLong : Status::line;
        }
        atEnd_ = !fill();
    }
}

// Appends what one read gives; false at end of input or on a read error.
bool LineReader::fill() {
    char chunk[kReadChunk];
    for (;;) {
        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(count));
            return true;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A parent may hand us a non-blocking descriptor; wait for it instead of spinning.
            pollfd waiter{fd_, POLLIN, 0};
            if (::poll(&waiter, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
}

}  // namespace quorl::mcp
