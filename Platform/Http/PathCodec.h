// Percent-decoding of path segments and UTF-8 validation: the two checks a path parameter passes after
// routing, so an id from outside can neither steer the routing nor carry bytes that are not text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl::http {

// "%41b" -> "Ab"; nullopt for a malformed escape ("%4", "%zz"). "+" stays "+" (this is a path).
std::optional<std::string> percentDecode(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace quorl::http
