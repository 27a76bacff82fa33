/*
 * Checks that a byte string is well-formed UTF-8 in one forward pass. Each lead byte fixes how
 * many continuation bytes follow and the range allowed for the first of them. The pass stops at
 * the first bad or truncated sequence, and an empty string is valid.
 */
#include "QuorlKit/Net/Utf8.h"

#include <cstddef>

namespace quorl::kit {

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    // The index check makes a sequence cut off at the end of the input fail instead of reading
    // past it.
    auto continuation = [&](std::size_t index, unsigned char low, unsigned char high) {
        return index < n && at(index) >= low && at(index) <= high;
    };
    while (i < n) {
        unsigned char lead = at(i);
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1, 0x80, 0xBF)) return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // E0 needs A0.. (no overlong forms), ED stops at 9F (no surrogates).
            unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            // Example: ED A0 80 fails here because A0 is above the 9F limit for ED.
            if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF)) return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 needs 90.. (no overlong forms), F4 stops at 8F (nothing above U+10FFFF).
            unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF) ||
                !continuation(i + 3, 0x80, 0xBF)) {
                return false;
            }
            i += 4;
        } else {
            // Bare continuation bytes 80 to BF, the leads C0 and C1, and F5 to FF all end here.
            return false;
        }
    }
    return true;
}

}  // namespace quorl::kit
