/*
 * Keeps an unfinished line in pending_ between feed() calls. It also remembers, in
 * afterCarriageReturn_, a carriage return that ended the last chunk, so that a line feed opening
 * the next chunk completes CRLF instead of producing an empty line.
 */
#include "QuorlKit/Net/LineSplitter.h"

#include <algorithm>

namespace quorl::kit {

bool LineSplitter::feed(std::string_view bytes, const LineHandler& onLine) {
    std::size_t position = 0;
    while (position < bytes.size()) {
        // Only the first byte after a CR may be skipped; any other byte clears the flag and is
        // read normally.
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (bytes[position] == '\n') {
                ++position;
                continue;
            }
        }
        std::size_t end = bytes.find_first_of("\r\n", position);
        const std::size_t lineEnd = end == std::string_view::npos ? bytes.size() : end;
        // Compares the new piece with the room left in the line. min() keeps the subtraction from
        // wrapping. For example, with limit 10 and 7 bytes pending, a 4-byte piece fails. A line
        // of exactly the limit passes.
        if (lineEnd - position > maxLineBytes_ - std::min(pending_.size(), maxLineBytes_)) {
            pending_.clear();
            return false;
        }
        if (end == std::string_view::npos) {
            pending_.append(bytes.substr(position));
            return true;
        }
        afterCarriageReturn_ = bytes[end] == '\r';
        if (pending_.empty()) {
            // When nothing is pending, the view into `bytes` is passed on without copying.
            onLine(bytes.substr(position, end - position));
        } else {
            pending_.append(bytes.substr(position, end - position));
            std::string line = std::move(pending_);
            // A moved-from string has no guaranteed contents, so it is cleared before reuse.
            pending_.clear();
            onLine(line);
        }
        position = end + 1;
    }
    return true;
}

void LineSplitter::finish(const LineHandler& onLine) {
    // The flag is reset so that a reused splitter does not skip a leading line feed.
    afterCarriageReturn_ = false;
    if (pending_.empty()) return;
    std::string line = std::move(pending_);
    pending_.clear();
    onLine(line);
}

}  // namespace quorl::kit
