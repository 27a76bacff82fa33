/*
 * Exercises Router::handle directly on hand-built requests, with no connection involved. The tests
 * cover matching on method and path template, percent-decoding of parameters once a route matched,
 * the guard running on the head before the body limit and the handler, the empty 500 that replaces
 * a failing or invalid route, and the 426 a WebSocket route gives to a plain request.
 */
#include "Platform/Http/Router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quorl::http {
namespace {

// Headers and params start empty; params are filled by the router from the matched template, as
// the named handler shows.
Request makeRequest(std::string method, std::string target, std::string body = {}) {
    Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.body = std::move(body);
    return request;
}

// Each route answers with its own name and the parameters it received, so a table can tell which
// route a path reached.
Route named(const std::string& name) {
    // The name is captured by value, so the handler stays valid after this function returns.
    return {.handler = [name](const Request& request) {
        std::string text = name;
        for (const auto& [key, value] : request.params) text += " " + key + "=" + value;
        return Response::withBody("text/plain", text);
    }};
}

TEST(Router, routesByMethodAndTemplateWithDecodedParameters) {
    Router router;
    router.get("/", named("root"))
        .get("/api/widgets", named("list"))
        .get("/api/widgets/:id", named("one"))
        .get("/api/widgets/active", named("shadowed"))  // registered after /:id, so never reached
        .post("/api/widgets/:id", named("post"))
        .get("/api/data/:id/stream", named("stream"))
        .get("/a/:x/b/:y", named("two"));

    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string body;
    };
    // The 400 cases all match /api/widgets/:id and fail only when the parameter is decoded.
    const Case cases[] = {
        {"GET", "/", 200, "root"},
        {"GET", "/api/widgets", 200, "list"},
        {"GET", "/api/widgets?sort=name", 200, "list"},  // the query is not part of the path
        {"GET", "/api/widgets/w1", 200, "one id=w1"},
        {"GET", "/api/widgets/active", 200, "one id=active"},  // first match wins
        {"POST", "/api/widgets/w1", 200, "post id=w1"},
        {"GET", "/api/widgets/x%2Fy", 200, "one id=x/y"},  // decoded after matching: still one segment
        {"GET", "/api/widgets/caf%C3%A9", 200, "one id=caf\xC3\xA9"},
        {"GET", "/api/data/w%20one/stream", 200, "stream id=w one"},
        {"GET", "/a/1/b/2", 200, "two x=1 y=2"},
        {"GET", "http://host:8443/api/widgets/w2", 200, "one id=w2"},  // absolute form
        {"DELETE", "/api/widgets/w1", 404, ""},                        // the path exists, the method does not
        {"get", "/api/widgets", 404, ""},                              // methods are case-sensitive
        {"GET", "/api/widgets/", 404, ""},  // an empty segment is no parameter value
        {"GET", "/api/widgets/w1/", 404, ""},
        {"GET", "/api/%77idgets", 404, ""},  // literal segments are compared as sent
        {"GET", "/api/widgets/w1/extra", 404, ""},
        {"GET", "/nothing", 404, ""},
        {"GET", "*", 404, ""},
        {"GET", "/api/widgets/%C0%AF", 400, ""},  // not UTF-8
        {"GET", "/api/widgets/%FF", 400, ""},
        {"GET", "/api/widgets/%zz", 400, ""},  // not a valid escape
        {"GET", "/api/widgets/ab%4", 400, ""},
    };
    // A 404 and a 400 both come with an empty body.
    for (const auto& c : cases) {
        Response response = router.handle(makeRequest(c.method, c.target));
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    }
}

TEST(Router, refusesTemplatesItCannotMatch) {
    Router router;
    // A template must start with a slash, and a colon must be followed by a name; otherwise
    // registration throws.
    EXPECT_THROW(router.get("no-slash", {}), std::invalid_argument);
    EXPECT_THROW(router.get("/a/:", {}), std::invalid_argument);
}

// The guard's refusal must win over a 100-byte body far past this route's 4-byte limit, and the
// handler must stay unrun.
TEST(Router, guardAnswersBeforeTheHandlerAndBeforeTheBodyLimit) {
    std::atomic<int> handled{0};
    Router router;
    router.post("/admin/publish", {.guard = [](const RequestHead& head) -> std::optional<Response> {
                                       if (head.header("Authorization") == "Bearer good") return std::nullopt;
                                       return Response::empty(status::kUnauthorized);
                                   },
                                   .readsBody = true,
                                   .maxBodyBytes = 4,
                                   .handler =
                                       [&](const Request&) {
                                           ++handled;
                                           return Response::empty(status::kOk);
                                       }});

    // A wrong token is refused even with a body far over the limit: the guard comes first.
    EXPECT_EQ(router.handle(makeRequest("POST", "/admin/publish", std::string(100, 'x'))).status, 401);
    EXPECT_EQ(handled.load(), 0);

    auto authorized = [](std::string body) {
        Request request = makeRequest("POST", "/admin/publish", std::move(body));
        request.headers.add("Authorization", "Bearer good");
        return request;
    };
    // The limit is inclusive: 4 bytes pass and 5 give 413, and only the first reaches the handler,
    // so handled ends at 1.
    EXPECT_EQ(router.handle(authorized("1234")).status, 200);   // exactly the limit
    EXPECT_EQ(router.handle(authorized("12345")).status, 413);  // one over
    EXPECT_EQ(handled.load(), 1);
}

TEST(Router, guardSeesParametersAndHeadersOfTheHead) {
    std::string seen;
    Router router;
    // The guard sees the id already decoded to a/b and finds X-Device by a lower-case name;
    // returning a Response ends the request with it, so the null handler is never called.
    router.get("/api/widgets/:id", {.guard = [&](const RequestHead& head) -> std::optional<Response> {
                                        seen = std::string(*head.param("id")) + "|" +
                                               std::string(head.header("x-device").value_or("none"));
                                        return Response::empty(status::kAccepted);
                                    },
                                    .handler = nullptr});
    Request request = makeRequest("GET", "/api/widgets/a%2Fb");
    request.headers.add("X-Device", "phone");
    EXPECT_EQ(router.handle(request).status, 202);
    EXPECT_EQ(seen, "a/b|phone");
}

// A caller without the credential gets the guard's answer whatever the path holds; only one that passes
// learns that a parameter does not decode.
TEST(Router, theGuardAnswersBeforeAParameterThatDoesNotDecode) {
    auto guard = [](const RequestHead& head) -> std::optional<Response> {
        if (head.header("Authorization") == "Bearer good") return std::nullopt;
        return Response::empty(status::kUnauthorized);
    };
    Router router;
    // The WebSocket route takes the same guard; its onOpen is empty because only the status is
    // checked.
    router.get("/widget/:id", {.guard = guard, .handler = named("widget").handler})
        .webSocket("/socket/:id", {.guard = guard, .onOpen = [](std::shared_ptr<WebSocketSession>) {}});
    struct Case {
        const char* target;
        bool authorized;
        int status;
    };
    // Each bad path is tried with and without the token: without it both the HTTP and the
    // WebSocket route answer 401, so the guard runs before the parameter is decoded.
    const Case cases[] = {
        {"/widget/%zz", false, 401}, {"/widget/%zz", true, 400}, {"/widget/%FF", false, 401},
        {"/widget/%FF", true, 400},  {"/widget/ok", false, 401}, {"/widget/ok", true, 200},
        {"/socket/%zz", false, 401}, {"/socket/%zz", true, 400},
    };
    for (const Case& c : cases) {
        Request request = makeRequest("GET", c.target);
        if (c.authorized) request.headers.add("Authorization", "Bearer good");
        EXPECT_EQ(router.handle(request).status, c.status)
            << c.target << (c.authorized ? " with" : " without");
    }
}

TEST(Router, routeThatReadsNoBodyGetsNone) {
    std::string seen = "unset";
    Router router;
    router.post("/pulse", {.handler = [&](const Request& request) {
                    seen = request.body;
                    return Response::empty(status::kAccepted);
                }});
    // The route does not set readsBody, so the handler sees an empty body even though the request
    // carried one.
    EXPECT_EQ(router.handle(makeRequest("POST", "/pulse", "ignored")).status, 202);
    EXPECT_EQ(seen, "");
}

TEST(Router, failuresOfGuardsAndHandlersBecomeAnEmpty500) {
    Router router;
    router.get("/throws", {.handler = [](const Request&) -> Response { throw std::runtime_error("boom"); }})
        .get("/guard-throws", {.guard = [](const RequestHead&) -> std::optional<Response> { throw 42; },
                               .handler = [](const Request&) { return Response::empty(200); }})
        .get("/split", {.handler =
                            [](const Request&) {
                                Response response = Response::empty(200);
                                // The CRLF would start a second header line if written as sent.
                                response.headers.add("X-Evil", "a\r\nSet-Cookie: stolen");
                                return response;
                            }})
        .get("/bad-name", {.handler =
                               [](const Request&) {
                                   Response response = Response::empty(200);
                                   response.headers.add("Bad Name", "x");
                                   return response;
                               }})
        .get("/informational", {.handler = [](const Request&) { return Response::empty(100); }})
        .get("/missing", {});
    // Each path goes wrong in its own way: a handler throws, a guard throws a plain int, a header
    // value holds CRLF, a header name holds a space, a handler returns a 1xx status, and a route
    // has no handler; each ends as a 500 with no headers and no body.
    for (const char* path :
         {"/throws", "/guard-throws", "/split", "/bad-name", "/informational", "/missing"}) {
        Response response = router.handle(makeRequest("GET", path));
        EXPECT_EQ(response.status, 500) << path;
        EXPECT_TRUE(response.body.empty()) << path;
        EXPECT_TRUE(response.headers.empty()) << path;
    }
}

TEST(Router, webSocketRouteAnswers426WithoutASocketAndOnlyForGet) {
    Router router;
    router.webSocket("/control", {.onOpen = [](std::shared_ptr<WebSocketSession>) {}});
    // Without an upgrade, a GET to a WebSocket route gets 426, while any other method finds no
    // route and gets 404.
    EXPECT_EQ(router.handle(makeRequest("GET", "/control")).status, 426);
    EXPECT_EQ(router.handle(makeRequest("POST", "/control")).status, 404);
}

}  // namespace
}  // namespace quorl::http
