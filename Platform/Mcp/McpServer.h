// An MCP server offering tools over JSON-RPC 2.0, one message per line. handleLine() runs on one
// reader thread and answers initialize, ping and tools/list at once; each tools/call runs on a
// worker (bounded by McpServerOptions) so a slow tool never delays other requests. Every answer
// goes out as one line through the sink, under one lock, carrying its request's id.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Mcp/LineReader.h"
#include "Platform/Mcp/Tool.h"
#include "Platform/Mcp/WorkerPool.h"

namespace quorl::mcp {

struct ServerInfo {
    std::string name;
    std::string version;
};

struct McpServerOptions {
    std::size_t maxConcurrentCalls = 16;
    std::size_t maxQueuedCalls = 256;
    // Turns one line into a JSON document, or nothing when it is not JSON (answered -32700). Unset:
    // nlohmann's own parser with the nesting limit. A program whose tools must see numbers exactly as
    // written (nlohmann's parser rounds 1.0000000000000001 to the double 1.0) passes its own; the
    // tool handler then gets the arguments as that parser made them.
    std::function<std::optional<nlohmann::json>(std::string_view line)> parseLine = nullptr;
};

class McpServer {
  public:
    // Receives one serialized message without its line feed; called under the server's output lock.
    using LineSink = std::function<void(std::string_view line)>;

    // Protocol versions answered as asked, newest first; any other request gets the first.
    static const std::vector<std::string>& supportedProtocolVersions();

    McpServer(ServerInfo info, std::vector<Tool> tools, ToolCallHandler onCall, LineSink sink,
              McpServerOptions options = {});
    ~McpServer();  // waits for the calls under way

    // Handles one incoming line. Never throws on bad input: it is answered with a JSON-RPC error.
    void handleLine(std::string_view line);
    // Answers a line that the reader skipped for its length.
    void handleOverlongLine(std::size_t maxLineBytes);
    // Returns once every tools/call received so far has been answered.
    void waitForCalls();

    // Reads and handles lines until end of input, then waits for the calls under way.
    void serve(LineReader& reader);

  private:
    using Json = nlohmann::json;
    using OrderedJson = nlohmann::ordered_json;

    void handleRequest(const Json& message);
    void initialize(const OrderedJson& id, const Json& params);
    void listTools(const OrderedJson& id);
    void callTool(const OrderedJson& id, const Json& params);
    ToolResult runTool(const std::string& name, const Json& arguments) const;
    void send(const OrderedJson& message);

    const ServerInfo info_;
    const OrderedJson toolList_;
    const ToolCallHandler onCall_;
    const LineSink sink_;
    const std::function<std::optional<Json>(std::string_view)> parseLine_;
    std::mutex outputMutex_;
    WorkerPool calls_;  // last: joined before the members its tasks use go away
};

}  // namespace quorl::mcp
