// An answer to a request: status, header fields and either a byte body or a stream. The layer owns the
// framing fields: it writes "Content-Length" (or "Transfer-Encoding: chunked" for a stream) and
// "Connection" itself and drops any the handler set. A plain value.
#pragma once

#include <memory>
#include <string>

#include "Platform/Http/Headers.h"
#include "Platform/Http/Status.h"

namespace quorl::http {

class ResponseStream;

struct Response {
    int status = status::kOk;
    Headers headers;
    std::string body;
    // When set, the body is these bytes instead of `body`: an answer many requests share (a cached
    // listing, say) is written from the one buffer without a copy per request.
    std::shared_ptr<const std::string> sharedBody;
    // When set, the body is streamed from this object (chunked) and `body` is ignored.
    std::shared_ptr<ResponseStream> stream;

    // Status line, "Content-Length: 0" and nothing else: every error answer has this form.
    static Response empty(int status);
    static Response json(std::string body, int status = status::kOk);
    static Response html(std::string body, int status = status::kOk);
    // Any other bytes, e.g. withBody("image/png", bytes).
    static Response withBody(std::string contentType, std::string body, int status = status::kOk);
    static Response withSharedBody(std::string contentType, std::shared_ptr<const std::string> body,
                                   int status = status::kOk);

    std::string_view bodyBytes() const { return sharedBody ? std::string_view(*sharedBody) : body; }
    static Response streamed(std::shared_ptr<ResponseStream> stream, Headers headers,
                             int status = status::kOk);
};

}  // namespace quorl::http
