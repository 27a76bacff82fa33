/*
 * Encodes bytes to base64 and decodes them back through one 64-character alphabet; decoding looks
 * each character up in a 256-entry table built from that alphabet at compile time, where every
 * byte outside it maps to -1.
 */
#include "QuorlServer/Base64.h"

#include <array>
#include <cstdint>

namespace quorl::server::Base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> makeDecodingTable() {
    std::array<std::int8_t, 256> table{};
    // Filled with kInvalid first so only the 64 alphabet characters get a digit; '=' stays
    // invalid, which makes padding fail anywhere but the final group.
    for (auto& entry : table) entry = kInvalid;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecodingTable = makeDecodingTable();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byteAt = [&](std::size_t index) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 0x3f];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // A tail of one or two bytes: "Ma" gives group 0x4D6100, whose first three six-bit digits
        // are 19, 22 and 4, so "TWE=" comes out.
        std::uint32_t group = byteAt(i) << 16 | (rest == 2 ? byteAt(i + 1) << 8 : 0);
        text += kAlphabet[(group >> 18) & 0x3f];
        text += kAlphabet[(group >> 12) & 0x3f];
        text += rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool lastGroup = i + 4 == text.size();
        // In the last group the padded positions count as zero and are not looked up; "TWE=" has
        // padding 1, so three digits rebuild 0x4D6100 and yield "M" and "a".
        std::size_t digits = lastGroup ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::int8_t value = j < digits ? kDecodingTable[static_cast<unsigned char>(text[i + j])] : 0;
            if (value == kInvalid) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (digits > 2) bytes += static_cast<char>((group >> 8) & 0xff);
        if (digits > 3) bytes += static_cast<char>(group & 0xff);
    }
    return bytes;
}

}  // namespace quorl::server::Base64
