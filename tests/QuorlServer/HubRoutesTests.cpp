// The hub's two route tables, driven without sockets: status codes, the order of the checks, bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Http/Router.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlServer/Base64.h"
#include "QuorlServer/QuorlHubServer.h"
#include "tests/support/TempDir.h"

using namespace quorl;
using kit::JSONValue;

namespace {

// The write token given to PairingService. adminCall sends it, and the device data POST accepts
// it, only as the exact text "Bearer " followed by this value.
constexpr const char* kWriteToken = "write-token-0123456789";

// Wall-clock seconds as a double, for the PairingService calls that take the current time.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// One request's parts. An empty optional means no Authorization header is sent at all, which is
// not the same as an empty or malformed value.
struct Call {
    std::string method;
    std::string target;
    std::string body = {};
    std::optional<std::string> authorization = {};  // the whole header value
};

// Members are built in declaration order, not initializer order: dir must exist before store and
// pairing use its path, the two capture vectors must exist before hub's callbacks can fill them,
// and admin and device are made from the finished hub.
class HubRoutesTest : public ::testing::Test {
  protected:
    HubRoutesTest()
        : store(std::make_shared<server::HubStore>(dir.path())),
          pairing(std::make_shared<server::PairingService>("Desk", kWriteToken, dir.path())),
          hub(
              8443, store, pairing, std::nullopt, 8444, "192.168.1.20", {},
              [this](const std::string& name) { capabilityRequests.push_back(name); },
              [this](const JSONValue& pulse) { pulses.push_back(pulse); }),
          admin(hub.makeAdminRouter()),
          device(hub.makeDeviceRouter()) {}

    // Runs one request straight through router.handle, with no socket, so every status and body
    // can be checked synchronously. The header is added only when authorization holds a value.
    static http::Response call(const http::Router& router, const Call& call) {
        http::Request request;
        request.method = call.method;
        request.target = call.target;
        if (call.authorization) request.headers.add("Authorization", *call.authorization);
        request.body = call.body;
        return router.handle(std::move(request));
    }
    // Always sends the correct write token, so admin tests reach the checks that come after
    // authentication.
    http::Response adminCall(std::string method, std::string target, std::string body = {}) {
        return call(admin, {std::move(method), std::move(target), std::move(body),
                            std::string("Bearer ") + kWriteToken});
    }
    // Sends the fixture's session. Until a test assigns it from pairDevice it is empty, and the
    // header is then just "Bearer ".
    http::Response deviceCall(std::string method, std::string target, std::string body = {}) {
        return call(device, {std::move(method), std::move(target), std::move(body), "Bearer " + session});
    }
    // Builds the JSON by plain concatenation, so name and html must not contain quotes or
    // backslashes. Returns the new id decoded from the PublishWidgetResult.
    std::string publish(const std::string& name, const std::string& html = "<p>x</p>") {
        auto response =
            adminCall("POST", "/admin/publish", R"({"name":")" + name + R"(","html":")" + html + R"("})");
        EXPECT_EQ(response.status, 200);
        return kit::decode<kit::PublishWidgetResult>(response.body)->id;
    }
    // Fetches the current pairing token on every call because a token pairs only once (see
    // pairingIsSingleUseAndRefusesBadBodies). Returns the new session token.
    std::string pairDevice(const std::string& deviceId) {
        auto token = pairing->currentPairingToken(now());
        return pairing->pair({token, deviceId, "Phone " + deviceId}, now())->sessionToken;
    }
    // The framing around the html is 22 bytes, so publishBody(524'288) is 524'310 bytes in all,
    // well under 1 MiB. publishBody(1'048'577) is 1'048'599 bytes, over the 1'048'576-byte body
    // bound. The icon JSON, when given, is appended as it is.
    static std::string publishBody(std::size_t htmlBytes, std::optional<std::string> icon = {}) {
        return R"({"name":"w","html":")" + std::string(htmlBytes, 'a') + "\"" +
               (icon ? ",\"icon\":" + *icon : "") + "}";
    }
    // The icon travels as base64, so 262'144 decoded bytes become 4 × 87'382 = 349'528 characters.
    // The accepted and refused cases below therefore show that the 256 KiB bound is measured on
    // decoded bytes.
    static std::string pngIcon(std::size_t decodedBytes) {
        return R"({"kind":"png","value":")" + server::Base64::encode(std::string(decodedBytes, '\x01')) +
               "\"}";
    }

    // Declared first so it outlives store, pairing and hub, and so its folder exists before they
    // are built.
    test::TempDir dir;
    std::shared_ptr<server::HubStore> store;
    std::shared_ptr<server::PairingService> pairing;
    std::vector<std::string> capabilityRequests;
    std::vector<JSONValue> pulses;
    server::QuorlHubServer hub;
    http::Router admin;
    http::Router device;
    // Left empty until a test pairs a device; deviceCall sends whatever it holds.
    std::string session;
};

// Each of the seven malformed headers must fail on every admin route with 401 and an empty body.
// The variants are a lowercase scheme, two spaces, an empty token, another scheme and a bare
// token, so the match is exact and case-sensitive.
TEST_F(HubRoutesTest, everyAdminRouteRefusesAMissingOrWrongToken) {
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"POST", "/admin/publish"},   {"POST", "/admin/update"},
        {"POST", "/admin/set-icon"},  {"GET", "/admin/versions/x"},
        {"POST", "/admin/revert"},    {"POST", "/admin/set-active"},
        {"GET", "/admin/list"},       {"POST", "/admin/delete"},
        {"POST", "/admin/data/x"},    {"GET", "/admin/data-endpoint/x"},
        {"GET", "/admin/pair-status"}};
    const std::vector<std::optional<std::string>> authorizations = {std::nullopt,
                                                                    "Bearer wrong",
                                                                    std::string("bearer ") + kWriteToken,
                                                                    std::string("Bearer  ") + kWriteToken,
                                                                    "Bearer ",
                                                                    std::string("Basic ") + kWriteToken,
                                                                    std::string(kWriteToken)};
    for (const auto& [method, target] : routes) {
        for (const auto& authorization : authorizations) {
            // A valid publish body, so a 401 cannot come from body validation, and the widget
            // count afterwards proves nothing ran.
            auto response = call(admin, {method, target, R"({"name":"a","html":"b"})", authorization});
            EXPECT_EQ(response.status, 401)
                << method << " " << target << " with " << authorization.value_or("none");
            EXPECT_TRUE(response.body.empty());
        }
    }
    EXPECT_EQ(store->widgetCount(), 0u);
}

// Every bound is tried at its exact value and one byte over. The html bound counts bytes, not
// characters, and neither an emoji icon's length nor a png icon that is not base64 leads to a
// refusal.
TEST_F(HubRoutesTest, publishChecksRunInOrderAtTheirExactBoundaries) {
    struct Case {
        std::string name;
        std::string body;
        int status;
    };
    // 300,000 copies of the two-byte UTF-8 sequence make 600,000 bytes, above 524,288 although
    // there are only 300,000 characters.
    const std::string twoByteHtml = R"({"name":"w","html":")" + [] {
        std::string text;
        for (int i = 0; i < 300'000; ++i) text += "\xC3\xA9";
        return text;
    }() + "\"}";
    const std::vector<Case> cases = {
        {"html of exactly 512 KiB", publishBody(524'288), 200},
        {"html one byte over", publishBody(524'289), 413},
        {"300,000 two-byte characters", twoByteHtml, 413},
        {"png of exactly 256 KiB", publishBody(10, pngIcon(262'144)), 200},
        {"png one byte over", publishBody(10, pngIcon(262'145)), 413},
        {"emoji is not measured",
         publishBody(10, R"({"kind":"emoji","value":")" + std::string(300'000, 'x') + "\"}"), 200},
        {"png that is not base64", publishBody(10, R"({"kind":"png","value":"not base64!"})"), 200},
        {"missing name", R"({"html":"x"})", 400},
        {"refreshMs with a fraction", R"({"name":"w","html":"x","refreshMs":1500.5})", 400},
        {"not JSON", "{", 400},
        {"body over 1 MiB", publishBody(1'048'577), 413},
    };
    // Only four cases are accepted, which stays under the widget limit of nine, so no 409 can take
    // the place of an expected status.
    for (const auto& c : cases) {
        auto response = adminCall("POST", "/admin/publish", c.body);
        EXPECT_EQ(response.status, c.status) << c.name;
    }
}

// Nine widgets are accepted and the tenth gets 409. An oversized publish on the full store still
// gets 413, so the size checks run before the count check. Updating an existing widget is not
// limited by the count.
TEST_F(HubRoutesTest, publishAcceptsANinthWidgetAndRefusesATenthAfterTheSizeChecks) {
    for (int i = 0; i < 8; ++i) publish("w" + std::to_string(i));
    EXPECT_EQ(adminCall("POST", "/admin/publish", publishBody(10)).status, 200);
    EXPECT_EQ(adminCall("POST", "/admin/publish", publishBody(10)).status, 409);
    EXPECT_EQ(adminCall("POST", "/admin/publish", publishBody(524'289)).status, 413);
    EXPECT_EQ(
        adminCall("POST", "/admin/update", R"({"id":")" + store->list().widgets[0].id + R"(","html":"y"})")
            .status,
        200);
    EXPECT_EQ(store->widgetCount(), 9u);
}

// Sixteen concurrent publishes must produce exactly nine successes and seven refusals. This holds
// only if no other publish gets between one request's count check and its insert.
TEST_F(HubRoutesTest, concurrentPublishesNeverPassTheWidgetLimit) {
    std::atomic<int> accepted = 0;
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // The lambda captures by reference; only the atomic counters are written from several
        // threads.
        threads.emplace_back([&] {
            auto status = adminCall("POST", "/admin/publish", publishBody(10)).status;
            (status == 200 ? accepted : refused) += 1;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted, 9);
    EXPECT_EQ(refused, 7);
    EXPECT_EQ(store->widgetCount(), 9u);
}

// A png whose value does not decode is accepted, but neither icon bytes nor an icon entry in the
// manifest are kept.
TEST_F(HubRoutesTest, invalidPngIsAcceptedWithoutIconBytes) {
    auto response = adminCall("POST", "/admin/publish", publishBody(3, R"({"kind":"png","value":"@@@"})"));
    ASSERT_EQ(response.status, 200);
    auto id = kit::decode<kit::PublishWidgetResult>(response.body)->id;
    EXPECT_FALSE(store->iconPNG(id));
    EXPECT_FALSE(store->list().widgets[0].icon);
}

// Unknown ids get 404 on update, set-icon, revert, set-active and register-action. Delete answers
// 200 and versions answers an empty list. A body missing html or icon gets 400 even for an unknown
// id, so the body is checked before the lookup.
TEST_F(HubRoutesTest, unknownWidgetsGiveNotFoundExceptDeleteAndVersions) {
    const std::vector<std::tuple<std::string, std::string, std::string, int>> cases = {
        {"POST", "/admin/update", R"({"id":"nope","html":"x"})", 404},
        {"POST", "/admin/set-icon", R"({"id":"nope","icon":{"kind":"emoji","value":"x"}})", 404},
        {"POST", "/admin/revert", R"({"id":"nope","version":1})", 404},
        {"POST", "/admin/set-active", R"({"id":"nope"})", 404},
        {"POST", "/admin/delete", R"({"id":"nope"})", 200},
        {"POST", "/admin/set-icon", R"({"id":"nope"})", 400},
        {"POST", "/admin/update", R"({"id":"nope"})", 400},
        {"POST", "/admin/register-action", R"({"widgetId":"a","actionId":"b","command":"c"})", 404},
    };
    for (const auto& [method, target, body, status] : cases) {
        EXPECT_EQ(adminCall(method, target, body).status, status) << target << " " << body;
    }
    auto versions = adminCall("GET", "/admin/versions/nope");
    EXPECT_EQ(versions.status, 200);
    EXPECT_EQ(versions.body, R"({"versions":[]})");
}

// Any JSON value is stored, even an array or a bare number, and even for an id with no widget.
// Broken JSON and an empty body get 422 and leave the earlier value, 7, in place.
TEST_F(HubRoutesTest, adminDataStoresAnyJsonAndRefusesTheRest) {
    EXPECT_EQ(adminCall("POST", "/admin/data/ghost", R"([1,"two",null])").status, 200);
    EXPECT_EQ(store->data("ghost")->data, JSONValue(JSONValue::Array{1, "two", nullptr}));
    EXPECT_EQ(adminCall("POST", "/admin/data/ghost", "7").status, 200);
    EXPECT_EQ(adminCall("POST", "/admin/data/ghost", R"({"a":)").status, 422);
    EXPECT_EQ(adminCall("POST", "/admin/data/ghost", "").status, 422);
    EXPECT_EQ(store->data("ghost")->data, JSONValue(7));
}

TEST_F(HubRoutesTest, dataEndpointNamesTheDeviceRouteWithTheIdAsOneSegment) {
    auto response = adminCall("GET", "/admin/data-endpoint/cpu-meter");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body,
              std::string(R"({"url":"https://192.168.1.20:8443/api/data/cpu-meter","token":")") +
                  kWriteToken + "\"}");
    // An id that was escaped on the way in goes out escaped again, so it cannot name another route.
    auto escaped = kit::decode<kit::DataEndpoint>(adminCall("GET", "/admin/data-endpoint/a%2F..%3Fb").body);
    EXPECT_EQ(escaped->url, "https://192.168.1.20:8443/api/data/a%2F..%3Fb");
}

// The device name reported comes from the first pairing, not the latest. connected stays false
// because no control channel is ever opened here.
TEST_F(HubRoutesTest, pairStatusNamesTheEarliestDeviceAndIsConnectedOnlyWithAControlChannel) {
    EXPECT_EQ(adminCall("GET", "/admin/pair-status").body, R"({"paired":false,"connected":false})");
    pairDevice("first");
    pairDevice("second");
    EXPECT_EQ(adminCall("GET", "/admin/pair-status").body,
              R"({"paired":true,"connected":false,"deviceName":"Phone first"})");
}

TEST_F(HubRoutesTest, pairingIsSingleUseAndRefusesBadBodies) {
    auto token = pairing->currentPairingToken(now());
    auto body = R"({"pairingToken":")" + token + R"(","deviceId":"d1","deviceName":"Phone"})";
    // A body that is not JSON gets 400 before any token check, and a wrong token gets 401.
    EXPECT_EQ(call(device, {"POST", "/pair", "not json", std::nullopt}).status, 400);
    EXPECT_EQ(call(device, {"POST", "/pair", R"({"pairingToken":"wrong","deviceId":"d1","deviceName":"P"})",
                            std::nullopt})
                  .status,
              401);
    auto first = call(device, {"POST", "/pair", body, std::nullopt});
    ASSERT_EQ(first.status, 200);
    auto answer = kit::decode<kit::PairResponse>(first.body);
    EXPECT_EQ(answer->macName, "Desk");
    // The session token returned is 43 characters long.
    EXPECT_EQ(answer->sessionToken.size(), 43u);
    // Sending the same body again is refused, because the pairing token has already been used.
    EXPECT_EQ(call(device, {"POST", "/pair", body, std::nullopt}).status, 401);
}

// Session routes refuse the write token, a lowercase scheme, an empty token and a missing header.
// The data POST is the reverse: it refuses the session and accepts only the write token.
TEST_F(HubRoutesTest, sessionRoutesTakeOnlySessionTokensAndTheDataPostOnlyTheWriteToken) {
    session = pairDevice("d1");
    auto id = publish("w");
    const std::vector<std::pair<std::string, std::string>> sessionRoutes = {
        {"GET", "/widget/" + id},
        {"GET", "/widget/" + id + "/icon"},
        {"GET", "/api/data/" + id},
        {"GET", "/active"},
        {"GET", "/widgets"},
        {"POST", "/api/active/" + id},
        {"POST", "/api/capability/notifications/request"},
        {"POST", "/api/pulse"},
        {"POST", "/api/foreground"},
        {"POST", "/api/widget/" + id + "/delete"},
        {"POST", "/api/widgets/order"},
        {"GET", "/api/widget/" + id + "/versions"},
        {"POST", "/api/widget/" + id + "/revert/1"},
        {"GET", "/api/data/" + id + "/stream"},
        {"POST", "/api/unpair"}};
    for (const auto& [method, target] : sessionRoutes) {
        for (const auto& authorization :
             {std::optional<std::string>(std::string("Bearer ") + kWriteToken),
              std::optional<std::string>("bearer " + session), std::optional<std::string>("Bearer "),
              std::optional<std::string>()}) {
            // "[]" is valid JSON, so every 401 here comes from the credential check, and the
            // widget count afterwards shows that the delete did not run.
            EXPECT_EQ(call(device, {method, target, "[]", authorization}).status, 401)
                << method << " " << target << " with " << authorization.value_or("none");
        }
    }
    EXPECT_EQ(call(device, {"POST", "/api/data/" + id, "1", "Bearer " + session}).status, 401);
    EXPECT_EQ(call(device, {"POST", "/api/data/" + id, "1", std::string("Bearer ") + kWriteToken}).status,
              200);
    // The right token with a body that is not JSON gets 422, as on the admin data route.
    EXPECT_EQ(call(device, {"POST", "/api/data/" + id, "nope", std::string("Bearer ") + kWriteToken}).status,
              422);
    EXPECT_EQ(store->widgetCount(), 1u);
}

TEST_F(HubRoutesTest, readsAnswerWhatTheStoreHolds) {
    session = pairDevice("d1");
    // Before any widget exists, /active reports version 0 and no id.
    EXPECT_EQ(deviceCall("GET", "/active").body, R"({"version":0})");
    auto id = publish("Café", "<p>Grüße</p>");
    auto html = deviceCall("GET", "/widget/" + id);
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.body, "<p>Grüße</p>");
    EXPECT_EQ(*html.headers.find("Content-Type"), "text/html; charset=utf-8");
    // With no png icon, and before any data is pushed, these reads answer 404.
    EXPECT_EQ(deviceCall("GET", "/widget/" + id + "/icon").status, 404);
    EXPECT_EQ(deviceCall("GET", "/api/data/" + id).status, 404);
    // Publishing made the widget active at version 1; the device's set-active below raises it to
    // 2.
    EXPECT_EQ(deviceCall("GET", "/active").body, R"({"id":")" + id + R"(","version":1})");
    EXPECT_EQ(deviceCall("POST", "/api/active/" + id).status, 200);
    EXPECT_EQ(store->active().version, 2);
    EXPECT_EQ(deviceCall("POST", "/api/active/unknown").status, 404);
    // Deleting an unknown id answers 200, and its versions are an empty list, matching the admin
    // routes.
    EXPECT_EQ(deviceCall("POST", "/api/widget/unknown/delete").status, 200);
    EXPECT_EQ(deviceCall("GET", "/api/widget/unknown/versions").body, R"({"versions":[]})");

    // The icon is set on the store directly; the device route then serves the decoded bytes as
    // image/png.
    ASSERT_TRUE(store->setIcon(id, {kit::WidgetIcon::Kind::png, server::Base64::encode("\x89PNG")}));
    auto icon = deviceCall("GET", "/widget/" + id + "/icon");
    EXPECT_EQ(icon.body, "\x89PNG");
    EXPECT_EQ(*icon.headers.find("Content-Type"), "image/png");
}

// Only a decimal integer is taken, with an optional single plus sign. "99999999999999999999" does
// not fit in 64 bits and gets 400. Numbers that parse but name no version (-1, 0, 3) get 404, as
// does an empty version.
TEST_F(HubRoutesTest, revertTakesOnlyADecimalVersion) {
    session = pairDevice("d1");
    auto id = publish("w", "one");
    ASSERT_TRUE(store->update(id, "two"));
    const std::vector<std::pair<std::string, int>> cases = {
        {"+2", 200},  {"1", 200},   {"2.0", 400},
        {"2a", 400},  {"two", 400}, {"", 404},
        {"+-2", 400}, {"--1", 400}, {"99999999999999999999", 400},
        {"-1", 404},  {"0", 404},   {"3", 404}};
    for (const auto& [version, status] : cases) {
        EXPECT_EQ(deviceCall("POST", "/api/widget/" + id + "/revert/" + version).status, status) << version;
    }
    // The cases run in order: "+2" reverts to version 2, then "1" reverts to version 1, which is
    // why the html ends as "one".
    EXPECT_EQ(*store->html(id), "one");
}

TEST_F(HubRoutesTest, orderTakesAJsonArrayOfIds) {
    session = pairDevice("d1");
    auto a = publish("a"), b = publish("b");
    // Only a JSON array of strings is accepted; an object, or an array holding a number, gets 400.
    EXPECT_EQ(deviceCall("POST", "/api/widgets/order", R"({"ids":[]})").status, 400);
    EXPECT_EQ(deviceCall("POST", "/api/widgets/order", R"([1])").status, 400);
    // An empty array is accepted and leaves the order as it was, with the older widget first.
    EXPECT_EQ(deviceCall("POST", "/api/widgets/order", "[]").status, 200);
    EXPECT_EQ(store->list().widgets[0].id, a);
    // Naming only b is enough to move it to the front.
    EXPECT_EQ(deviceCall("POST", "/api/widgets/order", R"([")" + b + R"("])").status, 200);
    EXPECT_EQ(store->list().widgets[0].id, b);
}

TEST_F(HubRoutesTest, pulsesAndCapabilityRequestsReachTheApplication) {
    session = pairDevice("d1");
    // A body that is not JSON still reaches the application, as an empty object, and each pulse
    // answers 202.
    EXPECT_EQ(deviceCall("POST", "/api/pulse", "plain text").status, 202);
    EXPECT_EQ(deviceCall("POST", "/api/pulse", R"({"count":3})").status, 202);
    ASSERT_EQ(pulses.size(), 2u);
    EXPECT_EQ(pulses[0], JSONValue(JSONValue::Object{}));
    EXPECT_EQ(pulses[1], JSONValue(JSONValue::Object{{"count", 3}}));
    EXPECT_EQ(deviceCall("POST", "/api/capability/notifications/request").status, 202);
    // The capability name is percent-decoded, so "a%20b" reaches the callback as "a b".
    EXPECT_EQ(deviceCall("POST", "/api/capability/a%20b/request").status, 202);
    EXPECT_EQ(capabilityRequests, (std::vector<std::string>{"notifications", "a b"}));
}

// A string widgetId sets the open widget, and extra members are ignored. A non-string id, a
// missing id or an empty body clears it. Every report answers 200.
TEST_F(HubRoutesTest, foregroundReportsSetOrClearTheOpenWidget) {
    session = pairDevice("d1");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"widgetId":"w1","extra":true})", "w1"},
        {R"({"widgetId":5})", std::nullopt},
        {R"({"widgetId":"w2"})", "w2"},
        {"{}", std::nullopt},
        {R"({"widgetId":"w3"})", "w3"},
        {"", std::nullopt}};
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(deviceCall("POST", "/api/foreground", body).status, 200);
        EXPECT_EQ(hub.openWidgetId(), expected) << body;
    }
}

// Unpairing ends only the caller's session. The other device still reads /widgets, and one pairing
// record is left.
TEST_F(HubRoutesTest, unpairEndsTheCallersSessionEverywhere) {
    session = pairDevice("d1");
    auto other = pairDevice("d2");
    EXPECT_EQ(deviceCall("POST", "/api/unpair").status, 200);
    EXPECT_EQ(deviceCall("GET", "/widgets").status, 401);
    EXPECT_EQ(deviceCall("POST", "/api/unpair").status, 401);
    EXPECT_EQ(call(device, {"GET", "/widgets", "", "Bearer " + other}).status, 200);
    EXPECT_EQ(pairing->records().size(), 1u);
}

// Decoding happens after the route is matched, so "%2F" stays within a single segment and the id
// becomes "a/b c".
TEST_F(HubRoutesTest, pathParametersArePercentDecodedAfterRouting) {
    session = pairDevice("d1");
    store->pushData("a/b c", JSONValue(1), 5);
    auto response = deviceCall("GET", "/api/data/a%2Fb%20c");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"widgetId":"a/b c","data":1,"ts":5})");
    // "%FF" is refused with 400, and a path that names no route gets 404.
    EXPECT_EQ(deviceCall("GET", "/api/data/%FF").status, 400);
    EXPECT_EQ(deviceCall("GET", "/api/action/w/a").status, 404);
    // Without the credential a bad escape is answered like any other path: the check comes first.
    EXPECT_EQ(call(device, {"GET", "/api/data/%FF", "", std::nullopt}).status, 401);
    EXPECT_EQ(call(device, {"GET", "/api/data/%zz/stream", "", std::nullopt}).status, 401);
    // The admin routes behave the same way: a bad escape gets 401 without the token and 400 with
    // it.
    EXPECT_EQ(call(admin, {"GET", "/admin/versions/%zz", "", std::nullopt}).status, 401);
    EXPECT_EQ(call(admin, {"GET", "/admin/versions/%zz", "", std::string("Bearer ") + kWriteToken}).status,
              400);
}

// The data folder moved away: every save fails, as when the disk is full or descriptors ran out.
TEST_F(HubRoutesTest, aChangeThatCannotBeStoredAnswers503WithAnEmptyBodyAndIsNotKept) {
    // One update is stored first, so there is a version 1 for both revert calls below to return
    // to.
    session = pairDevice("phone");
    const std::string id = publish("w");
    ASSERT_EQ(adminCall("POST", "/admin/update", R"({"id":")" + id + R"(","html":"<p>2</p>"})").status, 200);
    const std::string pairingToken = pairing->currentPairingToken(now());
    const std::string listBefore = adminCall("GET", "/admin/list").body;
    // A sibling path, so renaming back restores the same folder.
    const std::filesystem::path away = dir.path().string() + "-away";
    std::filesystem::rename(dir.path(), away);

    const std::string idBody = R"({"id":")" + id + R"("})";
    const std::vector<std::pair<http::Router*, Call>> calls = {
        {&admin, {"POST", "/admin/publish", publishBody(10)}},
        {&admin, {"POST", "/admin/update", R"({"id":")" + id + R"(","html":"<p>3</p>"})"}},
        {&admin,
         {"POST", "/admin/set-icon", R"({"id":")" + id + R"(","icon":{"kind":"emoji","value":"x"}})"}},
        {&admin, {"POST", "/admin/revert", R"({"id":")" + id + R"(","version":1})"}},
        {&admin, {"POST", "/admin/set-active", idBody}},
        {&admin, {"POST", "/admin/delete", idBody}},
        {&device, {"POST", "/api/active/" + id}},
        {&device, {"POST", "/api/widget/" + id + "/revert/1"}},
        {&device, {"POST", "/api/widget/" + id + "/delete"}},
        {&device, {"POST", "/api/widgets/order", R"([")" + id + R"("])"}},
        {&device, {"POST", "/api/unpair"}},
        {&device,
         {"POST", "/pair",
          R"({"pairingToken":")" + pairingToken + R"(","deviceId":"d2","deviceName":"Two"})"}},
    };
    // c is taken by value so each request can get the credential that fits its router without
    // changing the list.
    for (auto [router, c] : calls) {
        c.authorization = router == &admin ? std::string("Bearer ") + kWriteToken : "Bearer " + session;
        auto response = call(*router, c);
        EXPECT_EQ(response.status, 503) << c.method << " " << c.target;
        EXPECT_TRUE(response.body.empty()) << c.target;
    }
    std::filesystem::rename(away, dir.path());
    // With the folder back, the widget list matches what it was before, so none of the refused
    // changes were kept in memory. The session is still valid, and the "d2" pairing was not
    // recorded.
    EXPECT_EQ(adminCall("GET", "/admin/list").body, listBefore);
    EXPECT_TRUE(pairing->isValidSession(session));
    EXPECT_EQ(pairing->records().size(), 1u);
}

}  // namespace
