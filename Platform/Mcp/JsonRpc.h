// JSON-RPC 2.0 message helpers: parsing one message with a nesting limit, and building responses.
// Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorl::mcp::jsonrpc {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// Deeper documents are refused before parsing: later recursive walks (dump, conversions) would
// otherwise exhaust the stack on a hostile message.
inline constexpr int kMaxDepth = 512;

// One complete JSON document, or nothing when the text is not JSON (syntax, invalid UTF-8, trailing
// text) or nests deeper than kMaxDepth.
std::optional<Json> parse(std::string_view text);

// Request ids are strings or numbers and are echoed exactly as the client wrote them.
bool isValidId(const Json& id);
OrderedJson idOf(const Json& id);

OrderedJson result(const OrderedJson& id, OrderedJson result);
OrderedJson error(const OrderedJson& id, int code, std::string message);

// Compact text of one message; never fails (text that is not UTF-8 is replaced, not thrown on).
std::string serialize(const OrderedJson& message);

}  // namespace quorl::mcp::jsonrpc
