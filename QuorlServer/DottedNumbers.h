// Reads the numbers of a dotted address text the lenient way both the certificate's address entries
// and the LAN address ranking rely on: split at ".", drop empty pieces, and skip every piece that is
// not a decimal integer (an optional "+" or "-" followed by digits, fitting in 64 bits).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorl::server {

// "10..0.x.7" -> {10, 0, 7}; "+1.-2" -> {1, -2}.
std::vector<std::int64_t> dottedNumbers(std::string_view text);

}  // namespace quorl::server
