/*
 * Drives llhttp through a heap-held State that its callbacks reach through the parser's data
 * pointer. The callbacks collect the target, header fields and body, enforce the size and count
 * limits, and pause the parser at each complete head and each complete message, leaving the event
 * in `pending`. parse() lifts a pause, runs llhttp over the input and turns its result into an
 * Event and a count of bytes used. The body limit is reset to 0 when each message begins, so the
 * caller must set it after every head; a failure stays for good.
 */
#include "Platform/Http/RequestParser.h"

#include <llhttp.h>

#include "Platform/Http/Router.h"
#include "Platform/Http/Status.h"

namespace quorl::http {

namespace {

// A field name must be non-empty and made only of HTTP token characters: letters, digits and the
// listed symbols.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

// The per-request fields are reset in onMessageBegin. The fields failed, paused and errorStatus
// carry over from one request to the next.
struct RequestParser::State {
    llhttp_t parser;
    Limits limits;
    RequestHead head;
    std::string body;
    std::size_t bodyLimit = 0;
    // The field being read, which llhttp may deliver in several pieces across parse() calls.
    std::string fieldName;
    std::string fieldValue;
    // Names plus values of the finished fields of this head, counted before trimming.
    std::size_t headerBytes = 0;
    std::size_t fieldCount = 0;
    Event pending = Event::needMore;
    bool paused = false;
    bool failed = false;
    int errorStatus = 0;
    bool keepAlive = false;
    bool hasBody = false;
    bool expectsContinue = false;
    bool isUpgrade = false;
    std::optional<std::uint64_t> contentLength;

    static State& of(llhttp_t* parser) { return *static_cast<State*>(parser->data); }

    // Returning -1 makes llhttp stop with a callback error, which parse() reports as Event::error
    // with the status recorded here.
    int fail(int status) {
        errorStatus = status;
        return -1;
    }

    // The field still being assembled is counted both alone and on top of the finished ones, so an
    // oversize field fails as soon as its pieces pass a limit.
    bool fieldTooLarge() const {
        const std::size_t field = fieldName.size() + fieldValue.size();
        return field > limits.maxHeaderFieldBytes || headerBytes + field > limits.maxHeaderBytes;
    }

    static int onMessageBegin(llhttp_t* parser) {
        State& state = of(parser);
        // Everything per-request starts over, bodyLimit included, so body bytes are refused until
        // limitBody() is called for this request.
        state.head = RequestHead();
        state.body.clear();
        state.bodyLimit = 0;
        state.fieldName.clear();
        state.fieldValue.clear();
        state.headerBytes = 0;
        state.fieldCount = 0;
        return 0;
    }

    static int onUrl(llhttp_t* parser, const char* at, std::size_t length) {
        State& state = of(parser);
        state.head.target.append(at, length);
        // The request target shares the per-field limit but fails with 414 instead of 431.
        return state.head.target.size() > state.limits.maxHeaderFieldBytes ? state.fail(status::kUriTooLong)
                                                                           : 0;
    }

    static int onHeaderField(llhttp_t* parser, const char* at, std::size_t length) {
        State& state = of(parser);
        state.fieldName.append(at, length);
        return state.fieldTooLarge() ? state.fail(status::kHeaderFieldsTooLarge) : 0;
    }

    static int onHeaderValue(llhttp_t* parser, const char* at, std::size_t length) {
        State& state = of(parser);
        state.fieldValue.append(at, length);
        return state.fieldTooLarge() ? state.fail(status::kHeaderFieldsTooLarge) : 0;
    }

    static int onHeaderValueComplete(llhttp_t* parser) {
        State& state = of(parser);
        // The count is raised before the check, so with maxHeaderFields 256 the 257th field fails.
        if (++state.fieldCount > state.limits.maxHeaderFields)
            return state.fail(status::kHeaderFieldsTooLarge);
        // llhttp's lenient name parsing lets "Transfer-Encoding : chunked" through; a name that is not a
        // token is how requests get smuggled past a proxy that reads it differently.
        if (!isToken(state.fieldName)) return state.fail(status::kBadRequest);
        // Bytes are counted before trailing whitespace is trimmed, so the total matches what
        // fieldTooLarge() measured.
        state.headerBytes += state.fieldName.size() + state.fieldValue.size();
        while (!state.fieldValue.empty() &&
               (state.fieldValue.back() == ' ' || state.fieldValue.back() == '\t')) {
            state.fieldValue.pop_back();
        }
        state.head.headers.add(std::move(state.fieldName), std::move(state.fieldValue));
        // Moved-from strings have no guaranteed content, so both are cleared before the next field
        // appends to them.
        state.fieldName.clear();
        state.fieldValue.clear();
        return 0;
    }

    static int onHeadersComplete(llhttp_t* parser) {
        State& state = of(parser);
        // Only HTTP/1.x is served; any other major version gets 505.
        if (parser->http_major != 1) return state.fail(status::kVersionNotSupported);
        RequestHead& head = state.head;
        head.method = llhttp_method_name(static_cast<llhttp_method_t>(parser->method));
        head.versionMinor = parser->http_minor;
        splitTarget(head.target, head.path, head.query);
        state.keepAlive = llhttp_should_keep_alive(parser) != 0;
        // "Content-Length: 0" gives hasBody false with contentLength 0, while a chunked request
        // always sets hasBody.
        state.hasBody = (parser->flags & F_CHUNKED) != 0 || parser->content_length > 0;
        // Present only with Content-Length and no chunking, so a fixed size can be told apart from
        // a chunked body.
        state.contentLength = (parser->flags & F_CONTENT_LENGTH) && !(parser->flags & F_CHUNKED)
                                  ? std::optional<std::uint64_t>(parser->content_length)
                                  : std::nullopt;
        auto expect = head.headers.find("Expect");
        state.expectsContinue = expect && equalsIgnoringCase(*expect, "100-continue");
        state.isUpgrade = parser->upgrade != 0;
        // Pausing here lets the caller inspect the head and set the body limit before any body
        // byte reaches onBody.
        state.pending = Event::head;
        return HPE_PAUSED;
    }

    static int onBody(llhttp_t* parser, const char* at, std::size_t length) {
        State& state = of(parser);
        // Written as a subtraction so no sum can overflow; body.size() never exceeds bodyLimit,
        // because bytes are appended only when they fit. With limit 10 and 8 bytes held, a 3-byte
        // piece gives 3 > 2 and fails with 413.
        if (length > state.bodyLimit - state.body.size()) return state.fail(status::kContentTooLarge);
        state.body.append(at, length);
        return 0;
    }

    static int onMessageComplete(llhttp_t* parser) {
        // Pausing at each message's end leaves pipelined bytes unparsed until the caller asks for
        // the next request.
        of(parser).pending = Event::message;
        return HPE_PAUSED;
    }

    static const llhttp_settings_t& settings() {
        // Built once and shared by every parser; a function-local static is initialised only once,
        // even under concurrent first calls.
        static const llhttp_settings_t instance = [] {
            llhttp_settings_t s;
            llhttp_settings_init(&s);
            s.on_message_begin = onMessageBegin;
            s.on_url = onUrl;
            s.on_header_field = onHeaderField;
            s.on_header_value = onHeaderValue;
            s.on_header_value_complete = onHeaderValueComplete;
            s.on_headers_complete = onHeadersComplete;
            s.on_body = onBody;
            s.on_message_complete = onMessageComplete;
            return s;
        }();
        return instance;
    }
};

RequestParser::RequestParser(const Limits& limits) : state_(std::make_unique<State>()) {
    state_->limits = limits;
    llhttp_init(&state_->parser, HTTP_REQUEST, &State::settings());
    // The static callbacks find this State through data. The State lives on the heap, so its
    // address stays fixed for the parser's life.
    state_->parser.data = state_.get();
}

RequestParser::~RequestParser() = default;

RequestParser::Progress RequestParser::parse(std::string_view data) {
    State& state = *state_;
    // A failure is final: later calls report the error and consume nothing.
    if (state.failed) return {Event::error, 0};
    static const char kNothing = 0;
    // llhttp is never handed a null pointer, even for empty input.
    const char* begin = data.empty() ? &kNothing : data.data();
    std::size_t consumed = 0;
    for (;;) {
        // The pause left by the previous event must be lifted before llhttp parses again.
        if (state.paused) {
            llhttp_resume(&state.parser);
            state.paused = false;
        }
        const char* start = begin + consumed;
        const llhttp_errno_t result = llhttp_execute(&state.parser, start, data.size() - consumed);
        const char* stop = llhttp_get_error_pos(&state.parser);
        switch (result) {
            case HPE_OK:
                return {Event::needMore, data.size()};
            case HPE_PAUSED:
                state.paused = true;
                // The error position marks where llhttp stopped. Bytes used are those of earlier
                // passes plus this pass up to that point; the rest is for the next call.
                return {state.pending, consumed + static_cast<std::size_t>(stop - start)};
            case HPE_PAUSED_UPGRADE:
                // An upgrade nobody took (e.g. h2c): the connection stays HTTP/1.1.
                consumed += static_cast<std::size_t>(stop - start);
                llhttp_resume_after_upgrade(&state.parser);
                continue;
            default:
                state.failed = true;
                if (state.errorStatus == 0) state.errorStatus = status::kBadRequest;
                // Callback failures have already recorded their status; an error llhttp found
                // itself becomes 400. A null position counts only the earlier passes as used.
                return {Event::error, consumed + (stop ? static_cast<std::size_t>(stop - start) : 0)};
        }
    }
}

// Moves the head out, so it is meant to be taken once per request.
RequestHead RequestParser::takeHead() {
    return std::move(state_->head);
}
bool RequestParser::hasBody() const {
    return state_->hasBody;
}
std::optional<std::uint64_t> RequestParser::contentLength() const {
    return state_->contentLength;
}
bool RequestParser::expectsContinue() const {
    return state_->expectsContinue;
}
bool RequestParser::keepAlive() const {
    return state_->keepAlive;
}
bool RequestParser::isUpgrade() const {
    return state_->isUpgrade;
}
void RequestParser::limitBody(std::size_t maxBytes) {
    state_->bodyLimit = maxBytes;
}
std::string RequestParser::takeBody() {
    return std::move(state_->body);
}
int RequestParser::errorStatus() const {
    return state_->errorStatus;
}
std::string_view RequestParser::errorReason() const {
    // llhttp may give no reason text; the view is then empty.
    const char* reason = llhttp_get_error_reason(&state_->parser);
    return reason ? reason : "";
}

}  // namespace quorl::http
