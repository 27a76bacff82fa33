// Cuts a byte stream into lines ended by a line feed, a carriage return or both, wherever the chunks
// it arrives in happen to be split (a CRLF split between two chunks is still one line end). Pure;
// one object per stream. A line longer than the limit given at construction ends the stream.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorl::kit {

class LineSplitter {
  public:
    using LineHandler = std::function<void(std::string_view line)>;

    explicit LineSplitter(std::size_t maxLineBytes = std::string::npos) : maxLineBytes_(maxLineBytes) {}

    // Calls `onLine` with each line completed by `bytes`, without its line end. False once a line has
    // passed the limit: that line is dropped and the caller must stop feeding.
    bool feed(std::string_view bytes, const LineHandler& onLine);
    // The stream ended: a last line without a line end is delivered now.
    void finish(const LineHandler& onLine);

  private:
    std::size_t maxLineBytes_;
    std::string pending_;
    bool afterCarriageReturn_ = false;
};

}  // namespace quorl::kit
