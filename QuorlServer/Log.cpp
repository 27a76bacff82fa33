#include "QuorlServer/Log.h"

#include <syslog.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

namespace quorl::server {

namespace {

struct CodePoint {
    std::uint32_t value;
    std::size_t length;
};

// The UTF-8 sequence at the start of `text`, or nothing when it is not a valid one (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<CodePoint> decodeOne(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return std::nullopt;
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
    std::uint32_t value = lead & (0x7F >> length);
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return CodePoint{value, length};
}

bool endsOrDisguisesALine(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscaped(std::string& out, std::uint32_t c) {
    char buffer[12];
    switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
    }
    std::snprintf(buffer, sizeof buffer, c <= 0x7F ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
    out += buffer;
}

}  // namespace

void Log::info(std::string_view category, std::string_view text) {
    write(LOG_INFO, category, text);
}

void Log::warning(std::string_view category, std::string_view text) {
    write(LOG_WARNING, category, text);
}

void Log::error(std::string_view category, std::string_view text) {
    write(LOG_ERR, category, text);
}

std::string Log::message(std::string_view category, std::string_view text) {
    std::string out(category);
    out += ": ";
    while (!text.empty()) {
        auto c = decodeOne(text);
        if (!c) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(text[0]));
            out += buffer;
            text.remove_prefix(1);
            continue;
        }
        if (c->value == '\\') {
            out += "\\\\";
        } else if (endsOrDisguisesALine(c->value)) {
            appendEscaped(out, c->value);
        } else {
            out += text.substr(0, c->length);
        }
        text.remove_prefix(c->length);
    }
    return out;
}

void Log::write(int priority, std::string_view category, std::string_view text) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("quorl", LOG_PID, LOG_USER); });
    const std::string line = message(category, text);
    syslog(priority, "%s", line.c_str());
}

}  // namespace quorl::server
