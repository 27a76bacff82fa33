#include "QuorlKit/Text/CanonicalText.h"

#include <glib.h>

#include <memory>

#include "Platform/Http/PathCodec.h"

namespace quorl::kit::CanonicalText {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// GLib stops at a NUL byte, which JSON strings may hold. NUL composes with nothing, so the pieces
// between NULs are composed one by one.
std::string composedValid(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (;;) {
        const auto nul = text.find('\0');
        const std::string_view piece = text.substr(0, nul);
        std::unique_ptr<gchar, decltype(&g_free)> normalized(
            g_utf8_normalize(piece.data(), static_cast<gssize>(piece.size()), G_NORMALIZE_NFC), g_free);
        result += normalized ? std::string_view(normalized.get()) : piece;
        if (nul == std::string_view::npos) return result;
        result += '\0';
        text.remove_prefix(nul + 1);
    }
}

}  // namespace

std::string composed(std::string_view text) {
    if (isAscii(text) || !http::isValidUtf8(text)) return std::string(text);
    return composedValid(text);
}

// ASCII is its own composed form; only text beyond it needs the tables (a Kelvin sign, for one, is
// equivalent to an ASCII "K").
bool equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    return composed(a) == composed(b);
}

bool less(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a < b;
    // UTF-8 byte order is code point order.
    return composed(a) < composed(b);
}

}  // namespace quorl::kit::CanonicalText
