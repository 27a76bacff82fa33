// The server's TLS settings from PEM text: the chain and key, TLS 1.2 at least, ALPN "http/1.1" or
// none. Internal. Fails (Error::invalidCertificate, ...) before anything is bound.
#pragma once

#include <memory>
#include <system_error>

#include <asio/ssl/context.hpp>

#include "Platform/Http/ListenerConfig.h"

namespace quorl::http {

std::error_code makeServerTlsContext(const TlsConfig& config, std::shared_ptr<asio::ssl::context>& context);

}  // namespace quorl::http
