/*
 * Builds the text form of each error case and answers two narrow questions about which case is
 * held. description() visits the variant with Describe, which has one overload per alternative, so
 * adding an alternative without an overload fails to compile. Decoding text is wrapped in quotes
 * and escaped. Transport and encoding text pass through unchanged. httpStatus() and isTransport()
 * use std::get_if, so they never throw whatever alternative is active.
 */
#include "QuorlKit/Net/QuorlClientError.h"

#include <cstdio>

namespace quorl::kit {
namespace {

// A text value as it appears inside the description: double quotes around it, and quotes, backslashes
// and control characters escaped, so an assistant reading the error sees where the value ends.
std::string quoted(const std::string& text) {
    // Example: the text a"b followed by a newline becomes "a\"b\n", with the outer quotes added
    // and both special characters escaped.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escaped[10];
                    std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

struct Describe {
    std::string operator()(const QuorlClientError::Http& e) const {
        // The status is written in decimal, so 404 gives http(status: 404).
        return "http(status: " + std::to_string(e.status) + ")";
    }
    std::string operator()(const QuorlClientError::Decoding& e) const {
        return "decoding(" + quoted(e.text) + ")";
    }
    std::string operator()(const QuorlClientError::InvalidURL&) const { return "invalidURL"; }
    std::string operator()(const QuorlClientError::EmptyBody&) const { return "emptyBody"; }
    std::string operator()(const QuorlClientError::Transport& e) const { return e.text; }
    std::string operator()(const QuorlClientError::Encoding& e) const { return e.text; }
};

}  // namespace

std::int64_t QuorlClientError::httpStatus() const {
    const Http* http = std::get_if<Http>(&value);
    // Every other alternative yields 0, which no HTTP response carries as a status.
    return http ? http->status : 0;
}

bool QuorlClientError::isTransport(Transport::Reason reason) const {
    const Transport* transport = std::get_if<Transport>(&value);
    return transport && transport->reason == reason;
}

std::string QuorlClientError::description() const {
    return std::visit(Describe{}, value);
}

}  // namespace quorl::kit
