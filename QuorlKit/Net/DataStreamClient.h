// The phone-side reader of a widget's live-data event stream. stream() blocks for the life of one
// request: every "data:" line that holds a DataEnvelope hands the envelope's data to the callback, on
// the calling thread, in stream order. It returns normally when the hub ends the stream and never
// reconnects. Calls on one client are independent and may run on several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorlKit/Json/JSONValue.h"
#include "QuorlKit/Json/Result.h"
#include "QuorlKit/Net/CancelToken.h"
#include "QuorlKit/Net/Empty.h"
#include "QuorlKit/Net/QuorlClientError.h"

namespace quorl::kit {

class DataStreamClient {
  public:
    // The longest line of the event stream read (an envelope holds at most 1 MiB of data); a longer
    // one ends the stream as a tooLarge transport error.
    static constexpr std::size_t kMaxLineBytes = 8 * 1'048'576;

    struct Options {
        // The longest wait for the next byte, the response head included. The hub sends a heartbeat
        // every 15 s, so a healthy but quiet stream never reaches it.
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(40)};
    };

    DataStreamClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                     std::string sessionToken, Options options);
    DataStreamClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                     std::string sessionToken)
        : DataStreamClient(std::move(baseURL), std::move(pinnedFingerprint), std::move(sessionToken),
                           Options{}) {}

    // Errors: invalidURL (nothing sent); http(status:) for any status but exactly 200; emptyBody when the
    // answer is not HTTP; transport for connection, TLS or pinning failures, the idle time-out and
    // cancellation through `cancel` (which ends the call at once). An exception thrown by `onData` ends
    // the request and propagates.
    Result<Empty, QuorlClientError> stream(std::string_view widgetId,
                                           const std::function<void(const JSONValue&)>& onData,
                                           CancelToken* cancel = nullptr) const;

  private:
    struct Shared;
    std::shared_ptr<const Shared> shared_;
};

}  // namespace quorl::kit
