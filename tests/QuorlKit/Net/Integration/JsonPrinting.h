// Lets GoogleTest print JSON values and control messages as their JSON text in failure messages.
#pragma once

#include <ostream>

#include "QuorlKit/Json/JSONValue.h"

namespace quorl::kit {

inline void PrintTo(const JSONValue& value, std::ostream* out) {
    auto text = value.encoded();
    *out << (text ? *text : std::string("<not encodable>"));
}

}  // namespace quorl::kit
