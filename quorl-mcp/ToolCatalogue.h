// The eleven widget tools that quorl-mcp offers: name, description and input schema, in list order.
// Fixed for the life of the process; nothing in it depends on the environment or the hub.
#pragma once

#include <vector>

#include "Platform/Mcp/Tool.h"

namespace quorl::tools {

std::vector<mcp::Tool> makeToolCatalogue();

}  // namespace quorl::tools
