// The network side of the hub: the device API over TLS (with the event stream and the control channel)
// on the LAN, and the admin API on the loopback address, served side by side by run().
//
// Threading: run() blocks the calling thread until stop() (from any thread) or a failure; handlers run on
// the HTTP layer's worker pool. The store and pairing service are shared with the application; the two
// broadcasters belong to this value. The server never installs signal handlers: its owner decides what
// SIGTERM means and calls stop().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

#include "Platform/Http/ListenerConfig.h"
#include "QuorlKit/Json/JSONValue.h"
#include "QuorlServer/ControlBroadcaster.h"
#include "QuorlServer/DataBroadcaster.h"
#include "QuorlServer/HubStore.h"
#include "QuorlServer/LiveConnections.h"
#include "QuorlServer/PairingService.h"
#include "QuorlServer/QuorlTLSCredential.h"

namespace quorl::http {
class Router;
class Server;
}  // namespace quorl::http

namespace quorl::server {

// Settings with production defaults; tests shorten the times and bind the device API to loopback.
struct HubServerOptions {
    std::string deviceAddress = "0.0.0.0";
    std::string adminAddress = "127.0.0.1";
    // TLS handshake 10 s, request head 30 s, whole request 60 s, idle 120 s, stalled write 30 s.
    http::Timeouts deviceTimeouts;
    // The same, except that loopback clients make no TLS handshake.
    http::Timeouts adminTimeouts;
    http::WebSocketConfig webSocket;  // ping 30 s, close 15 s, frames 16 KiB, messages 64 KiB
    std::chrono::milliseconds heartbeatInterval = std::chrono::seconds(15);
    // How long a control-channel client has to answer the challenge before it is rejected.
    std::chrono::milliseconds controlResponseTimeout = std::chrono::seconds(15);
    // At a full connection cap, how long a connection that has not yet sent a whole request keeps its
    // place (an idle one gives it up at once).
    std::chrono::milliseconds shedGrace = std::chrono::seconds(1);
    std::size_t workerThreads = 4;
    std::size_t ioThreads = 2;
    // Called once both listeners are bound, with their ports (useful with port 0).
    std::function<void(std::uint16_t port, std::optional<std::uint16_t> adminPort)> onListening;
};

class QuorlHubServer {
  public:
    // Called synchronously by the device routes, before they answer 202; must return at once.
    using ActionCallback = std::function<void(const std::string& widgetId, const kit::JSONValue& args)>;
    using CapabilityCallback = std::function<void(const std::string& name)>;
    using PulseCallback = std::function<void(const kit::JSONValue& pulse)>;

    static constexpr std::size_t kMaxBodyBytes = 1'048'576;
    static constexpr std::size_t kMaxHtmlBytes = 524'288;
    static constexpr std::size_t kMaxIconBytes = 262'144;
    static constexpr std::size_t kMaxWidgetsBeforePublish = 8;  // a ninth is accepted, a tenth refused
    static constexpr std::size_t kMaxControlMessageBytes = 65'536;

    // Connection caps, sized from the descriptors the process may still open: a reserve stays free for
    // state files, logs and the application's own descriptors, and the admin listener has a share of
    // its own, so a full LAN listener starves neither the admin API nor a save. With the usual hard
    // limit (tens of thousands or more) both reach their maximums; a burst past a cap waits for a place.
    struct ConnectionCaps {
        std::size_t device = 0;
        std::size_t devicePerPeer = 0;
        std::size_t admin = 0;
    };
    static constexpr std::size_t kMaxDeviceConnections = 4'096;
    static constexpr std::size_t kMaxDeviceConnectionsPerPeer = 64;
    static constexpr std::size_t kMaxAdminConnections = 1'024;
    static constexpr std::size_t kReservedDescriptors = 64;
    static ConnectionCaps connectionCaps(std::size_t descriptorLimit, std::size_t openDescriptors);

    using Options = HubServerOptions;

    QuorlHubServer(std::uint16_t port, std::shared_ptr<HubStore> store,
                   std::shared_ptr<PairingService> pairing, std::optional<QuorlTLSCredential> tlsCredential,
                   std::optional<std::uint16_t> adminPort, std::string publicHost,
                   ActionCallback onAction = {}, CapabilityCallback onCapabilityRequest = {},
                   PulseCallback onPulse = {}, Options options = {});
    ~QuorlHubServer();
    QuorlHubServer(const QuorlHubServer&) = delete;
    QuorlHubServer& operator=(const QuorlHubServer&) = delete;

    // Wires the store's change reports to the broadcasters, binds both listeners (a failure of either
    // binds neither) and serves until stop(). Returns the error that ended it, or none after stop().
    // May be called again after it returned.
    std::error_code run();
    // run() that also ends when `stopToken` is asked to stop, even if that happened before the run
    // began. Unlike stop(), a request through the token is never kept for a later run. For an owner
    // that runs the hub on a thread of its own and may cancel before that thread gets going.
    std::error_code run(std::stop_token stopToken);
    // Graceful: stops accepting, finishes requests under way, ends streams, closes WebSockets with 1001.
    // A stop() while no run() runs makes the next run() return at once, without binding.
    void stop();

    // Phones with an authenticated control channel.
    std::size_t connectedCount() const { return broadcaster_->clientCount(); }
    // Open event streams.
    std::size_t streamCount() const { return dataBroadcaster_->clientCount(); }
    std::optional<std::string> openWidgetId() const { return broadcaster_->currentOpenWidgetId(); }
    // The caps of the last run, as sized when it bound its listeners.
    ConnectionCaps caps() const;
    void setAppearance(bool dark) { broadcaster_->setAppearance(dark); }
    void setCapability(std::string name, std::string status) {
        broadcaster_->setCapability(std::move(name), std::move(status));
    }
    void broadcastHotkeyHints(bool on);
    void broadcastShowLauncher();
    void broadcastOpenWidget(std::string id);
    void broadcastDisconnect(std::string deviceId);
    void broadcastOffline();

    ControlBroadcaster& broadcaster() { return *broadcaster_; }

    // The route tables (also used by tests without sockets).
    http::Router makeDeviceRouter();
    http::Router makeAdminRouter();

  private:
    std::error_code listen(http::Server& server);
    void addDeviceReadRoutes(http::Router& router);
    void addDeviceWriteRoutes(http::Router& router);
    void addEventStream(http::Router& router);
    void addControlChannel(http::Router& router);

    const std::uint16_t port_;
    const std::shared_ptr<HubStore> store_;
    const std::shared_ptr<PairingService> pairing_;
    const std::optional<QuorlTLSCredential> tlsCredential_;
    const std::optional<std::uint16_t> adminPort_;
    const std::string publicHost_;
    const std::shared_ptr<ControlBroadcaster> broadcaster_;
    const std::shared_ptr<DataBroadcaster> dataBroadcaster_;
    const ActionCallback onAction_;
    const CapabilityCallback onCapabilityRequest_;
    const PulseCallback onPulse_;
    const Options options_;
    const std::shared_ptr<LiveConnections> liveConnections_;
    // The device port as bound (the configured one, or the ephemeral one given for port 0), for the
    // data URLs the admin API hands out.
    const std::shared_ptr<std::atomic<std::uint16_t>> boundPort_;

    mutable std::mutex mutex_;
    http::Server* server_ = nullptr;  // while run() runs
    ConnectionCaps caps_;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace quorl::server
