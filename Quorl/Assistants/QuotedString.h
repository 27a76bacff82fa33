// Text as a JSON string or a TOML basic string, which share these escapes: the quote, the backslash and
// the control characters (DEL included) are escaped; everything else, "/" and UTF-8 included, is
// written as it is. The text must be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quorl::app {

void appendQuoted(std::string& out, std::string_view text);

inline std::string quotedString(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

}  // namespace quorl::app
