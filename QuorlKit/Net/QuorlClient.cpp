/*
 * Implements every hub call on one private send(), which resolves the route and runs one libcurl
 * transfer with the shared pin, timeouts and headers, returning the body of a 2xx answer. get()
 * decodes that body into a model type. post() encodes a value as JSON and discards the answer.
 * postWithoutBody() posts no body. Public methods pick the route, escape ids with pathSegment()
 * and choose the token. The settings sit in one immutable Shared behind a shared_ptr, which copies
 * of the client share.
 */
#include "QuorlKit/Net/QuorlClient.h"

#include "Platform/Http/PathCodec.h"
#include "QuorlKit/Net/CurlEasy.h"
#include "QuorlKit/Net/HubURL.h"
#include "QuorlKit/Net/PinnedCertDelegate.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"

namespace quorl::kit {

namespace Path = QuorlProtocol::Path;
using HubURL::pathSegment;

// Built once in the constructor and never changed, so concurrent requests read it without locking.
struct QuorlClient::Shared {
    std::string baseURL;
    PinnedCertDelegate pin;
    std::optional<std::string> bearerToken;
    Options options;
};

namespace {

// The answer so far; past the cap the transfer is aborted, so a peer cannot make the client hold an
// answer of any size.
struct Answer {
    std::string bytes;
    bool tooLarge = false;

    // A libcurl write callback that can be called many times per transfer. Returning anything
    // other than the full length stops the transfer.
    static std::size_t append(char* data, std::size_t size, std::size_t count, void* self) {
        auto& answer = *static_cast<Answer*>(self);
        const std::size_t length = size * count;
        // bytes never exceeds the cap, so the subtraction cannot wrap. For example, with 10 bytes
        // of room left, a 16-byte chunk sets tooLarge.
        if (length > QuorlClient::kMaxAnswerBytes - answer.bytes.size()) {
            answer.tooLarge = true;
            return 0;  // aborts the transfer
        }
        answer.bytes.append(data, length);
        return length;
    }
};

// g++ 12 reports moving a decoded JSONValue variant as "may be used uninitialized" (a known false
// positive of its variant analysis); the value is always constructed by the decoder.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <class T>
Result<T, QuorlClientError> decodeAnswer(const std::string& body) {
    // A decode failure becomes a decoding error that carries the decoder's description.
    Result<T, DecodeError> value = decode<T>(body);
    if (!value) return QuorlClientError::decoding(value.error().description());
    return std::move(*value);
}
#pragma GCC diagnostic pop

template <class T>
Result<std::string, QuorlClientError> encodeBody(const T& value) {
    // An encoding failure is reported before any request is made.
    auto text = encode(value);
    if (!text) return QuorlClientError::encoding(text.error().description());
    return std::move(text).value();
}

}  // namespace

QuorlClient::QuorlClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                         std::optional<std::string> bearerToken, Options options)
    : shared_(std::make_shared<const Shared>(Shared{std::move(baseURL),
                                                    PinnedCertDelegate(std::move(pinnedFingerprint)),
                                                    std::move(bearerToken), options})) {}

const std::string& QuorlClient::baseURL() const {
    return shared_->baseURL;
}

// The view points into shared_->bearerToken, which lives as long as this client does.
QuorlClient::Token QuorlClient::bearer() const {
    if (!shared_->bearerToken) return std::nullopt;
    return std::string_view(*shared_->bearerToken);
}

QuorlClient::Outcome<std::string> QuorlClient::send(const std::string& path, Method method,
                                                    const std::optional<std::string>& body,
                                                    Token token) const {
    // An unusable base or route fails as invalidURL before any connection is opened.
    std::optional<std::string> url = HubURL::resolve(shared_->baseURL, path);
    if (!url) return QuorlClientError::invalidURL();

    CurlEasy request(*url, shared_->pin);
    CURL* easy = request.handle();
    Answer answer;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Answer::append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    // Less than a byte a second for the whole silence limit ends the request; a slow but steady answer
    // does not.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Both values are whole seconds. With 60, averaging less than one byte a second over 60
    // seconds aborts the transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(shared_->options.silenceTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(shared_->options.connectTimeout.count()));
    if (method == Method::post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // An explicit size sends the body's exact length, even if it contains zero bytes. A
        // missing body posts zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "");
    } else {
        // Sets the transfer to plain GET.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // libcurl labels every POST a form unless told otherwise; a request without a body names no type.
    request.addHeader(body ? "Content-Type: application/json" : "Content-Type:");
    // The token is a view owned by the caller or the Shared, and both outlive the transfer.
    if (token)
        request.addHeader(std::string(QuorlProtocol::Header::authorization) + ": " +
                          std::string(QuorlProtocol::Header::bearerPrefix) + std::string(*token));
    // Every request declares schema version 1.
    request.addHeader(std::string(QuorlProtocol::Header::schemaVersion) + ": 1");
    request.applyHeaders();

    CURLcode code = curl_easy_perform(easy);
    // This is checked before the curl code, because a cap abort makes the transfer fail with a
    // write error; this way it is reported as tooLarge, not as a transport failure.
    if (answer.tooLarge) return QuorlClientError::tooLarge(kMaxAnswerBytes);
    if (code != CURLE_OK) return request.failure(code);
    long status = request.responseCode();
    // Status 0 means no HTTP response was read.
    if (status == 0) return QuorlClientError::emptyBody();
    // Every status outside 200–299 fails, 3xx included. For example, 401 becomes http(401).
    if (status < 200 || status > 299) return QuorlClientError::http(status);
    return std::move(answer.bytes);
}

template <class T>
QuorlClient::Outcome<T> QuorlClient::get(const std::string& path) const {
    // Reads send the client's bearer token when it has one.
    auto body = send(path, Method::get, std::nullopt, bearer());
    if (!body) return body.error();
    return decodeAnswer<T>(*body);
}

template <class Body>
QuorlClient::Outcome<Empty> QuorlClient::post(const std::string& path, const Body& value, Token token) const {
    auto body = encodeBody(value);
    // Encoding errors end the call before any request is sent.
    if (!body) return body.error();
    auto answer = send(path, Method::post, *body, token);
    if (!answer) return answer.error();
    // A successful post's answer body is ignored.
    return Empty{};
}

QuorlClient::Outcome<Empty> QuorlClient::postWithoutBody(const std::string& path) const {
    auto answer = send(path, Method::post, std::nullopt, bearer());
    if (!answer) return answer.error();
    return Empty{};
}

// Device API.

QuorlClient::Outcome<ListWidgetsResult> QuorlClient::widgetList() const {
    return get<ListWidgetsResult>(std::string(Path::widgets));
}

QuorlClient::Outcome<PairResponse> QuorlClient::pair(const PairRequest& request) const {
    auto body = encodeBody(request);
    if (!body) return body.error();
    // Pairing passes no token, because the client has no session yet.
    auto answer = send(std::string(Path::pair), Method::post, *body, std::nullopt);
    if (!answer) return answer.error();
    return decodeAnswer<PairResponse>(*answer);
}

QuorlClient::Outcome<std::string> QuorlClient::widgetHTML(std::string_view id) const {
    auto answer = send(Path::widget(pathSegment(id)), Method::get, std::nullopt, bearer());
    if (!answer) return answer.error();
    // HTML that is not valid UTF-8 is rejected. Icon bytes get no such check.
    if (!http::isValidUtf8(*answer)) return QuorlClientError::decoding("widget HTML was not UTF-8");
    return answer;
}

QuorlClient::Outcome<std::string> QuorlClient::widgetIcon(std::string_view id) const {
    return send(Path::widgetIcon(pathSegment(id)), Method::get, std::nullopt, bearer());
}

QuorlClient::Outcome<DataEnvelope> QuorlClient::data(std::string_view id) const {
    return get<DataEnvelope>(Path::data(pathSegment(id)));
}

QuorlClient::Outcome<ActiveWidget> QuorlClient::activeWidget() const {
    return get<ActiveWidget>(std::string(Path::active));
}

QuorlClient::Outcome<Empty> QuorlClient::invokeAction(std::string_view widgetId, std::string_view actionId,
                                                      const JSONValue& args) const {
    // Each id is escaped separately, so neither one can add a path segment.
    return post(Path::action(pathSegment(widgetId), pathSegment(actionId)), ActionInvocation{args}, bearer());
}

QuorlClient::Outcome<Empty> QuorlClient::requestCapability(std::string_view name) const {
    return postWithoutBody(Path::capability(pathSegment(name)));
}

QuorlClient::Outcome<Empty> QuorlClient::sendPulse(const JSONValue& value) const {
    return post(std::string(Path::pulse), value, bearer());
}

QuorlClient::Outcome<Empty> QuorlClient::setActiveFromPhone(std::string_view id) const {
    return postWithoutBody(Path::setActive(pathSegment(id)));
}

QuorlClient::Outcome<Empty> QuorlClient::reportForeground(const std::optional<std::string>& widgetId) const {
    JsonObjectOut report;
    // An absent id leaves the key out, so the posted body is {}.
    report.putOptional("widgetId", widgetId);
    auto body = dumpJson(report.take());
    if (!body) return QuorlClientError::encoding(body.error().description());
    auto answer = send(std::string(Path::foreground), Method::post, *body, bearer());
    if (!answer) return answer.error();
    return Empty{};
}

QuorlClient::Outcome<Empty> QuorlClient::unpairFromMac() const {
    return postWithoutBody(std::string(Path::unpair));
}

QuorlClient::Outcome<Empty> QuorlClient::deleteWidgetLAN(std::string_view id) const {
    return postWithoutBody(Path::deleteWidget(pathSegment(id)));
}

QuorlClient::Outcome<ListVersionsResult> QuorlClient::widgetVersions(std::string_view id) const {
    return get<ListVersionsResult>(Path::widgetVersions(pathSegment(id)));
}

QuorlClient::Outcome<Empty> QuorlClient::revertWidget(std::string_view id, std::int64_t version) const {
    return postWithoutBody(Path::revertWidget(pathSegment(id), version));
}

QuorlClient::Outcome<Empty> QuorlClient::setWidgetOrder(const std::vector<std::string>& ids) const {
    return post(std::string(Path::widgetsOrder), ids, bearer());
}

QuorlClient::Outcome<Empty> QuorlClient::pushData(std::string_view id, const JSONValue& value,
                                                  std::string_view writeToken) const {
    // Same route as data(), but it posts, and it authorizes with the write token instead of the
    // bearer token.
    return post(Path::data(pathSegment(id)), value, writeToken);
}

// Admin API.

QuorlClient::Outcome<PublishWidgetResult> QuorlClient::publishWidget(const PublishWidgetArgs& args) const {
    auto body = encodeBody(args);
    if (!body) return body.error();
    auto answer = send(std::string(Path::Admin::publish), Method::post, *body, bearer());
    if (!answer) return answer.error();
    return decodeAnswer<PublishWidgetResult>(*answer);
}

QuorlClient::Outcome<Empty> QuorlClient::updateWidget(const UpdateWidgetArgs& args) const {
    return post(std::string(Path::Admin::update), args, bearer());
}

QuorlClient::Outcome<Empty> QuorlClient::setActiveWidget(std::string_view id) const {
    // The admin id goes in the JSON body, not the path, so pathSegment() is not needed.
    return post(std::string(Path::Admin::setActive), WidgetIDArgs{std::string(id)}, bearer());
}

QuorlClient::Outcome<ListWidgetsResult> QuorlClient::listWidgets() const {
    return get<ListWidgetsResult>(std::string(Path::Admin::list));
}

QuorlClient::Outcome<Empty> QuorlClient::deleteWidget(std::string_view id) const {
    return post(std::string(Path::Admin::deleteWidget), WidgetIDArgs{std::string(id)}, bearer());
}

QuorlClient::Outcome<Empty> QuorlClient::pushDataAdmin(std::string_view id, const JSONValue& value) const {
    // Unlike setActiveWidget(), this admin call puts the id in the path, so it is escaped.
    return post(Path::Admin::pushDataTo(pathSegment(id)), value, bearer());
}

QuorlClient::Outcome<DataEndpoint> QuorlClient::dataEndpoint(std::string_view id) const {
    return get<DataEndpoint>(Path::Admin::dataEndpointOf(pathSegment(id)));
}

QuorlClient::Outcome<PairStatus> QuorlClient::pairStatus() const {
    return get<PairStatus>(std::string(Path::Admin::pairStatus));
}

QuorlClient::Outcome<Empty> QuorlClient::registerAction(const RegisterActionArgs& args) const {
    return post(std::string(Path::Admin::registerAction), args, bearer());
}

QuorlClient::Outcome<Empty> QuorlClient::setWidgetIcon(const SetWidgetIconArgs& args) const {
    return post(std::string(Path::Admin::setIcon), args, bearer());
}

QuorlClient::Outcome<ListVersionsResult> QuorlClient::listVersions(std::string_view id) const {
    return get<ListVersionsResult>(Path::Admin::versionsOf(pathSegment(id)));
}

QuorlClient::Outcome<Empty> QuorlClient::revertWidgetAdmin(const RevertWidgetArgs& args) const {
    return post(std::string(Path::Admin::revert), args, bearer());
}

}  // namespace quorl::kit
