/*
 * Finds a path parameter by linear scan; the first matching name wins, viewed in the head's
 * storage.
 */
#include "Platform/Http/Request.h"

namespace quorl::http {

std::optional<std::string_view> RequestHead::param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace quorl::http
