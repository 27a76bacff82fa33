#include "Platform/Http/Server.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "Platform/Http/ConnectionRegistry.h"
#include "Platform/Http/Listener.h"
#include "Platform/Http/ListenerContext.h"
#include "Platform/Http/TlsContext.h"
#include "Platform/Http/WorkerPool.h"

namespace quorl::http {

namespace {

// One event loop per io thread, each run by that thread alone (asio's concurrency hint 1).
std::vector<std::unique_ptr<asio::io_context>> makeLoops(std::size_t count) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
        loops.push_back(std::make_unique<asio::io_context>(1));
        // Its reactor (and that reactor's descriptors) now rather than with its first connection, so the
        // server's own descriptors are the same from start to stop.
        asio::steady_timer made(*loops.back());
    }
    return loops;
}

}  // namespace

struct Server::Impl {
    explicit Impl(Options options)
        : options(options),
          loops(makeLoops(options.ioThreads)),
          control(asio::make_strand(*loops.front())),
          graceTimer(control),
          pool(std::make_shared<WorkerPool>(options.workerThreads)),
          registry(std::make_shared<ConnectionRegistry>()) {}

    void installSignals();
    void beginStop();
    void finishStop();
    void drain();

    const Options options;
    const std::vector<std::unique_ptr<asio::io_context>> loops;
    // Accepting, signals and stopping; on the first loop.
    Listener::Strand control;
    asio::steady_timer graceTimer;
    std::shared_ptr<WorkerPool> pool;
    std::shared_ptr<ConnectionRegistry> registry;

    mutable std::mutex mutex;  // guards the three below
    std::vector<std::shared_ptr<Listener>> listeners;
    std::vector<int> signals;
    bool running = false;

    // On the control strand (or on run()'s thread while no io thread runs).
    std::optional<asio::signal_set> signalSet;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    bool stopping = false;
};

Server::Server() : Server(Options()) {}

Server::Server(Options options) : impl_(std::make_unique<Impl>(options)) {
    // asio sends with MSG_NOSIGNAL, but nothing else in the process may die of a write to a closed peer.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

Server::~Server() = default;

std::error_code Server::listen(const ListenerConfig& config, Router router) {
    std::shared_ptr<asio::ssl::context> tls;
    if (config.tls) {
        if (auto ec = makeServerTlsContext(*config.tls, tls)) return ec;
    }
    auto limiter = std::make_shared<ConnectionLimiter>(config.limits);
    auto context = std::make_shared<const ListenerContext>(
        ListenerContext{config, std::make_shared<const Router>(std::move(router)), tls, impl_->pool,
                        impl_->registry, std::move(limiter)});
    auto listener = std::make_shared<Listener>(impl_->loops, impl_->control, std::move(context));
    if (auto ec = listener->open()) return ec;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->listeners.push_back(listener);
    }
    asio::post(impl_->control, [impl = impl_.get(), listener] {
        if (impl->stopping) {
            listener->stop();
        } else {
            listener->start();
        }
    });
    return {};
}

std::vector<std::uint16_t> Server::ports() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::uint16_t> ports;
    for (const auto& listener : impl_->listeners) ports.push_back(listener->port());
    return ports;
}

void Server::stopOnSignals(std::vector<int> signals) {
    std::lock_guard lock(impl_->mutex);
    impl_->signals = std::move(signals);
}

void Server::run() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.running) throw std::logic_error("quorl::http::Server::run() is already running");
        impl.running = true;
    }
    impl.registry->reset();
    impl.pool->start();
    for (auto& loop : impl.loops) impl.work.push_back(asio::make_work_guard(*loop));
    asio::post(impl.control, [&impl] { impl.installSignals(); });

    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl.loops.size(); ++i) {
        threads.emplace_back([loop = impl.loops[i].get()] { loop->run(); });
    }
    impl.loops.front()->run();
    for (auto& thread : threads) thread.join();

    impl.drain();
    impl.signalSet.reset();
    impl.stopping = false;
    std::lock_guard lock(impl.mutex);
    impl.listeners.clear();
    impl.running = false;
}

void Server::stop() {
    asio::post(impl_->control, [impl = impl_.get()] { impl->beginStop(); });
}

void Server::Impl::installSignals() {
    std::vector<int> wanted;
    {
        std::lock_guard lock(mutex);
        wanted = signals;
    }
    if (stopping || wanted.empty()) return;
    signalSet.emplace(control);
    for (int signal : wanted) signalSet->add(signal);
    signalSet->async_wait([this](std::error_code ec, int) {
        if (!ec) beginStop();
    });
}

void Server::Impl::beginStop() {
    if (stopping) return;
    stopping = true;
    {
        std::lock_guard lock(mutex);
        for (auto& listener : listeners) listener->stop();
    }
    if (signalSet) signalSet->cancel();
    auto open = registry->beginStop([this] { asio::post(control, [this] { finishStop(); }); });
    for (auto& connection : open) connection->shutdown();
    graceTimer.expires_after(options.shutdownGrace);
    graceTimer.async_wait([this](std::error_code ec) {
        if (ec) return;
        for (auto& connection : registry->snapshot()) connection->abort();
    });
}

void Server::Impl::finishStop() {
    graceTimer.cancel();
    signalSet.reset();
    work.clear();
}

void Server::Impl::drain() {
    // Every connection is closed, but a handler may still be running on the pool: let it finish, and
    // let its answer (posted to its connection's loop) find the connection closed, until neither side
    // has anything left. The io threads have ended, so this thread may run every loop.
    std::size_t ran = 0;
    do {
        pool->waitIdle();
        ran = 0;
        for (auto& loop : loops) {
            loop->restart();
            ran += loop->poll();
        }
    } while (ran > 0);
    pool->stop();
    for (auto& loop : loops) loop->restart();
}

}  // namespace quorl::http
