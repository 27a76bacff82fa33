/*
 * Decodes percent escapes one byte at a time. UTF-8 is checked by walking each sequence from its
 * lead byte, assembling the code point from the continuation bytes and rejecting the forms the
 * strict rules forbid. Decoding never checks the text, so UTF-8 validity must be checked on its
 * result.
 */
#include "Platform/Http/PathCodec.h"

#include <cstdint>

namespace quorl::http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters. For "%4" (size 2) at i = 0, i + 2 = 2 reaches the
        // size, so the input is rejected rather than read past its end.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Hex digits of either case are accepted. A decoded '%' is not decoded again, because i
        // then skips both digits.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        // The lead byte fixes the sequence length and keeps its payload bits. Leads 0xC2 to 0xDF
        // already exclude the overlong two-byte forms, so only three- and four-byte overlongs need
        // the check below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;  // a continuation byte, 0xC0/0xC1 (always overlong) or 0xF5 and above
        }
        // A sequence cut off by the end of the text is invalid.
        if (size - i < length) return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, then 0x82, then 0x20AC.
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(bytes[i + k])) return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        // E0 80 80 assembles to 0, below 0x800, so it is an overlong form and is rejected.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        // A 0xF4 lead can still assemble up to 0x13FFFF (F4 90 80 80 gives 0x110000), so the upper
        // bound needs its own check.
        if (codePoint > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

}  // namespace quorl::http
