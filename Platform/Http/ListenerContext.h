// What every connection of one listener shares: its settings, its router, its TLS context, its
// connection limiter, and the server's worker pool and registry. Internal; immutable once made (the
// limiter, pool and registry are thread-safe), so shared between threads freely.
#pragma once

#include <memory>

#include <asio/ssl/context.hpp>

#include "Platform/Http/ConnectionLimiter.h"
#include "Platform/Http/ConnectionRegistry.h"
#include "Platform/Http/ListenerConfig.h"
#include "Platform/Http/Router.h"
#include "Platform/Http/WorkerPool.h"

namespace quorl::http {

struct ListenerContext {
    ListenerConfig config;
    std::shared_ptr<const Router> router;
    std::shared_ptr<asio::ssl::context> tls;  // null: plain TCP
    std::shared_ptr<WorkerPool> pool;
    std::shared_ptr<ConnectionRegistry> registry;
    std::shared_ptr<ConnectionLimiter> limiter;
};

}  // namespace quorl::http
