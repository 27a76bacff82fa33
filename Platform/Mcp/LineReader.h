// Reads newline-delimited messages from a file descriptor (blocking; one reader thread). A trailing
// "\r" is dropped, and a last line without a line feed still counts at end of input. A line longer
// than the limit is skipped up to its line feed and reported once, so memory stays bounded.
#pragma once

#include <cstddef>
#include <string>

namespace quorl::mcp {

// Large enough for any request the tools take (the hub reads bodies of at most 1 MiB, which JSON
// escaping can grow several times over).
inline constexpr std::size_t kDefaultMaxLineBytes = 8 * 1024 * 1024;

class LineReader {
  public:
    enum class Status { line, tooLong, end };

    explicit LineReader(int fd, std::size_t maxLineBytes = kDefaultMaxLineBytes);

    // Blocks until the next line (stored in `line`), an over-long line, or end of input. A read
    // error other than an interruption counts as end of input.
    Status next(std::string& line);

    std::size_t maxLineBytes() const { return maxLineBytes_; }

  private:
    bool fill();

    int fd_;
    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
    bool atEnd_ = false;
    bool discarding_ = false;  // inside a line that is already too long
};

}  // namespace quorl::mcp
