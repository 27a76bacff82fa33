/*
 * handleLine, called from the reader thread by serve, skips blank lines, parses with the
 * configured parser, rejects anything but objects and passes objects to handleRequest, which
 * checks the JSON-RPC envelope and dispatches by method. initialize, ping and tools/list are
 * answered on the calling thread. tools/call is checked there and then posted to the pool, and its
 * task answers from a worker. Every reply goes through send, which calls the sink under
 * outputMutex_, so replies from the reader and from workers never interleave.
 */
#include "Platform/Mcp/McpServer.h"

#include <exception>

#include "Platform/Mcp/JsonRpc.h"

namespace quorl::mcp {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Built once in the constructor; listTools sends this same object for every request.
OrderedJson makeToolList(const std::vector<Tool>& tools) {
    OrderedJson list = OrderedJson::array();
    for (const auto& tool : tools) {
        OrderedJson entry = OrderedJson::object();
        entry["name"] = tool.name;
        entry["description"] = tool.description;
        entry["inputSchema"] = tool.inputSchema;
        list.push_back(std::move(entry));
    }
    OrderedJson result = OrderedJson::object();
    result["tools"] = std::move(list);
    return result;
}

// A tool's text becomes a single text content item; isError is always written, false included.
OrderedJson toolResult(const ToolResult& result) {
    OrderedJson item = OrderedJson::object();
    item["type"] = "text";
    item["text"] = result.text;
    OrderedJson answer = OrderedJson::object();
    answer["content"] = OrderedJson::array({std::move(item)});
    answer["isError"] = result.isError;
    return answer;
}

// A client may send a response (to a request we never make); it needs no answer.
bool isResponse(const Json& message) {
    // A message that has a method is treated as a request even if it also carries result or error.
    return !message.contains("method") && message.contains("id") &&
           (message.contains("result") || message.contains("error"));
}

}  // namespace

const std::vector<std::string>& McpServer::supportedProtocolVersions() {
    static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

McpServer::McpServer(ServerInfo info, std::vector<Tool> tools, ToolCallHandler onCall, LineSink sink,
                     McpServerOptions options)
    : info_(std::move(info)),
      toolList_(makeToolList(tools)),
      onCall_(std::move(onCall)),
      sink_(std::move(sink)),
      parseLine_(options.parseLine ? std::move(options.parseLine) : jsonrpc::parse),
      calls_(options.maxConcurrentCalls, options.maxQueuedCalls) {}

McpServer::~McpServer() {
    // Queued and running call tasks capture this, so they must finish before any member is
    // destroyed.
    waitForCalls();
}

void McpServer::handleLine(std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;  // a blank line is no message
    auto message = parseLine_(line);
    if (!message) {
        // Unparseable text has no readable id, so the error carries a null id.
        send(jsonrpc::error(nullptr, jsonrpc::kParseError, "Parse error"));
        return;
    }
    if (message->is_array()) {
        // Batches left the protocol in 2025-06-18; no current client sends one.
        send(jsonrpc::error(nullptr, jsonrpc::kInvalidRequest, "Invalid Request: batches are not supported"));
        return;
    }
    if (!message->is_object()) {
        send(jsonrpc::error(nullptr, jsonrpc::kInvalidRequest, "Invalid Request: not an object"));
        return;
    }
    handleRequest(*message);
}

void McpServer::handleOverlongLine(std::size_t maxLineBytes) {
    send(jsonrpc::error(nullptr, jsonrpc::kInvalidRequest,
                        "Invalid Request: message longer than " + std::to_string(maxLineBytes) + " bytes"));
}

void McpServer::handleRequest(const Json& message) {
    if (isResponse(message)) return;
    auto idMember = message.find("id");
    bool hasId = idMember != message.end();
    // An id that is present but neither a string nor a number becomes null here, and the check
    // below then answers Invalid Request.
    OrderedJson id = hasId && jsonrpc::isValidId(*idMember) ? jsonrpc::idOf(*idMember) : OrderedJson(nullptr);
    auto version = message.find("jsonrpc");
    auto method = message.find("method");
    // With jsonrpc "2.0", method "ping" and id true, only the id check fails: the answer is -32600
    // with a null id.
    if (version == message.end() || *version != "2.0" || method == message.end() || !method->is_string() ||
        (hasId && !jsonrpc::isValidId(*idMember))) {
        send(jsonrpc::error(id, jsonrpc::kInvalidRequest, "Invalid Request"));
        return;
    }
    if (!hasId) return;  // a notification: nothing to answer, whatever its method

    const auto& name = method->get_ref<const std::string&>();
    auto paramsMember = message.find("params");
    // A missing params becomes null, which initialize and callTool reject as not an object; ping
    // and tools/list ignore it.
    const Json params = paramsMember == message.end() ? Json(nullptr) : *paramsMember;
    if (name == "initialize") {
        initialize(id, params);
    } else if (name == "ping") {
        send(jsonrpc::result(id, OrderedJson::object()));
    } else if (name == "tools/list") {
        listTools(id);
    } else if (name == "tools/call") {
        callTool(id, params);
    } else {
        send(jsonrpc::error(id, jsonrpc::kMethodNotFound, "Method not found: " + name));
    }
}

void McpServer::initialize(const OrderedJson& id, const Json& params) {
    auto requested = params.is_object() ? params.find("protocolVersion") : params.end();
    if (!params.is_object() || requested == params.end() || !requested->is_string()) {
        send(jsonrpc::error(id, jsonrpc::kInvalidParams, "Invalid params: protocolVersion must be a string"));
        return;
    }
    const auto& versions = supportedProtocolVersions();
    std::string version = versions.front();
    // Compares the request to each supported version. With no match, version keeps the first
    // (newest) entry.
    for (const auto& supported : versions) {
        if (*requested == supported) version = supported;
    }
    OrderedJson result = OrderedJson::object();
    result["protocolVersion"] = version;
    result["capabilities"] = {{"tools", {{"listChanged", false}}}};
    result["serverInfo"] = {{"name", info_.name}, {"version", info_.version}};
    send(jsonrpc::result(id, std::move(result)));
}

void McpServer::listTools(const OrderedJson& id) {
    // One page holding every tool: a cursor, if any, is ignored.
    send(jsonrpc::result(id, toolList_));
}

void McpServer::callTool(const OrderedJson& id, const Json& params) {
    if (!params.is_object()) {
        send(jsonrpc::error(id, jsonrpc::kInvalidParams, "Invalid params: expected an object"));
        return;
    }
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        send(jsonrpc::error(id, jsonrpc::kInvalidParams, "Invalid params: name must be a string"));
        return;
    }
    auto arguments = params.find("arguments");
    Json args = Json::object();
    // An explicit null arguments counts as absent and leaves {}.
    if (arguments != params.end() && !arguments->is_null()) {
        if (!arguments->is_object()) {
            send(jsonrpc::error(id, jsonrpc::kInvalidParams, "Invalid params: arguments must be an object"));
            return;
        }
        args = *arguments;
    }
    // The id, name and arguments are copied into the task because message and params live only for
    // this call. post blocks while the queue is full, which stalls the reader.
    calls_.post([this, id, tool = name->get<std::string>(), args = std::move(args)] {
        send(jsonrpc::result(id, toolResult(runTool(tool, args))));
    });
}

ToolResult McpServer::runTool(const std::string& name, const Json& arguments) const {
    // Any exception from the handler becomes an isError result, so every call gets an answer and
    // nothing unwinds a worker.
    try {
        return onCall_(name, arguments);
    } catch (const std::exception& e) {
        return {std::string("Error: ") + e.what(), true};
    } catch (...) {
        return {"Error: unknown error", true};
    }
}

void McpServer::send(const OrderedJson& message) {
    // Serializes before taking the lock, so only the sink call is serialized across threads.
    std::string line = jsonrpc::serialize(message);
    std::lock_guard lock(outputMutex_);
    sink_(line);
}

void McpServer::waitForCalls() {
    calls_.waitIdle();
}

void McpServer::serve(LineReader& reader) {
    std::string line;
    for (;;) {
        switch (reader.next(line)) {
            case LineReader::Status::line:
                handleLine(line);
                break;
            case LineReader::Status::tooLong:
                handleOverlongLine(reader.maxLineBytes());
                break;
            case LineReader::Status::end:
                // Waits for pending tool calls so their answers reach the sink before serve
                // returns.
                waitForCalls();
                return;
        }
    }
}

}  // namespace quorl::mcp
