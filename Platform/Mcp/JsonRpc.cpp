/*
 * Parses one incoming JSON-RPC message and builds the response objects. parse first runs a cheap
 * character scan that counts bracket nesting outside strings and refuses deep input before the
 * recursive nlohmann parser sees it. It then parses without exceptions. Responses are
 * ordered_json, so members come out as jsonrpc, id, then result or error.
 */
#include "Platform/Mcp/JsonRpc.h"

namespace quorl::mcp::jsonrpc {

namespace {

// Counts container nesting outside strings.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Only bytes outside strings count. After a backslash the next byte is skipped, so the text
    // "a\"[" stays one string and its bracket adds no depth.
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Stops at the first opening past the limit: with limit 2, "[[[" returns true at the
            // third bracket without reading further.
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Json> parse(std::string_view text) {
    if (nestsDeeperThan(text, kMaxDepth)) return std::nullopt;
    // With allow_exceptions false, a syntax or encoding failure gives a discarded value instead of
    // a throw.
    Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return document;
}

bool isValidId(const Json& id) {
    return id.is_string() || id.is_number();
}

// Keeps the number's own kind, so an id sent as 7 comes back as 7 and not 7.0. Types that
// isValidId rejects map to null.
OrderedJson idOf(const Json& id) {
    switch (id.type()) {
        case Json::value_t::string:
            return id.get<std::string>();
        case Json::value_t::number_integer:
            return id.get<std::int64_t>();
        case Json::value_t::number_unsigned:
            return id.get<std::uint64_t>();
        case Json::value_t::number_float:
            return id.get<double>();
        default:
            return nullptr;
    }
}

OrderedJson result(const OrderedJson& id, OrderedJson result) {
    OrderedJson message = OrderedJson::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["result"] = std::move(result);
    return message;
}

OrderedJson error(const OrderedJson& id, int code, std::string text) {
    OrderedJson body = OrderedJson::object();
    body["code"] = code;
    body["message"] = std::move(text);
    OrderedJson message = OrderedJson::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["error"] = std::move(body);
    return message;
}

std::string serialize(const OrderedJson& message) {
    return message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace quorl::mcp::jsonrpc
