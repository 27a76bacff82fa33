/*
 * Splits text at each dot and keeps, in order, the pieces that decimal() accepts. decimal() strips
 * one sign, requires digits only and bounds the magnitude against the signed 64-bit range.
 */
#include "QuorlServer/DottedNumbers.h"

#include <charconv>
#include <limits>
#include <optional>

namespace quorl::server {

namespace {

std::optional<std::int64_t> decimal(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    // from_chars would accept a second sign; only digits may follow the first one.
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side allows one more: 9223372036854775808 passes only with "-".
    if (magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
    // The negation is done on the unsigned value and wraps; for a magnitude of 2^63, the cast then
    // gives the int64 minimum.
    return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

std::vector<std::int64_t> dottedNumbers(std::string_view text) {
    std::vector<std::int64_t> numbers;
    while (!text.empty()) {
        std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        // A rejected or empty piece is skipped silently, so "a.5" gives {5}.
        if (auto number = decimal(piece)) numbers.push_back(*number);
        // A trailing dot leaves text empty, so the loop ends with no extra piece: "1.2." gives {1,
        // 2}.
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return numbers;
}

}  // namespace quorl::server
