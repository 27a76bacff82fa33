// Routes by method and path template ("/api/data/:id/stream"; the first registered match wins) and the
// two-phase route: a guard that sees only the head (so a bearer token is checked before any body byte
// is read or "100 Continue" sent), then a handler that gets the whole request. Registration is not
// thread-safe; once handed to Server::listen a router is shared read-only between threads. Guards and
// handlers run on the connection's io thread and must not block; a route whose handler blocks (it
// writes a file with fsync, say) says so with `blocking`, and its handler runs on the worker pool.
// Guards and handlers of different connections run concurrently.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Http/Request.h"
#include "Platform/Http/Response.h"

namespace quorl::http {

class WebSocketSession;

inline constexpr std::size_t kDefaultMaxBodyBytes = 1'048'576;

// Returns an answer to send at once (the body is then never read), or nullopt to go on. It runs before
// a parameter that does not decode is answered 400, and then sees no parameters.
using Guard = std::function<std::optional<Response>(const RequestHead&)>;
using Handler = std::function<Response(const Request&)>;
// Called once the upgrade answer is queued; messages arrive only after it returned.
using WebSocketHandler = std::function<void(std::shared_ptr<WebSocketSession>)>;

// Every member has a default, so designated initializers may leave any of them out.
struct Route {
    Guard guard = nullptr;                            // optional; always runs on the io thread
    bool readsBody = false;                           // a route that reads no body gets an empty one
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;  // a longer body answers 413; exactly this is read
    bool blocking = false;                            // the handler may block: it runs on the worker pool
    Handler handler = nullptr;
};

struct WebSocketRoute {
    Guard guard = nullptr;  // optional; runs before the handshake is answered
    WebSocketHandler onOpen = nullptr;
};

class Router {
  public:
    Router& add(std::string method, std::string_view pathTemplate, Route route);
    Router& get(std::string_view pathTemplate, Route route) {
        return add("GET", pathTemplate, std::move(route));
    }
    Router& post(std::string_view pathTemplate, Route route) {
        return add("POST", pathTemplate, std::move(route));
    }
    Router& put(std::string_view pathTemplate, Route route) {
        return add("PUT", pathTemplate, std::move(route));
    }
    Router& del(std::string_view pathTemplate, Route route) {
        return add("DELETE", pathTemplate, std::move(route));
    }
    // A GET route answered by the WebSocket handshake.
    Router& webSocket(std::string_view pathTemplate, WebSocketRoute route);

    // Where a request goes: exactly one of route and webSocket is set when a route matches.
    struct Resolution {
        const Route* route = nullptr;
        const WebSocketRoute* webSocket = nullptr;
        PathParams params;  // decoded; none when one of them does not decode
        // 404: no route matches. 400: a route matches but a parameter is not valid percent-encoded
        // UTF-8; that answer comes only after the route's guard passed, so a caller without the
        // credential learns nothing from the path.
        int failure = 0;
        bool matched() const { return route || webSocket; }
        const Guard& guard() const { return route ? route->guard : webSocket->guard; }
    };
    Resolution resolve(std::string_view method, std::string_view path) const;

    // The whole pipeline at once, without sockets: the answer a connection gives to this request,
    // except that a WebSocket route answers 426 here (there is nothing to upgrade). A shared body
    // comes back copied into `body`.
    Response handle(Request request) const;

    // A guard or handler run with its failures mapped: a throw, or an answer this layer cannot write
    // (status outside 200-599, CR or LF in a header), becomes an empty 500.
    static std::optional<Response> runGuard(const Guard& guard, const RequestHead& head);
    static Response runHandler(const Handler& handler, const Request& request);

  private:
    struct Segment {
        std::string text;
        bool isParam = false;
    };
    struct Entry {
        std::string method;
        std::vector<Segment> segments;
        Route route;
        std::optional<WebSocketRoute> webSocket;
    };
    static std::vector<Segment> parseTemplate(std::string_view pathTemplate);
    static bool matches(const Entry& entry, const std::vector<std::string_view>& segments);

    std::vector<Entry> entries_;
};

// Splits a request target into its path and query; an absolute-form target ("http://host/p") yields
// its path. Empty path when the target has no path at all (e.g. "*").
void splitTarget(std::string_view target, std::string& path, std::string& query);

}  // namespace quorl::http
