/*
 * Streams a widget's data from the hub as server-sent events over one libcurl transfer per
 * stream() call. StreamState receives libcurl's header and body callbacks. It stops the transfer
 * on a non-200 status or an oversized line, and splits the body into lines. Each "data:" line is
 * decoded as a DataEnvelope, and its data goes to the caller's callback. runTransfer drives the
 * transfer on a private multi handle so that a cancel token or the idle time-out can end it.
 * stream() then ranks the outcomes: a callback exception first, then a refusal, then cancel or
 * idle, then libcurl's result and the HTTP status.
 */
#include "QuorlKit/Net/DataStreamClient.h"

#include <algorithm>
#include <exception>

#include "QuorlKit/Models/DataEnvelope.h"
#include "QuorlKit/Net/CurlEasy.h"
#include "QuorlKit/Net/HubURL.h"
#include "QuorlKit/Net/LineSplitter.h"
#include "QuorlKit/Net/PinnedCertDelegate.h"
#include "QuorlKit/Protocol/QuorlProtocol.h"

namespace quorl::kit {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Built once in the constructor and held through a pointer to const, so it is never modified
// afterwards.
struct DataStreamClient::Shared {
    std::string baseURL;
    PinnedCertDelegate pin;
    std::string token;
    Options options;
};

namespace {

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, MultiDeleter>;

// Only spaces and tabs are stripped. For example, " \t{...} " becomes "{...}", and an all-blank
// line becomes empty.
std::string_view trimmedBlanks(std::string_view text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// What the transfer's callbacks share with the loop that drives it.
class StreamState {
  public:
    // Keeps references to the request and the callback, so it must not outlive either. stream()
    // declares it after the request in the same scope.
    StreamState(const CurlEasy& request, const std::function<void(const JSONValue&)>& onData)
        : request_(request), onData_(onData), lastActivity_(Clock::now()) {}

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<StreamState*>(self)->header(std::string_view(data, size * count));
    }
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<StreamState*>(self)->body(std::string_view(data, size * count));
    }

    void finish() {
        lines_.finish([this](std::string_view line) { handleLine(line); });
    }

    Clock::time_point lastActivity() const { return lastActivity_; }
    const std::optional<QuorlClientError>& refusal() const { return refusal_; }
    std::exception_ptr callbackFailure() const { return callbackFailure_; }

  private:
    // Every header line counts as hub activity for the idle time-out.
    std::size_t header(std::string_view line) {
        lastActivity_ = Clock::now();
        if (line != "\r\n" && line != "\n") return line.size();
        // The end of a response head: interim (1xx) heads are followed by the real one.
        long status = request_.responseCode();
        // A 1xx status passes and the next head is examined. For example, a 401 records http(401).
        // Returning fewer bytes than given makes libcurl abort the transfer.
        if (status >= 200 && status != 200) {
            refusal_ = QuorlClientError::http(status);
            return 0;  // stops the transfer
        }
        return line.size();
    }

    // Exceptions from the caller's callback are caught here so they never unwind through libcurl's
    // C frames. stream() rethrows them after the transfer ends.
    std::size_t body(std::string_view bytes) {
        try {
            if (!lines_.feed(bytes, [this](std::string_view line) { handleLine(line); })) {
                refusal_ = QuorlClientError::tooLarge(DataStreamClient::kMaxLineBytes);
                return 0;  // stops the transfer
            }
        } catch (...) {
            callbackFailure_ = std::current_exception();
            return 0;
        }
        // Time spent in the callback is not the hub's silence.
        lastActivity_ = Clock::now();
        return bytes.size();
    }

    // Only lines beginning exactly with "data:" count. Lines such as "event:", ":" comments and
    // blank separators are ignored, and a data line that does not decode as a DataEnvelope is
    // dropped.
    void handleLine(std::string_view line) {
        constexpr std::string_view prefix = "data:";
        if (!line.starts_with(prefix)) return;
        auto envelope = decode<DataEnvelope>(trimmedBlanks(line.substr(prefix.size())));
        if (envelope) onData_(envelope->data);
    }

    const CurlEasy& request_;
    const std::function<void(const JSONValue&)>& onData_;
    // Bounds a single line, so a hub that never sends a newline cannot grow the buffer without
    // limit.
    LineSplitter lines_{DataStreamClient::kMaxLineBytes};
    Clock::time_point lastActivity_;
    std::optional<QuorlClientError> refusal_;
    std::exception_ptr callbackFailure_;
};

enum class LoopEnd { finished, idle, cancelled, failed };

// Drives one transfer on a private multi handle, so a cancel token can wake the wait at once and the
// idle time-out is measured to the millisecond.
LoopEnd runTransfer(CURL* easy, const StreamState& state, milliseconds idleTimeout, CancelToken* cancel,
                    CURLcode& result) {
    // A fresh multi handle per transfer, so the wake-up below touches only this call's wait.
    CurlMulti multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
        return LoopEnd::failed;
    }
    CancelToken::Subscription wake;
    // curl_multi_wakeup only interrupts curl_multi_poll, which keeps to the rule that a waker
    // merely nudges the waiting call.
    if (cancel) wake = cancel->subscribe([handle = multi.get()] { curl_multi_wakeup(handle); });

    LoopEnd end = LoopEnd::finished;
    int running = 1;
    while (true) {
        // A multi-level failure has no CURLcode of its own, so it is reported as
        // CURLE_FAILED_INIT.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            end = LoopEnd::failed;
            break;
        }
        // Also reached when a callback returned 0, because libcurl then ends the transfer.
        if (running == 0) break;
        if (cancel && cancel->isCancelled()) {
            end = LoopEnd::cancelled;
            break;
        }
        auto quiet = std::chrono::duration_cast<milliseconds>(Clock::now() - state.lastActivity());
        if (quiet >= idleTimeout) {
            end = LoopEnd::idle;
            break;
        }
        // Waits until the idle deadline, but for 1 to 1000 ms at a time. For example, with a 30000
        // ms time-out and 29500 ms of quiet, the wait is 500 ms; with no quiet it is capped at
        // 1000 ms. The floor of 1 ms avoids a zero-time busy poll.
        int waitMs = static_cast<int>(std::clamp<long long>((idleTimeout - quiet).count(), 1, 1000));
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }
    // Only a transfer libcurl finished has a result to collect. After cancel or idle, the result
    // stays CURLE_OK.
    if (end == LoopEnd::finished) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
    }
    // Unsubscribes before the multi handle is torn down, so a late cancel() cannot wake a freed
    // handle.
    wake = {};
    curl_multi_remove_handle(multi.get(), easy);
    return end;
}

}  // namespace

DataStreamClient::DataStreamClient(std::string baseURL, std::optional<std::string> pinnedFingerprint,
                                   std::string sessionToken, Options options)
    : shared_(std::make_shared<const Shared>(Shared{std::move(baseURL),
                                                    PinnedCertDelegate(std::move(pinnedFingerprint)),
                                                    std::move(sessionToken), options})) {}

Result<Empty, QuorlClientError> DataStreamClient::stream(std::string_view widgetId,
                                                         const std::function<void(const JSONValue&)>& onData,
                                                         CancelToken* cancel) const {
    // The widget id is escaped as a single path segment, so a "/" in it cannot change the path.
    std::string path = QuorlProtocol::Path::dataStream(HubURL::pathSegment(widgetId));
    std::optional<std::string> url = HubURL::resolve(shared_->baseURL, path);
    if (!url) return QuorlClientError::invalidURL();

    // The request must be declared before the state, because the state refers to it and must be
    // destroyed first.
    CurlEasy request(*url, shared_->pin);
    StreamState state(request, onData);
    CURL* easy = request.handle();
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, StreamState::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, StreamState::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    request.addHeader(std::string(QuorlProtocol::Header::authorization) + ": " +
                      std::string(QuorlProtocol::Header::bearerPrefix) + shared_->token);
    request.addHeader("Accept: text/event-stream");
    request.applyHeaders();

    CURLcode result = CURLE_OK;
    LoopEnd end = runTransfer(easy, state, shared_->options.idleTimeout, cancel, result);
    // This order matters. A callback that stopped the transfer makes libcurl report a write error,
    // which would hide the real cause. So the rethrown exception and the recorded refusal win over
    // the CURLcode.
    if (state.callbackFailure()) std::rethrow_exception(state.callbackFailure());
    if (state.refusal()) return *state.refusal();
    switch (end) {
        case LoopEnd::cancelled:
            return QuorlClientError::transport(QuorlClientError::Transport::Reason::cancelled,
                                               "the event stream was cancelled");
        case LoopEnd::idle:
            return QuorlClientError::transport(
                QuorlClientError::Transport::Reason::timedOut,
                "no data from the hub for " + std::to_string(shared_->options.idleTimeout.count()) + " ms");
        case LoopEnd::failed:
        case LoopEnd::finished:
            break;
    }
    if (result != CURLE_OK) return request.failure(result);
    long status = request.responseCode();
    // A status of 0 means no HTTP status line was ever received.
    if (status == 0) return QuorlClientError::emptyBody();
    if (status != 200) return QuorlClientError::http(status);
    // Flushes a last line that had no trailing newline, so a final "data:" line is still
    // delivered.
    state.finish();
    return Empty{};
}

}  // namespace quorl::kit
