// Cuts a byte stream into lines ended by a line feed, a carriage return or both, wherever the chunks
// it arrives in happen to be split (a CRLF split between two chunks is still one line end). Pure;
// one object per stream. No limit on the length of a line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorl::kit {

class LineSplitter {
  public:
    using LineHandler = std::function<void(std::string_view line)>;

    // Calls `onLine` with each line completed by `bytes`, without its line end.
    void feed(std::string_view bytes, const LineHandler& onLine);
    // The stream ended: a last line without a line end is delivered now.
    void finish(const LineHandler& onLine);

  private:
    std::string pending_;
    bool afterCarriageReturn_ = false;
};

}  // namespace quorl::kit
