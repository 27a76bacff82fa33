/*
 * Renders decode and encode errors as one line of text: what failed, where it failed ("(root)" for
 * an empty path) and the detail.
 */
#include "QuorlKit/Json/Errors.h"

namespace quorl::kit {

const char* toString(DecodeError::Kind kind) {
    switch (kind) {
        case DecodeError::Kind::keyNotFound:
            return "keyNotFound";
        case DecodeError::Kind::valueNotFound:
            return "valueNotFound";
        case DecodeError::Kind::typeMismatch:
            return "typeMismatch";
        case DecodeError::Kind::dataCorrupted:
            return "dataCorrupted";
    }
    // Reached only for a value outside the four named kinds, since each named case returns.
    return "unknown";
}

std::string DecodeError::description() const {
    std::string text = toString(kind);
    text += " at ";
    text += path.empty() ? "(root)" : path;
    text += ": ";
    text += detail;
    return text;
}

std::string EncodeError::description() const {
    return "invalid value at " + (path.empty() ? std::string("(root)") : path) + ": " + detail;
}

}  // namespace quorl::kit
