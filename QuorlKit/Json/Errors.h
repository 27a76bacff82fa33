// Errors of the JSON codec. A decoding error carries a stable kind and the coding path of the value
// that failed ("widgets[0].manifest.refreshMs"), so callers and tests can tell what failed and where.
#pragma once

#include <string>

namespace quorl::kit {

struct DecodeError {
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    Kind kind;
    std::string path;  // empty for the top-level value
    std::string detail;

    // "keyNotFound at widgets[0].manifest: no value for key \"refreshMs\""
    std::string description() const;
};

const char* toString(DecodeError::Kind kind);

struct EncodeError {
    std::string path;
    std::string detail;

    std::string description() const;
};

}  // namespace quorl::kit
