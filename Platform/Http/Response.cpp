/*
 * Factory functions that start from a default Response and fill in one form of body. json and html
 * go through withBody, which adds a Content-Type field. withSharedBody keeps the shared buffer in
 * sharedBody instead of body. streamed takes the caller's header fields whole.
 */
#include "Platform/Http/Response.h"

#include "Platform/Http/ResponseStream.h"

namespace quorl::http {

// Only the status is set: no Content-Type and an empty body.
Response Response::empty(int status) {
    Response response;
    response.status = status;
    return response;
}

Response Response::json(std::string body, int status) {
    return withBody("application/json", std::move(body), status);
}

Response Response::html(std::string body, int status) {
    return withBody("text/html; charset=utf-8", std::move(body), status);
}

Response Response::withBody(std::string contentType, std::string body, int status) {
    Response response;
    response.status = status;
    response.headers.add("Content-Type", std::move(contentType));
    response.body = std::move(body);
    return response;
}

Response Response::withSharedBody(std::string contentType, std::shared_ptr<const std::string> body,
                                  int status) {
    Response response;
    response.status = status;
    response.headers.add("Content-Type", std::move(contentType));
    response.sharedBody = std::move(body);
    return response;
}

// The given fields replace the defaults, so any Content-Type for the stream must be in `headers`;
// none is added here.
Response Response::streamed(std::shared_ptr<ResponseStream> stream, Headers headers, int status) {
    Response response;
    response.status = status;
    response.headers = std::move(headers);
    response.stream = std::move(stream);
    return response;
}

}  // namespace quorl::http
