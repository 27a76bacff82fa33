// The state of the application's MCP server entry in one assistant's configuration. Shared by the
// configuration files that compute it and the controller that publishes it.
#pragma once

namespace quorl::app {

enum class MCPStatus {
    notInstalled,  // no server executable, or no entry of ours
    installed,     // the entry names the server executable and carries the write token
    needsUpdate,   // an entry of ours that differs (executable, token, missing environment)
};

}  // namespace quorl::app
