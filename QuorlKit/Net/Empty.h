// The value of an operation that succeeds without a result.
#pragma once

namespace quorl::kit {

struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};

}  // namespace quorl::kit
