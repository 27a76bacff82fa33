#include "QuorlServer/Log.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "Platform/Http/PathCodec.h"

namespace quorl::server {

namespace {

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The code point of a valid sequence.
std::uint32_t codePoint(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    std::uint32_t value = sequence.size() == 1 ? lead : lead & (0x7F >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) value = (value << 6) | (sequence[i] & 0x3F);
    return value;
}

bool endsOrDisguisesALine(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A code point as \n, \r, \t, \xHH (ASCII) or \uHHHH.
void appendEscaped(std::string& out, std::uint32_t c) {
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
    char buffer[12];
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
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[0]));
        const std::string_view sequence = text.substr(0, length);
        if (length == 0 || sequence.size() < length || !http::isValidUtf8(sequence)) {
            char byte[8];  // a byte that is not UTF-8
            std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(text[0]));
            out += byte;
            text.remove_prefix(1);
            continue;
        }
        const std::uint32_t c = codePoint(sequence);
        if (c == '\\') {
            out += "\\\\";
        } else if (endsOrDisguisesALine(c)) {
            appendEscaped(out, c);
        } else {
            out += sequence;
        }
        text.remove_prefix(length);
    }
    return out;
}

void Log::write(int priority, std::string_view category, std::string_view text) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("quorl", LOG_PID, LOG_USER); });
    const std::string line = message(category, text);
    syslog(priority, "%s", line.c_str());
    // Asked at every line: standard error may be redirected while the program runs.
    if (::isatty(STDERR_FILENO) == 1) toTerminal(line);
}

// One write per line, so lines from several threads never interleave within a line.
void Log::toTerminal(std::string_view line) {
    std::string out = "quorl: ";
    out += line;
    out += '\n';
    std::string_view rest = out;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace quorl::server
