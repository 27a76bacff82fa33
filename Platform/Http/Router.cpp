/*
 * Matches a request's method and path against registered templates in registration order and
 * decodes the parameters of the first match. handle() drives the pipeline: target split, resolve,
 * guard, deferred 400 or 426, body rules, then handler. Templates and paths are split the same way
 * into slash-separated segments. A trailing or doubled slash therefore yields an empty segment,
 * which only an empty literal template segment matches. Guard and handler failures, whether thrown
 * or unwritable, become an empty 500.
 */
#include "Platform/Http/Router.h"

#include <stdexcept>

#include "Platform/Http/PathCodec.h"
#include "Platform/Http/ResponseEncoder.h"

namespace quorl::http {

namespace {

std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> segments;
    // Callers check first that the path is non-empty and starts with '/'. "/a/b" gives ["a", "b"],
    // "/" gives [""], and "/a/" gives ["a", ""].
    path.remove_prefix(1);  // the leading "/"
    for (;;) {
        auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return segments;
        path.remove_prefix(slash + 1);
    }
}

Response checked(Response response) {
    if (!isWritable(response)) return Response::empty(status::kInternalServerError);
    return response;
}

}  // namespace

Router& Router::add(std::string method, std::string_view pathTemplate, Route route) {
    // Entries are appended, so an earlier registration shadows a later one with the same method
    // and shape.
    entries_.push_back({std::move(method), parseTemplate(pathTemplate), std::move(route), std::nullopt});
    return *this;
}

Router& Router::webSocket(std::string_view pathTemplate, WebSocketRoute route) {
    // A WebSocket entry keeps a default Route; resolve tells the two kinds apart by whether
    // webSocket is set.
    entries_.push_back({"GET", parseTemplate(pathTemplate), {}, std::move(route)});
    return *this;
}

std::vector<Router::Segment> Router::parseTemplate(std::string_view pathTemplate) {
    if (pathTemplate.empty() || pathTemplate.front() != '/') {
        throw std::invalid_argument("path template must start with '/': " + std::string(pathTemplate));
    }
    std::vector<Segment> segments;
    for (auto text : splitPath(pathTemplate)) {
        bool isParam = !text.empty() && text.front() == ':';
        if (isParam) text.remove_prefix(1);
        // A lone ':' is refused, while "/users/:id" gives a literal "users" and a parameter named
        // "id".
        if (isParam && text.empty()) throw std::invalid_argument("unnamed path parameter");
        segments.push_back({std::string(text), isParam});
    }
    return segments;
}

bool Router::matches(const Entry& entry, const std::vector<std::string_view>& segments) {
    // The counts must agree, so "/a/:id" matches neither "/a" nor "/a/x/y".
    if (entry.segments.size() != segments.size()) return false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = entry.segments[i];
        // A parameter never matches an empty segment, so a matched route always has its values.
        if (segment.isParam ? segments[i].empty() : segment.text != segments[i]) return false;
    }
    return true;
}

Router::Resolution Router::resolve(std::string_view method, std::string_view path) const {
    Resolution resolution;
    resolution.failure = status::kNotFound;
    if (path.empty() || path.front() != '/') return resolution;
    const auto segments = splitPath(path);
    for (const auto& entry : entries_) {
        // The method is compared exactly, so "get" does not match a GET route.
        if (entry.method != method || !matches(entry, segments)) continue;
        if (entry.webSocket) {
            resolution.webSocket = &*entry.webSocket;
        } else {
            resolution.route = &entry.route;
        }
        resolution.failure = 0;
        // Decoding after matching: "/a/x%2Fy" is one segment, so it matches "/a/:id" with id "x/y".
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!entry.segments[i].isParam) continue;
            auto value = percentDecode(segments[i]);
            if (!value || !isValidUtf8(*value)) {
                // The route stays set, so matched() is true and handle() runs the guard before it
                // answers this 400.
                resolution.failure = status::kBadRequest;
                resolution.params.clear();
                return resolution;
            }
            resolution.params.emplace_back(entry.segments[i].text, std::move(*value));
        }
        return resolution;
    }
    return resolution;
}

Response Router::handle(Request request) const {
    // A caller may pass a path already split; otherwise it comes from the target, and a target
    // with no path leaves it empty, which resolves to 404.
    if (request.path.empty()) splitTarget(request.target, request.path, request.query);
    auto resolution = resolve(request.method, request.path);
    if (!resolution.matched()) return Response::empty(resolution.failure);
    request.params = std::move(resolution.params);
    // The guard runs before the deferred 400 and the 426, so a caller the guard turns away gets
    // the guard's answer whatever the path holds.
    if (auto answer = runGuard(resolution.guard(), request)) return std::move(*answer);
    if (resolution.failure) return Response::empty(resolution.failure);
    if (resolution.webSocket) return Response::empty(status::kUpgradeRequired);
    const Route& route = *resolution.route;
    if (!route.readsBody) {
        request.body.clear();
    } else if (request.body.size() > route.maxBodyBytes) {
        return Response::empty(status::kContentTooLarge);
    }
    auto response = runHandler(route.handler, request);
    // The plain form of the answer: a shared body is copied into `body`.
    if (response.sharedBody) {
        response.body = *response.sharedBody;
        response.sharedBody.reset();
    }
    return response;
}

std::optional<Response> Router::runGuard(const Guard& guard, const RequestHead& head) {
    if (!guard) return std::nullopt;
    try {
        auto answer = guard(head);
        // nullopt lets the request go on, and an answer is screened like a handler's.
        if (!answer) return std::nullopt;
        return checked(std::move(*answer));
    } catch (...) {
        return Response::empty(status::kInternalServerError);
    }
}

Response Router::runHandler(const Handler& handler, const Request& request) {
    try {
        return checked(handler(request));
    } catch (...) {
        return Response::empty(status::kInternalServerError);
    }
}

void splitTarget(std::string_view target, std::string& path, std::string& query) {
    auto question = target.find('?');
    std::string_view beforeQuery = target.substr(0, question);
    query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    auto scheme = beforeQuery.find("://");
    if (!beforeQuery.empty() && beforeQuery.front() != '/' && scheme != std::string_view::npos) {
        auto slash = beforeQuery.find('/', scheme + 3);
        beforeQuery = slash == std::string_view::npos ? std::string_view("/") : beforeQuery.substr(slash);
    }
    // "*" and any other target without a leading '/' give an empty path.
    path = beforeQuery.empty() || beforeQuery.front() != '/' ? std::string() : std::string(beforeQuery);
}

}  // namespace quorl::http
