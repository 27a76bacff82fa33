// A tool as the client sees it in the tool list, and what one call of it answers. Plain values.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorl::mcp {

struct Tool {
    std::string name;
    std::string description;
    nlohmann::ordered_json inputSchema;  // a JSON Schema object, written as given
};

// Answered as one text content item; isError marks a failed call (still a result, not a protocol error).
struct ToolResult {
    std::string text;
    bool isError = false;
};

// Runs one tools/call on a worker thread: the tool name as the client sent it (also names that are
// not in the tool list) and the arguments object ({} when the client sent none). May be called from
// several threads at once. An exception it throws is answered as an error result with its text.
using ToolCallHandler = std::function<ToolResult(const std::string& name, const nlohmann::json& arguments)>;

}  // namespace quorl::mcp
