// The error of one tool call: its text is what the assistant reads after "Error: ".
#pragma once

#include <string>

namespace quorl::tools {

struct ToolError {
    std::string description;
};

}  // namespace quorl::tools
