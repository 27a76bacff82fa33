// The conventions every hub route follows: the bearer token of "Authorization", bodies decoded with
// the strict codec, JSON replies, empty error replies, and the text forms of control-channel frames
// and event-stream frames. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Http/Request.h"
#include "Platform/Http/Response.h"
#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Models/DataEnvelope.h"

namespace quorl::server::HubHttp {

// The rest of an "Authorization" value after exactly "Bearer " (untrimmed, possibly empty); nothing
// without the header or with another scheme.
std::optional<std::string> bearerToken(const http::RequestHead& request);

template <class T>
std::optional<T> decodeBody(std::string_view body) {
    auto decoded = kit::decode<T>(body);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

// 200 with the record's JSON. A record that cannot be encoded throws, which the HTTP layer answers
// with an empty 500.
template <class T>
http::Response jsonResponse(const T& value) {
    auto text = kit::encode(value);
    if (!text) throw std::runtime_error(text.error().description());
    return http::Response::json(std::move(text).value());
}

// A control-channel frame's JSON, or "{}" should it not encode.
template <class T>
std::string jsonText(const T& frame) {
    auto text = kit::encode(frame);
    return text ? std::move(text).value() : std::string("{}");
}

// "data: " + the envelope's JSON (or "{}") + "\n\n".
std::string sseFrame(const kit::DataEnvelope& envelope);

}  // namespace quorl::server::HubHttp
