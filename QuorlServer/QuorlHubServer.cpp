#include "QuorlServer/QuorlHubServer.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>

#include "Platform/Http/Router.h"
#include "Platform/Http/Server.h"
#include "QuorlServer/DescriptorLimit.h"

namespace quorl::server {

namespace {

// Blocks from this size on are mapped on their own and returned to the system when freed.
constexpr int kLargeAllocationBytes = 128 * 1024;

}  // namespace

QuorlHubServer::QuorlHubServer(std::uint16_t port, std::shared_ptr<HubStore> store,
                               std::shared_ptr<PairingService> pairing,
                               std::optional<QuorlTLSCredential> tlsCredential,
                               std::optional<std::uint16_t> adminPort, std::string publicHost,
                               ActionCallback onAction, CapabilityCallback onCapabilityRequest,
                               PulseCallback onPulse, Options options)
    : port_(port),
      store_(std::move(store)),
      pairing_(std::move(pairing)),
      tlsCredential_(std::move(tlsCredential)),
      adminPort_(adminPort),
      publicHost_(std::move(publicHost)),
      broadcaster_(std::make_shared<ControlBroadcaster>()),
      dataBroadcaster_(std::make_shared<DataBroadcaster>()),
      onAction_(std::move(onAction)),
      onCapabilityRequest_(std::move(onCapabilityRequest)),
      onPulse_(std::move(onPulse)),
      options_(std::move(options)),
      liveConnections_(std::make_shared<LiveConnections>()),
      boundPort_(std::make_shared<std::atomic<std::uint16_t>>(port)) {
    // Widget HTML (up to 512 KiB), request bodies and the encoding of widgets.json are large and short-
    // lived. From 128 KiB on, glibc maps such a block on its own and gives it back when it is freed; but
    // after the first such free it raises that threshold and keeps later ones in its heap, where a few
    // large saves leave tens of MiB. A fixed threshold keeps it from doing so. Once for the process.
    static std::once_flag once;
    std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, kLargeAllocationBytes); });
}

QuorlHubServer::~QuorlHubServer() = default;

std::error_code QuorlHubServer::run() {
    return run(std::stop_token());
}

std::error_code QuorlHubServer::run(std::stop_token stopToken) {
    // The token stops only this run: unlike stop(), it leaves nothing behind for a later run, even when
    // it is asked while this one is ending. A request that comes before the listeners exist finds
    // nothing to stop; the token is read again below, once the server is in place.
    std::stop_callback onStopRequested(stopToken, [this] {
        std::lock_guard lock(mutex_);
        if (server_) server_->stop();
    });
    {
        std::lock_guard lock(mutex_);
        if (running_) return std::make_error_code(std::errc::device_or_resource_busy);
        // A stop that came before this run ends it at once: an owner that starts the server on a
        // thread and quits right away must be able to join that thread.
        if (stopRequested_ || stopToken.stop_requested()) {
            stopRequested_ = false;
            return {};
        }
        running_ = true;
    }
    // The hooks replace any set by an earlier run, so each change still reaches the phones once. They
    // run inside the store's turn and only enqueue, which keeps the changes in order.
    store_->setOnChange([broadcaster = broadcaster_](const kit::ControlMessage& message) {
        broadcaster->broadcast(message);
    });
    store_->setOnDataChange(
        [dataBroadcaster = dataBroadcaster_](const std::string& widgetId, const kit::DataEnvelope& envelope) {
            dataBroadcaster->publish(widgetId, envelope);
        });
    pairing_->setOnSessionDropped(
        [live = liveConnections_](const std::string&, const std::string& sessionToken) {
            live->closeSession(sessionToken);
        });

    http::Server server(
        http::Server::Options{.ioThreads = options_.ioThreads, .workerThreads = options_.workerThreads});
    std::error_code error = listen(server);
    if (!error) {
        {
            std::lock_guard lock(mutex_);
            server_ = &server;
            if (stopRequested_ || stopToken.stop_requested()) server.stop();
        }
        if (options_.onListening) {
            auto ports = server.ports();
            options_.onListening(ports.at(0), adminPort_ ? std::optional(ports.at(1)) : std::nullopt);
        }
        server.run();
    }
    // Every acknowledged push is in "data.json" when the run ends.
    store_->flushData();
    std::lock_guard lock(mutex_);
    server_ = nullptr;
    running_ = false;
    stopRequested_ = false;
    return error;
}

QuorlHubServer::ConnectionCaps QuorlHubServer::connectionCaps(std::size_t descriptorLimit,
                                                              std::size_t openDescriptors) {
    const std::size_t used = openDescriptors + kReservedDescriptors;
    const std::size_t free = descriptorLimit > used ? descriptorLimit - used : 0;
    ConnectionCaps caps;
    caps.admin = std::clamp<std::size_t>(free / 8, 1, kMaxAdminConnections);
    caps.device =
        std::clamp<std::size_t>(free > caps.admin ? free - caps.admin : 0, 1, kMaxDeviceConnections);
    caps.devicePerPeer = std::min(kMaxDeviceConnectionsPerPeer, caps.device);
    return caps;
}

std::error_code QuorlHubServer::listen(http::Server& server) {
    const ConnectionCaps caps = connectionCaps(DescriptorLimit::soft(), DescriptorLimit::openNow());
    {
        std::lock_guard lock(mutex_);
        caps_ = caps;
    }
    http::ListenerConfig device;
    device.address = options_.deviceAddress;
    device.port = port_;
    device.timeouts = options_.deviceTimeouts;
    device.webSocket = options_.webSocket;
    device.limits.maxConnections = caps.device;
    device.limits.maxConnectionsPerPeer = caps.devicePerPeer;
    device.limits.shedGrace = options_.shedGrace;
    if (tlsCredential_) {
        device.tls = http::TlsConfig{tlsCredential_->certificatePEM, tlsCredential_->privateKeyPEM};
    }
    if (auto error = server.listen(device, makeDeviceRouter())) return error;
    boundPort_->store(server.ports().at(0));
    if (!adminPort_) return {};

    // Every loopback client counts as one peer, so only the listener's own cap applies. Its idle limit
    // keeps another local process from holding connections (a stream has none: it is not idle).
    http::ListenerConfig admin;
    admin.address = options_.adminAddress;
    admin.port = *adminPort_;
    admin.timeouts = options_.adminTimeouts;
    admin.limits.maxConnections = caps.admin;
    admin.limits.shedGrace = options_.shedGrace;
    return server.listen(admin, makeAdminRouter());
}

QuorlHubServer::ConnectionCaps QuorlHubServer::caps() const {
    std::lock_guard lock(mutex_);
    return caps_;
}

void QuorlHubServer::stop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (server_) server_->stop();
}

void QuorlHubServer::broadcastHotkeyHints(bool on) {
    broadcaster_->broadcast(kit::ControlMessage::hotkeyHints(on));
}
void QuorlHubServer::broadcastShowLauncher() {
    broadcaster_->broadcast(kit::ControlMessage::showLauncher());
}
void QuorlHubServer::broadcastOpenWidget(std::string id) {
    broadcaster_->broadcast(kit::ControlMessage::openWidget(std::move(id)));
}
void QuorlHubServer::broadcastDisconnect(std::string deviceId) {
    broadcaster_->broadcast(kit::ControlMessage::disconnect(std::move(deviceId)));
}
void QuorlHubServer::broadcastOffline() {
    broadcaster_->broadcast(kit::ControlMessage::offline());
}

}  // namespace quorl::server
