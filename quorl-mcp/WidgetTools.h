// The dispatcher behind tools/call: matches a tool by its exact name, decodes the arguments by the
// records' JSON rules and turns the call into exactly one admin request of the hub client. Keeps no
// state between calls, so calls may run on several threads at once.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Mcp/Tool.h"
#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Net/QuorlClient.h"
#include "quorl-mcp/ToolError.h"

namespace quorl::tools {

class WidgetTools {
  public:
    // The client must outlive this object.
    explicit WidgetTools(const kit::QuorlClient& client) : client_(client) {}

    // The reply text of a tool, or why it failed. Arguments that do not decode, and names that are
    // none of the eleven tools, fail before anything is sent. The arguments must come from the kit's
    // parseJson, which keeps every number as written: integer fields are judged on that.
    kit::Result<std::string, ToolError> handle(const std::string& name,
                                               const nlohmann::json& arguments) const;

    // The tools/call answer: the reply, or "Error: " and the error's text with the error flag set.
    mcp::ToolResult call(const std::string& name, const nlohmann::json& arguments) const;

  private:
    const kit::QuorlClient& client_;
};

// The pair_status reply.
std::string pairingReply(const kit::PairStatus& status);

}  // namespace quorl::tools
