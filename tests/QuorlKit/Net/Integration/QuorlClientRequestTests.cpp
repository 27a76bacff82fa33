// What QuorlClient puts on the wire, checked byte for byte by a loopback server.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "QuorlKit/Net/QuorlClient.h"
#include "tests/QuorlKit/Net/Integration/RecordingServer.h"

using namespace quorl::kit;
using quorl::test::httpResponse;
using quorl::test::RawHttpRequest;
using quorl::test::RecordingServer;

namespace {

// The session token. Most operations send it as "Bearer session-token".
constexpr const char* kSession = "session-token";

// One row per client operation, giving how to call it and exactly what its request must look like
// on the wire.
struct Operation {
    const char* name;
    std::function<bool(const QuorlClient&)> call;  // whether the operation succeeded
    std::string method;
    std::string target;
    std::optional<std::string> body;           // absent: no body at all
    std::optional<std::string> authorization;  // absent: no "Authorization" header
    std::string answer = "";                   // the 200 body the server sends back
};

// Returns whether the call succeeded. On failure it records a non-fatal test failure with the
// error text, so one bad operation does not stop the loop over the others.
template <class T>
bool succeeded(const Result<T, QuorlClientError>& result) {
    if (!result) ADD_FAILURE() << result.error().description();
    return result.ok();
}

// Builds the table anew on each call. Rows with no answer get an empty 200 body, which operations
// that decode no record accept. Bodies are exact JSON text, so key order and the omission of
// absent optional fields are checked too.
std::vector<Operation> everyOperation() {
    const std::string bearer = std::string("Bearer ") + kSession;
    // args is copied into the invokeAction lambda, so the row stays valid after this function
    // returns.
    JSONValue::Object args{{"k", "v"}};
    return {
        {"widgetList",
         [](auto& c) { return succeeded(c.widgetList()); },
         "GET",
         "/widgets",
         {},
         bearer,
         R"({"widgets":[]})"},
        {"pair",
         [](auto& c) {
             // pair is the one row without authorization: it sends no token at all.
             return succeeded(c.pair({"pt", "dev-1", "Phone"}));
         },
         "POST",
         "/pair",
         R"({"pairingToken":"pt","deviceId":"dev-1","deviceName":"Phone"})",
         {},
         R"({"sessionToken":"s","macName":"m"})"},
        {"widgetHTML",
         [](auto& c) { return succeeded(c.widgetHTML("w1")); },
         "GET",
         "/widget/w1",
         {},
         bearer,
         "<p>"},
        {"widgetIcon",
         [](auto& c) { return succeeded(c.widgetIcon("w1")); },
         "GET",
         "/widget/w1/icon",
         {},
         bearer},
        {"data",
         [](auto& c) { return succeeded(c.data("w1")); },
         "GET",
         "/api/data/w1",
         {},
         bearer,
         R"({"widgetId":"w1","data":1,"ts":2})"},
        {"activeWidget",
         [](auto& c) { return succeeded(c.activeWidget()); },
         "GET",
         "/active",
         {},
         bearer,
         R"({"version":3})"},
        {"invokeAction", [args](auto& c) { return succeeded(c.invokeAction("w1", "a1", args)); }, "POST",
         "/api/action/w1/a1", R"({"args":{"k":"v"}})", bearer},
        {"requestCapability",
         [](auto& c) { return succeeded(c.requestCapability("notifications")); },
         "POST",
         "/api/capability/notifications/request",
         {},
         bearer},
        {"sendPulse",
         [](auto& c) {
             return succeeded(c.sendPulse(JSONValue::Object{{"beat", 1}}));
         },
         "POST", "/api/pulse", R"({"beat":1})", bearer},
        {"setActiveFromPhone",
         [](auto& c) { return succeeded(c.setActiveFromPhone("w1")); },
         "POST",
         "/api/active/w1",
         {},
         bearer},
        {"reportForeground with an id", [](auto& c) { return succeeded(c.reportForeground("w1")); }, "POST",
         "/api/foreground", R"({"widgetId":"w1"})", bearer},
        {"reportForeground without an id",
         [](auto& c) { return succeeded(c.reportForeground(std::nullopt)); }, "POST", "/api/foreground", "{}",
         bearer},
        {"unpairFromMac",
         [](auto& c) { return succeeded(c.unpairFromMac()); },
         "POST",
         "/api/unpair",
         {},
         bearer},
        {"deleteWidgetLAN",
         [](auto& c) { return succeeded(c.deleteWidgetLAN("w1")); },
         "POST",
         "/api/widget/w1/delete",
         {},
         bearer},
        {"widgetVersions",
         [](auto& c) { return succeeded(c.widgetVersions("w1")); },
         "GET",
         "/api/widget/w1/versions",
         {},
         bearer,
         R"({"versions":[]})"},
        {"revertWidget",
         [](auto& c) { return succeeded(c.revertWidget("w1", 12)); },
         "POST",
         "/api/widget/w1/revert/12",
         {},
         bearer},
        {"revertWidget to a negative version",
         [](auto& c) { return succeeded(c.revertWidget("w1", -1)); },
         "POST",
         "/api/widget/w1/revert/-1",
         {},
         bearer},
        {"setWidgetOrder",
         [](auto& c) {
             return succeeded(c.setWidgetOrder({"b", "a"}));
         },
         "POST", "/api/widgets/order", R"(["b","a"])", bearer},
        {"pushData",
         [](auto& c) {
             // pushData authenticates with the write token passed to it, not the session token.
             return succeeded(c.pushData("w1", JSONValue::Array{1, 2}, "write-token"));
         },
         "POST", "/api/data/w1", "[1,2]", "Bearer write-token"},
        {"publishWidget",
         [](auto& c) {
             // The absent fourth field is left out of the body entirely rather than sent as null.
             return succeeded(c.publishWidget({"Clock", "<p>", 1000, std::nullopt}));
         },
         "POST", "/admin/publish", R"({"name":"Clock","html":"<p>","refreshMs":1000})", bearer,
         R"({"id":"n1"})"},
        {"updateWidget",
         [](auto& c) {
             return succeeded(c.updateWidget({"w1", "<b>", std::nullopt}));
         },
         "POST", "/admin/update", R"({"id":"w1","html":"<b>"})", bearer},
        {"setActiveWidget", [](auto& c) { return succeeded(c.setActiveWidget("w1")); }, "POST",
         "/admin/set-active", R"({"id":"w1"})", bearer},
        {"listWidgets",
         [](auto& c) { return succeeded(c.listWidgets()); },
         "GET",
         "/admin/list",
         {},
         bearer,
         R"({"widgets":[],"activeWidgetId":"w1"})"},
        {"deleteWidget", [](auto& c) { return succeeded(c.deleteWidget("w1")); }, "POST", "/admin/delete",
         R"({"id":"w1"})", bearer},
        {"pushDataAdmin", [](auto& c) { return succeeded(c.pushDataAdmin("w1", nullptr)); }, "POST",
         "/admin/data/w1", "null", bearer},
        {"dataEndpoint",
         [](auto& c) { return succeeded(c.dataEndpoint("w1")); },
         "GET",
         "/admin/data-endpoint/w1",
         {},
         bearer,
         R"({"url":"https://h:8443/api/data/w1","token":"t"})"},
        {"pairStatus",
         [](auto& c) { return succeeded(c.pairStatus()); },
         "GET",
         "/admin/pair-status",
         {},
         bearer,
         R"({"paired":false,"connected":false})"},
        {"registerAction",
         [](auto& c) {
             // Both absent optional fields are omitted, leaving only widgetId, actionId and
             // command.
             return succeeded(c.registerAction({"w1", "a1", "true", std::nullopt, std::nullopt}));
         },
         "POST", "/admin/register-action", R"({"widgetId":"w1","actionId":"a1","command":"true"})", bearer},
        {"setWidgetIcon",
         [](auto& c) {
             // The non-ASCII value must appear in the body as the same raw bytes, not as JSON
             // escapes.
             return succeeded(c.setWidgetIcon({"w1", {WidgetIcon::Kind::emoji, "\xf0\x9f\x90\xa6"}}));
         },
         "POST", "/admin/set-icon",
         R"({"id":"w1","icon":{"kind":"emoji","value":")"
         "\xf0\x9f\x90\xa6"
         R"("}})",
         bearer},
        {"listVersions",
         [](auto& c) { return succeeded(c.listVersions("w1")); },
         "GET",
         "/admin/versions/w1",
         {},
         bearer,
         R"({"versions":[]})"},
        {"revertWidgetAdmin",
         [](auto& c) {
             return succeeded(c.revertWidgetAdmin({"w1", 2}));
         },
         "POST", "/admin/revert", R"({"id":"w1","version":2})", bearer},
    };
}

}  // namespace

TEST(QuorlClientRequests, everyOperationSendsItsMethodPathBodyAndHeaders) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, kSession);
    for (const Operation& op : everyOperation()) {
        SCOPED_TRACE(op.name);
        // Each row's own answer is queued just before its call, so decoding operations get a body
        // they can read.
        server.answer(httpResponse(200, "OK", op.answer));
        EXPECT_TRUE(op.call(client));
        RawHttpRequest request = server.last();
        EXPECT_EQ(request.method, op.method);
        EXPECT_EQ(request.target, op.target);
        EXPECT_EQ(request.header("Authorization"), op.authorization);
        // Counting the header as well as reading its value ensures it appears exactly once, or not
        // at all when the row expects none.
        EXPECT_EQ(request.headerCount("Authorization"), op.authorization ? 1u : 0u);
        // Every request carries the schema header exactly once, with value 1.
        EXPECT_EQ(request.header("X-Quorl-Schema"), "1");
        EXPECT_EQ(request.headerCount("X-Quorl-Schema"), 1u);
        // No request asks the server for a 100-continue first.
        EXPECT_EQ(request.header("Expect"), std::nullopt);
        if (op.body) {
            EXPECT_EQ(request.body, *op.body);
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(request.body, "");
            EXPECT_EQ(request.header("Content-Type"), std::nullopt);
            // A POST with no body still declares a length of zero.
            if (op.method == "POST") {
                EXPECT_EQ(request.header("Content-Length"), "0");
            }
        }
    }
    // One recorded request per row shows that no operation sent extra requests.
    EXPECT_EQ(server.requests().size(), everyOperation().size());
}

TEST(QuorlClientRequests, withoutATokenNoOperationSendsAuthorization) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, std::nullopt);
    for (const Operation& op : everyOperation()) {
        SCOPED_TRACE(op.name);
        server.answer(httpResponse(200, "OK", op.answer));
        op.call(client);
        // Without a session token, only pushData, which carries its own write token, still sends
        // Authorization.
        std::optional<std::string> expected =
            op.name == std::string("pushData") ? op.authorization : std::nullopt;
        EXPECT_EQ(server.last().header("Authorization"), expected);
    }
}

TEST(QuorlClientRequests, anEmptyTokenIsStillSentAsBearerAndNothing) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, std::string());
    ASSERT_TRUE(client.deleteWidget("w1").ok());
    // An empty token still counts as present, giving "Bearer " with nothing after it. Only an
    // absent token drops the header.
    EXPECT_EQ(server.last().header("Authorization"), "Bearer ");
    server.answer(httpResponse(200, "OK", R"({"sessionToken":"s","macName":"m"})"));
    ASSERT_TRUE(client.pair({"pt", "d", "n"}).ok());
    // pair sends no Authorization even when the client holds a token.
    EXPECT_EQ(server.last().header("Authorization"), std::nullopt);
}

TEST(QuorlClientRequests, idsAreEscapedAsOneSegmentSoTheyCannotReachAnotherRoute) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, kSession);
    struct Case {
        std::function<void()> call;
        std::string target;
    };
    // Each id is percent-encoded as one path segment. Slashes, "?", "#", spaces and non-ASCII
    // bytes are escaped with upper-case hex, and an id that is exactly ".." becomes %2E%2E. Dots
    // inside a longer id stay literal because its slashes are escaped. Letters, digits and hyphens
    // pass unchanged, as the last case shows.
    const Case cases[] = {
        {[&] { client.widgetHTML("../delete"); }, "/widget/..%2Fdelete"},
        {[&] { client.deleteWidgetLAN("a?b"); }, "/api/widget/a%3Fb/delete"},
        {[&] { client.revertWidget("..", 1); }, "/api/widget/%2E%2E/revert/1"},
        {[&] { client.widgetIcon("x/../../widgets#"); }, "/widget/x%2F..%2F..%2Fwidgets%23/icon"},
        {[&] { client.pushDataAdmin("a b", 1); }, "/admin/data/a%20b"},
        {[&] { client.listVersions("caf\xc3\xa9"); }, "/admin/versions/caf%C3%A9"},
        {[&] { client.invokeAction("w/1", "a?1", nullptr); }, "/api/action/w%2F1/a%3F1"},
        {[&] { client.requestCapability("../../pair"); }, "/api/capability/..%2F..%2Fpair/request"},
        {[&] { client.dataEndpoint("6F9619FF-8B86-D011-B42D-00C04FC964FF"); },
         "/admin/data-endpoint/6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(server.last().target, c.target);
    }
    // Ids inside bodies are data, not paths: they go out unchanged.
    client.deleteWidget("../x");
    EXPECT_EQ(server.last().body, R"({"id":"../x"})");
}

TEST(QuorlClientRequests, theBaseURLsPathAndQueryAreReplacedByTheRoute) {
    RecordingServer server;
    server.answer(httpResponse(200, "OK", R"({"widgets":[]})"));
    // The base URL carries its own path, query and fragment. The request target must be the route
    // alone.
    QuorlClient client(server.baseURL() + "/prefix/?q=1#frag", std::nullopt, kSession);
    ASSERT_TRUE(client.listWidgets().ok());
    EXPECT_EQ(server.last().target, "/admin/list");
    // baseURL() still returns the string exactly as it was given.
    EXPECT_EQ(client.baseURL(), server.baseURL() + "/prefix/?q=1#frag");
}

TEST(QuorlClientRequests, aLargeBodyGoesOutWithoutWaitingForContinue) {
    RecordingServer server;
    QuorlClient client(server.baseURL(), std::nullopt, kSession);
    // A 2 MiB body, well above the size at which libcurl by default adds "Expect: 100-continue".
    std::string big(2 * 1024 * 1024, 'x');
    ASSERT_TRUE(client.pushDataAdmin("w1", big).ok());
    EXPECT_EQ(server.last().header("Expect"), std::nullopt);
    // The body is the string encoded as JSON; the 2 extra bytes are its opening and closing
    // quotes.
    EXPECT_EQ(server.last().body.size(), big.size() + 2);
}

TEST(QuorlClientRequests, concurrentOperationsOnOneClientAndItsCopiesAllComplete) {
    RecordingServer server;
    server.answer(httpResponse(200, "OK", R"({"paired":true,"connected":true,"deviceName":"Phone"})"));
    const QuorlClient client(server.baseURL(), std::nullopt, kSession);
    constexpr int kThreads = 8;
    constexpr int kEach = 5;
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread captures its own copy of the client and also uses the shared original. Odd
        // iterations call the copy and even ones the original.
        threads.emplace_back([&, copy = client] {
            for (int i = 0; i < kEach; ++i) {
                auto status = (i % 2 ? copy : client).pairStatus();
                // Checking deviceName shows that each thread decoded the full body, not merely
                // that the call returned.
                if (status && status->deviceName == "Phone") ++successes;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 threads × 5 calls gives 40 successes and 40 recorded requests, all served from the one
    // answer set before the threads start.
    EXPECT_EQ(successes, kThreads * kEach);
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kEach));
}
