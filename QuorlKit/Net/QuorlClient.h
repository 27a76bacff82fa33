// The hub's HTTP client: the loopback admin API (write token) and the device API on the LAN (session
// token, certificate pinned by fingerprint). Every operation is one blocking request with no retry;
// any number may run at once from several threads on one client or its copies (copies share their
// settings; each request uses its own connection). Ids are escaped as single path segments.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Models/Action.h"
#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Models/MCPToolDTOs.h"
#include "QuorlKit/Models/Pairing.h"
#include "QuorlKit/Net/Empty.h"
#include "QuorlKit/Net/QuorlClientError.h"

namespace quorl::kit {

class QuorlClient {
  public:
    // The largest answer read: a few MiB above the largest the hub sends (1 MiB of live data). A
    // larger one aborts the transfer and fails as a tooLarge transport error.
    static constexpr std::size_t kMaxAnswerBytes = 8 * 1'048'576;
    template <class T>
    using Outcome = Result<T, QuorlClientError>;

    struct Options {
        // How long a request may go without data, either way, once connected (whole seconds). There is
        // no limit on the whole request: an answer that keeps arriving is never cut off.
        std::chrono::seconds silenceTimeout{60};
        // Connecting, TLS handshake included.
        std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
    };

    // `bearerToken` goes in "Authorization" on every request but pair() and pushData() (present but
    // empty, it is still sent, as "Bearer "). `pinnedFingerprint`: see PinnedCertDelegate.
    QuorlClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                std::optional<std::string> bearerToken, Options options);
    QuorlClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                std::optional<std::string> bearerToken)
        : QuorlClient(std::move(baseURL), std::move(pinnedFingerprint), std::move(bearerToken), Options{}) {}

    const std::string& baseURL() const;

    // Device API (session token).
    Outcome<ListWidgetsResult> widgetList() const;
    Outcome<PairResponse> pair(const PairRequest& request) const;  // sends no token
    Outcome<std::string> widgetHTML(std::string_view id) const;    // UTF-8 text
    Outcome<std::string> widgetIcon(std::string_view id) const;    // the bytes unchanged
    Outcome<DataEnvelope> data(std::string_view id) const;
    Outcome<ActiveWidget> activeWidget() const;
    Outcome<Empty> invokeAction(std::string_view widgetId, std::string_view actionId,
                                const JSONValue& args) const;
    Outcome<Empty> requestCapability(std::string_view name) const;
    Outcome<Empty> sendPulse(const JSONValue& value) const;
    Outcome<Empty> setActiveFromPhone(std::string_view id) const;
    Outcome<Empty> reportForeground(const std::optional<std::string>& widgetId) const;  // absent: {}
    Outcome<Empty> unpairFromMac() const;
    Outcome<Empty> deleteWidgetLAN(std::string_view id) const;
    Outcome<ListVersionsResult> widgetVersions(std::string_view id) const;
    Outcome<Empty> revertWidget(std::string_view id, std::int64_t version) const;
    Outcome<Empty> setWidgetOrder(const std::vector<std::string>& ids) const;
    // The scripts' data endpoint: sends `writeToken`, not the bearer token.
    Outcome<Empty> pushData(std::string_view id, const JSONValue& value, std::string_view writeToken) const;

    // Admin API (write token).
    Outcome<PublishWidgetResult> publishWidget(const PublishWidgetArgs& args) const;
    Outcome<Empty> updateWidget(const UpdateWidgetArgs& args) const;
    Outcome<Empty> setActiveWidget(std::string_view id) const;
    Outcome<ListWidgetsResult> listWidgets() const;
    Outcome<Empty> deleteWidget(std::string_view id) const;
    Outcome<Empty> pushDataAdmin(std::string_view id, const JSONValue& value) const;
    Outcome<DataEndpoint> dataEndpoint(std::string_view id) const;
    Outcome<PairStatus> pairStatus() const;
    Outcome<Empty> registerAction(const RegisterActionArgs& args) const;
    Outcome<Empty> setWidgetIcon(const SetWidgetIconArgs& args) const;
    Outcome<ListVersionsResult> listVersions(std::string_view id) const;
    Outcome<Empty> revertWidgetAdmin(const RevertWidgetArgs& args) const;

  private:
    struct Shared;
    enum class Method { get, post };
    using Token = std::optional<std::string_view>;

    // One request: the answer body of a 2xx response.
    Outcome<std::string> send(const std::string& path, Method method, const std::optional<std::string>& body,
                              Token token) const;
    Token bearer() const;

    template <class T>
    Outcome<T> get(const std::string& path) const;
    template <class Body>
    Outcome<Empty> post(const std::string& path, const Body& body, Token token) const;
    Outcome<Empty> postWithoutBody(const std::string& path) const;

    std::shared_ptr<const Shared> shared_;
};

}  // namespace quorl::kit
