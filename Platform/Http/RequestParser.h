// Incremental HTTP/1.x request parsing (llhttp) with this layer's limits. Internal; one per connection,
// not thread-safe. It stops after each request head, so the caller can decide whether to read the body,
// and after each complete request, so requests are answered one at a time and in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Http/ListenerConfig.h"
#include "Platform/Http/Request.h"

namespace quorl::http {

class RequestParser {
  public:
    enum class Event {
        needMore,  // every byte was consumed; feed more
        head,      // a request head is complete: see takeHead(); parse() again to read its body
        message,   // the request is complete: see takeBody(); parse() again for the next request
        error,     // malformed or over a limit: answer errorStatus() and close
    };
    struct Progress {
        Event event;
        std::size_t consumed;  // bytes of the input used; the rest belongs to what follows
    };

    explicit RequestParser(const Limits& limits);
    ~RequestParser();
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    Progress parse(std::string_view data);

    // After Event::head.
    RequestHead takeHead();
    bool hasBody() const;
    std::optional<std::uint64_t> contentLength() const;  // absent for a chunked body
    bool expectsContinue() const;
    bool keepAlive() const;
    bool isUpgrade() const;  // "Upgrade" with "Connection: upgrade", or CONNECT
    // The most body bytes to accept for this request (0 until set); more makes an error with 413.
    void limitBody(std::size_t maxBytes);

    // After Event::message.
    std::string takeBody();

    // After Event::error: 400, 413, 414, 431 or 505.
    int errorStatus() const;
    std::string_view errorReason() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorl::http
