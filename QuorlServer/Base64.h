// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding). Decoding is strict: the text's
// length is a multiple of four, padding appears only at the end, and any other character, white space
// and line breaks included, fails the decode. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::server::Base64 {

std::string encode(std::string_view bytes);

// The decoded bytes, or nothing when `text` is not strict standard base64.
std::optional<std::string> decode(std::string_view text);

}  // namespace quorl::server::Base64
