// Status codes and their reason phrases as this server writes them.
#pragma once

#include <string_view>

namespace quorl::http {

namespace status {
inline constexpr int kContinue = 100;
inline constexpr int kSwitchingProtocols = 101;
inline constexpr int kOk = 200;
inline constexpr int kAccepted = 202;
inline constexpr int kNoContent = 204;
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kNotFound = 404;
inline constexpr int kConflict = 409;
inline constexpr int kContentTooLarge = 413;
inline constexpr int kUriTooLong = 414;
inline constexpr int kUnprocessableContent = 422;
inline constexpr int kUpgradeRequired = 426;
inline constexpr int kHeaderFieldsTooLarge = 431;
inline constexpr int kInternalServerError = 500;
inline constexpr int kServiceUnavailable = 503;
inline constexpr int kVersionNotSupported = 505;
}  // namespace status

// The reason phrase written after the code, e.g. "Content Too Large" for 413; empty for a code this
// server does not know (an empty phrase is valid on the status line).
std::string_view reasonPhrase(int status);

}  // namespace quorl::http
