// Feeds arbitrary bytes to the HTTP layer the way a connection does: RequestParser in pieces whose sizes
// the input chooses, then the router's resolution, guard, body limit and handler, the answer's encoding,
// and, once a WebSocket handshake is accepted, the rest of the bytes to the WebSocket codec. Small
// limits, so the fuzzer reaches them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Http/RequestParser.h"
#include "Platform/Http/ResponseEncoder.h"
#include "Platform/Http/Router.h"
#include "Platform/Http/WebSocketCodec.h"
#include "Platform/Http/WebSocketHandshake.h"

namespace {

using namespace quorl::http;

// Built once, on the first call, and shared by every run; it has a path parameter, a guarded route
// with a 64-byte body limit, a route that reads no body, a header echo and a WebSocket endpoint.
const Router& router() {
    static const Router instance = [] {
        Router r;
        auto guard = [](const RequestHead& head) -> std::optional<Response> {
            // Only this exact header value passes; anything else, including no header at all, is
            // refused with 401.
            if (head.header("Authorization") == "Bearer t") return std::nullopt;
            return Response::empty(status::kUnauthorized);
        };
        r.get("/api/widgets/:id",
              {.handler =
                   [](const Request& request) {
                       return Response::json("{\"id\":\"" + std::string(*request.param("id")) + "\"}");
                   }})
            .post("/admin/data/:id", {.guard = guard,
                                      .readsBody = true,
                                      .maxBodyBytes = 64,
                                      .handler =
                                          [](const Request& request) {
                                              // An empty body throws, so the fuzzer also reaches a
                                              // handler that throws inside Router::runHandler.
                                              if (request.body.empty()) throw std::runtime_error("empty");
                                              return Response::withBody("text/plain", request.body);
                                          }})
            .post("/pulse", {.handler = [](const Request&) { return Response::empty(status::kAccepted); }})
            .get("/split", {.handler =
                                [](const Request& request) {
                                    Response response = Response::empty(200);
                                    // Copies an input header into the response, so header text
                                    // chosen by the input reaches the encoder.
                                    response.headers.add("X-Echo",
                                                         std::string(request.header("X-In").value_or("")));
                                    return response;
                                }})
            .webSocket("/control", {});
        return r;
    }();
    return instance;
}

// Small limits on field size, total header size and field count, so the fuzzer can reach each one
// with short inputs.
Limits smallLimits() {
    Limits limits;
    limits.maxHeaderFieldBytes = 200;
    limits.maxHeaderBytes = 600;
    limits.maxHeaderFields = 12;
    return limits;
}

// Keeps the encoded answers from being optimised away.
std::atomic<std::size_t> sink{0};

// The encoded bytes are only measured, which is enough to run the encoder over every answer.
void answer(const Response& response, bool keepAlive) {
    sink += encodeResponse(response, {.keepAlive = keepAlive}).size();
}

void webSocket(std::string_view rest, std::size_t step) {
    // Sized small, like the parser's limits; pings get a pong (opcode 0xA) and closes are echoed,
    // as a live connection would do.
    WebSocketCodec codec(64, 256);
    std::vector<WebSocketCodec::Event> events;
    for (std::size_t at = 0; at < rest.size() && !codec.failed(); at += step) {
        codec.feed(rest.substr(at, step), events);
    }
    for (const auto& event : events) {
        if (event.kind == WebSocketCodec::Event::Kind::ping)
            sink += codec.encodeFrame(0xA, event.data).size();
        if (event.kind == WebSocketCodec::Event::Kind::close) sink += codec.encodeClose(event.code).size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // step ranges over 1 to 64: for example data[0] = 70 gives 70 % 64 = 6, so the bytes arrive 7
    // at a time.
    const std::size_t step = 1 + data[0] % 64;  // how the bytes arrive
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    RequestParser parser(smallLimits());
    std::string pending;
    // Counts input bytes moved into pending; it can pass input.size() on the last piece, because
    // substr clamps the piece, hence the std::min when the rest is handed on.
    std::size_t offered = 0;
    const Router::Resolution* route = nullptr;
    Router::Resolution resolution;
    RequestHead head;
    for (;;) {
        // parse consumes only a prefix of pending; erasing it keeps the unread bytes for the next
        // call.
        auto progress = parser.parse(pending);
        pending.erase(0, progress.consumed);
        switch (progress.event) {
            case RequestParser::Event::needMore:
                // Every byte has been offered and the parser still wants more, so the input ends
                // mid-request.
                if (offered >= input.size()) return 0;
                pending.append(input.substr(offered, step));
                offered += step;
                continue;
            case RequestParser::Event::error:
                answer(Response::empty(parser.errorStatus()), false);
                return 0;
            case RequestParser::Event::head: {
                head = parser.takeHead();
                resolution = router().resolve(head.method, head.path);
                // On an unmatched request with a body, the run stops, because the body is never
                // read; without a body, limitBody(0) lets the loop go on to the next pipelined
                // request.
                if (!resolution.matched()) {
                    answer(Response::empty(resolution.failure), false);
                    if (parser.hasBody()) return 0;
                    route = nullptr;
                    parser.limitBody(0);
                    continue;
                }
                head.params = resolution.params;
                auto refusal = Router::runGuard(resolution.guard(), head);
                // A guard's refusal wins; otherwise a matched resolution that still carries a
                // failure status is answered as a refusal.
                if (!refusal && resolution.failure) refusal = Response::empty(resolution.failure);
                if (refusal) {
                    answer(*refusal, false);
                    if (parser.hasBody()) return 0;
                    route = nullptr;
                    parser.limitBody(0);
                    continue;
                }
                if (resolution.webSocket) {
                    auto check = checkWebSocketHandshake(head);
                    // The upgrade goes ahead only without a body; the unparsed bytes plus
                    // everything not yet offered are then read as WebSocket frames.
                    if (check.accepted && !parser.hasBody()) {
                        sink += check.answer.size();
                        webSocket(
                            std::string(pending) + std::string(input.substr(std::min(offered, input.size()))),
                            step);
                        return 0;
                    }
                    answer(check.refusal, false);
                    return 0;
                }
                const Route& chosen = *resolution.route;
                // A declared Content-Length above the route's limit is refused before any body is
                // read.
                if (auto length = parser.contentLength();
                    length && chosen.readsBody && *length > chosen.maxBodyBytes) {
                    answer(Response::empty(status::kContentTooLarge), false);
                    return 0;
                }
                // A route that does not read bodies gets a limit of 0, and if that request has a
                // body anyway, the run stops on the next line.
                parser.limitBody(chosen.readsBody ? chosen.maxBodyBytes : 0);
                if (!chosen.readsBody && parser.hasBody()) return 0;
                // Points at resolution, which outlives the loop; the next head overwrites it,
                // after message has used and cleared route.
                route = &resolution;
                continue;
            }
            case RequestParser::Event::message:
                if (route) {
                    // The handler runs only when a head was accepted; head is moved out, and the
                    // next head replaces it.
                    Request request{std::move(head), parser.takeBody()};
                    answer(Router::runHandler(route->route->handler, request), parser.keepAlive());
                }
                route = nullptr;
                continue;
        }
    }
}
