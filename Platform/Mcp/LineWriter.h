// Writes whole lines to a file descriptor; one lock per line, so lines from several threads never
// interleave. Thread-safe.
#pragma once

#include <mutex>
#include <string_view>

namespace quorl::mcp {

class LineWriter {
  public:
    explicit LineWriter(int fd) : fd_(fd) {}

    // Writes `line` and a line feed, retrying short writes. False when the descriptor fails (the
    // reader has gone); later lines are then dropped.
    bool writeLine(std::string_view line);

  private:
    bool writeAll(std::string_view bytes);

    int fd_;
    std::mutex mutex_;
    bool failed_ = false;
};

}  // namespace quorl::mcp
