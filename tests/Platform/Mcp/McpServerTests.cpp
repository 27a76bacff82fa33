// McpServer: the JSON-RPC dispatcher fed line by line, its tool calls on workers, and serve() on a
// real pipe.
#include "Platform/Mcp/McpServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/Mcp/Pipe.h"

using namespace quorl::mcp;
using quorl::mcp::testing::Pipe;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Upper bound for every wait, so a server that never answers fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// OrderedJson keeps keys in insertion order, so tools/list can be compared as an exact string.
std::vector<Tool> sampleTools() {
    OrderedJson schema = {
        {"type", "object"}, {"properties", {{"id", {{"type", "string"}}}}}, {"required", {"id"}}};
    return {{"echo", "Answers its arguments.", schema},
            {"fail", "Always throws.", {{"type", "object"}, {"properties", OrderedJson::object()}}}};
}

// Collects the server's output lines; tool calls answer "NAME ARGUMENTS", except "fail" (throws)
// and "block" (waits for release()).
class Harness {
  public:
    // The handler and the line sink capture this and are called from the server's threads, which
    // is why the server is the last member.
    explicit Harness(McpServerOptions options = {})
        : server_(
              {"quorl", "0.1.0"}, sampleTools(), [this](auto& name, auto& args) { return call(name, args); },
              [this](std::string_view line) { record(line); }, options) {}
    // Lets blocked calls finish, so a failed assertion ends the test instead of hanging it.
    ~Harness() {
        // The destructor body runs before members are destroyed. Releasing every blocked call here
        // lets server_'s destructor, which waits for calls, return.
        std::lock_guard lock(mutex_);
        releaseAll_ = true;
        changed_.notify_all();
    }

    McpServer& server() { return server_; }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Feeds one line and returns what the server wrote at once (tool calls answer later).
    std::vector<std::string> feed(std::string_view line) {
        // Returns only the lines added during this handleLine. Tool-call answers come later from
        // workers, so tests that feed tools/call read lines() after waiting instead.
        std::size_t before = lines().size();
        server_.handleLine(line);
        auto all = lines();
        return {all.begin() + before, all.end()};
    }

    // Counts calls that entered "block" (the counter never goes down) and returns false after
    // kPatience.
    bool waitForBlockedCalls(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return blocked_ >= count; });
    }
    bool waitForLines(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return lines_.size() >= count; });
    }
    void release(const std::string& key) {
        std::lock_guard lock(mutex_);
        released_.push_back(key);
        changed_.notify_all();
    }

  private:
    ToolResult call(const std::string& name, const Json& arguments) {
        if (name == "fail") throw std::runtime_error("hub exploded");
        if (name == "block") {
            // A call without "key" waits on the empty key, which only the destructor's release-all
            // frees.
            std::string key = arguments.value("key", "");
            std::unique_lock lock(mutex_);
            ++blocked_;
            changed_.notify_all();
            // Woken by every change to the shared state, it returns only once its own key is
            // released or everything is.
            changed_.wait(lock, [&] {
                return releaseAll_ || std::find(released_.begin(), released_.end(), key) != released_.end();
            });
            return {"released " + key, false};
        }
        // isError is false only for "echo", so any other name, such as "Echo", yields an error
        // result.
        return {name + " " + arguments.dump(), name != "echo"};
    }

    void record(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        // Wakes waitForLines on each line.
        changed_.notify_all();
    }

    // Guards every member below it; changed_ is notified whenever one of them changes.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::string> released_;
    int blocked_ = 0;
    bool releaseAll_ = false;
    McpServer server_;  // last: its destructor waits for calls that use the members above
};

// depth nested empty arrays: nested(2) is "[[]]".
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

// One harness is fed every case in turn, and only its immediate answer is checked. Ids come back
// exactly as written, even 0, negatives, fractions, the largest unsigned value and the empty
// string. Messages without an id, and responses, get no answer at all. Unreadable input, including
// a byte that is not valid UTF-8 and 601 levels of nesting, is a parse error with id null. Ids
// that are null, objects or booleans give Invalid Request with id null. A bad shape with a usable
// id keeps that id.
TEST(McpServer, answersTheJsonRpcEdgesAsTheProtocolSays) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    };
    const std::string parseError =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
    const std::string invalidNull =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
    const std::string notObject =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: not an object"}})";
    const std::string batch =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batches are not supported"}})";
    const Case cases[] = {
        // Requests and their ids, echoed exactly.
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":"a-1","method":"ping","params":{}})",
         {R"({"jsonrpc":"2.0","id":"a-1","result":{}})"}},
        {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", {R"({"jsonrpc":"2.0","id":0,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":-4,"method":"ping"})", {R"({"jsonrpc":"2.0","id":-4,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", {R"({"jsonrpc":"2.0","id":1.5,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
         {R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"}},
        {R"({"jsonrpc":"2.0","id":"","method":"ping"})", {R"({"jsonrpc":"2.0","id":"","result":{}})"}},
        {"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r", {R"({"jsonrpc":"2.0","id":2,"result":{}})"}},
        // Unknown methods, also before initialize.
        {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})",
         {R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: resources/list"}})"}},
        {R"({"jsonrpc":"2.0","id":"p","method":"prompts/list","params":{}})",
         {R"({"jsonrpc":"2.0","id":"p","error":{"code":-32601,"message":"Method not found: prompts/list"}})"}},
        // Notifications and responses: never answered, whatever the method.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", {}},
        {R"({"jsonrpc":"2.0","method":"no/such/method"})", {}},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":5})", {}},
        {R"({"jsonrpc":"2.0","id":3,"result":{}})", {}},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"x"}})", {}},
        {"", {}},
        {"  \t ", {}},
        // Not JSON.
        {"not json", {parseError}},
        {"{\"jsonrpc\":\"2.0\",", {parseError}},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"} {})", {parseError}},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}", {parseError}},
        {"[" + nested(600) + "]", {parseError}},
        // Valid JSON that is not a request.
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])", {batch}},
        {"[]", {batch}},
        {"42", {notObject}},
        {R"("ping")", {notObject}},
        {"null", {notObject}},
        {R"({"id":1,"method":"ping"})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"}},
        {R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":5})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"}},
        {R"({"jsonrpc":"2.0","id":1})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"}},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", {invalidNull}},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", {invalidNull}},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", {invalidNull}},
        // Bad params.
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: protocolVersion must be a string"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: protocolVersion must be a string"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: expected an object"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":["echo"]})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: expected an object"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{}}})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: name must be a string"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: name must be a string"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":"x"}})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: arguments must be an object"}})"}},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
         {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: arguments must be an object"}})"}},
    };
    Harness harness;
    std::size_t answers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 200));
        EXPECT_EQ(harness.feed(c.input), c.expected);
        answers += c.expected.size();
    }
    // Every call started must finish first. An extra line would mean some malformed or notified
    // tools/call still ran the handler.
    harness.server().waitForCalls();
    EXPECT_EQ(harness.lines().size(), answers) << "a bad tools/call must start no call";
}

TEST(McpServer, acceptsNestingUpToTheLimit) {
    Harness harness;
    // 1 (message) + 1 (params) + 510 arrays = 512 levels.
    auto line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"deep":)" + nested(510) + "}}";
    EXPECT_EQ(harness.feed(line), std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{}})"});
    // One more array makes 513 levels. This is refused as unparsable, so even the id is not read.
    line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"deep":)" + nested(511) + "}}";
    EXPECT_EQ(harness.feed(line).at(0),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    // Brackets inside strings are text, not nesting.
    line = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"s":")" + std::string(1000, '[') + R"(\""}})";
    EXPECT_EQ(harness.feed(line), std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{}})"});
}

// Four versions are echoed back as requested; an older one, a later one and an empty string get
// the server's default instead. The same harness answers initialize again each time.
TEST(McpServer, negotiatesTheProtocolVersion) {
    struct Case {
        const char* requested;
        const char* answered;
    };
    const Case cases[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
        {"", "2025-11-25"},
    };
    Harness harness;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        Json request = {{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", c.requested},
                          {"capabilities", Json::object()},
                          {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}};
        // The answer also carries the tools capability with listChanged false and the name and
        // version given to the Harness constructor.
        auto answer = harness.feed(request.dump());
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0], std::string(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")") +
                                 c.answered +
                                 R"(","capabilities":{"tools":{"listChanged":false}},)"
                                 R"("serverInfo":{"name":"quorl","version":"0.1.0"}}})");
    }
}

TEST(McpServer, listsEveryToolInOnePageWhateverTheCursor) {
    Harness harness;
    const std::string expected =
        R"({"jsonrpc":"2.0","id":4,"result":{"tools":[)"
        R"({"name":"echo","description":"Answers its arguments.","inputSchema":{"type":"object","properties":{"id":{"type":"string"}},"required":["id"]}},)"
        R"({"name":"fail","description":"Always throws.","inputSchema":{"type":"object","properties":{}}}]}})";
    // Both tools come in a single page with no next cursor, and a cursor in the request changes
    // nothing.
    EXPECT_EQ(harness.feed(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"), std::vector{expected});
    EXPECT_EQ(harness.feed(R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"cursor":"page-2"}})"),
              std::vector{expected});
}

// Missing or null arguments reach the handler as {}. The handler's text and isError are wrapped as
// one text content item. A name outside the tool list still calls the handler, and an exception
// becomes an error result whose text is "Error: " followed by its message. Each case uses its own
// harness and waits for its call before reading.
TEST(McpServer, passesToolCallsToTheHandlerAndAnswersTextResults) {
    struct Case {
        std::string params;
        std::string result;
    };
    const Case cases[] = {
        {R"({"name":"echo","arguments":{"id":"w1","n":[1,2.5]}})",
         R"({"content":[{"type":"text","text":"echo {\"id\":\"w1\",\"n\":[1,2.5]}"}],"isError":false})"},
        {R"({"name":"echo"})", R"({"content":[{"type":"text","text":"echo {}"}],"isError":false})"},
        {R"({"name":"echo","arguments":null})",
         R"({"content":[{"type":"text","text":"echo {}"}],"isError":false})"},
        // Names outside the list still reach the handler, which decides what they mean.
        {R"({"name":"Echo","arguments":{}})",
         R"({"content":[{"type":"text","text":"Echo {}"}],"isError":true})"},
        // A handler that throws gives an error result, not a protocol error.
        {R"({"name":"fail","arguments":{}})",
         R"({"content":[{"type":"text","text":"Error: hub exploded"}],"isError":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        Harness harness;
        harness.feed(R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":)" + c.params + "}");
        harness.server().waitForCalls();
        EXPECT_EQ(harness.lines(), std::vector{R"({"jsonrpc":"2.0","id":"c","result":)" + c.result + "}"});
    }
}

TEST(McpServer, aSlowCallDelaysNeitherPingNorOtherCalls) {
    Harness harness;
    // Both "block" calls are running at once. A ping fed meanwhile is answered straight away, and
    // the echo call also completes while both are blocked.
    harness.feed(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"block","arguments":{"key":"a"}}})");
    harness.feed(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"block","arguments":{"key":"b"}}})");
    // Both calls are inside the handler at once.
    ASSERT_TRUE(harness.waitForBlockedCalls(2));
    EXPECT_EQ(harness.feed(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"),
              std::vector<std::string>{R"({"jsonrpc":"2.0","id":3,"result":{}})"});
    harness.feed(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":{}}})");
    // Two lines: the ping's answer and the echo's.
    ASSERT_TRUE(harness.waitForLines(2));

    // Releasing b before a shows that answers are written in completion order, not request order.
    harness.release("b");
    ASSERT_TRUE(harness.waitForLines(3));
    harness.release("a");
    harness.server().waitForCalls();
    EXPECT_EQ(
        harness.lines(),
        (std::vector<std::string>{
            R"({"jsonrpc":"2.0","id":3,"result":{}})",
            R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"echo {}"}],"isError":false}})",
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"released b"}],"isError":false}})",
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"released a"}],"isError":false}})",
        }));
}

TEST(McpServer, callsBeyondTheLimitWaitTheirTurn) {
    // A first option of 1 leaves one worker, as the order check below relies on.
    Harness harness(McpServerOptions{1, 8});
    harness.feed(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"block","arguments":{"key":"a"}}})");
    harness.feed(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{}}})");
    ASSERT_TRUE(harness.waitForBlockedCalls(1));
    // The ping is still answered at once even though the only worker is blocked.
    EXPECT_EQ(harness.feed(R"({"jsonrpc":"2.0","id":3,"method":"ping"})").size(), 1u);
    harness.release("a");
    harness.server().waitForCalls();
    auto lines = harness.lines();
    ASSERT_EQ(lines.size(), 3u);
    // One worker: the queued call ran only after the first one finished.
    EXPECT_NE(lines[1].find(R"("id":1)"), std::string::npos);
    // The echo call queued behind "block" answers only after it.
    EXPECT_NE(lines[2].find(R"("id":2)"), std::string::npos);
}

// serve reads lines through a LineReader capped at 256 bytes. The 300-byte line gets Invalid
// Request with id null. The last line is handled at end of input without a line feed. Input is
// closed while a call is still blocked, to show that serve returns only after that call finishes.
TEST(McpServer, serveAnswersUntilEndOfInputAndFinishesCallsUnderWay) {
    Pipe input;
    Harness harness;
    std::vector<std::string> linesWhenServeReturned;
    std::thread serving([&] {
        LineReader reader(input.readEnd(), 256);
        harness.server().serve(reader);
        // Taken as soon as serve returns. If serve returned before the blocked call finished,
        // "released k" would be missing from it.
        linesWhenServeReturned = harness.lines();
    });
    input.write(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"block","arguments":{"key":"k"}}})"
        "\n");
    input.write(std::string(300, 'x') + "\n");
    input.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");  // the last line needs no line feed
    EXPECT_TRUE(harness.waitForBlockedCalls(1));
    input.closeWrite();
    // The length error and the ping's answer arrive while "k" is still blocked.
    EXPECT_TRUE(harness.waitForLines(2));
    harness.release("k");
    serving.join();
    EXPECT_EQ(
        linesWhenServeReturned,
        (std::vector<std::string>{
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: message longer than 256 bytes"}})",
            R"({"jsonrpc":"2.0","id":2,"result":{}})",
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"released k"}],"isError":false}})",
        }));
}
