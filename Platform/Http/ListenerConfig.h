// How one listener binds and what it allows: address, port, TLS, time limits and size limits. Every
// time limit is a setting so tests can use milliseconds; an absent (nullopt) limit means none.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorl::http {

using Milliseconds = std::chrono::milliseconds;

struct TlsConfig {
    std::string certificateChainPem{};  // every certificate of the chain, leaf first
    std::string privateKeyPem{};
};

struct Timeouts {
    // From accept until the TLS handshake is done.
    std::optional<Milliseconds> tlsHandshake = std::chrono::seconds(10);
    // From the first byte of a request (or the connection's start) until its head is complete.
    std::optional<Milliseconds> requestHead = std::chrono::seconds(30);
    // While a body is being read, the longest wait for the next bytes of it.
    std::optional<Milliseconds> requestBody = std::chrono::seconds(30);
    // A whole request, head and body, from its first byte (or the connection's start): a peer that
    // drips bytes just often enough for the two limits above still cannot hold the connection.
    std::optional<Milliseconds> request = std::chrono::seconds(60);
    // An answer (or stream, or WebSocket frame) being written that moves no byte for this long: a peer
    // that does not read, e.g. one that pipelines requests and never takes the answers.
    std::optional<Milliseconds> writeStall = std::chrono::seconds(30);
    // A kept-alive connection with no request in progress.
    std::optional<Milliseconds> idle = std::chrono::seconds(120);
    // After the last answer on a closing connection: how long unread request bytes are drained, so the
    // peer reads our answer instead of a reset.
    Milliseconds lingeringClose = std::chrono::seconds(2);
};

// How the connections of a listener stand, as its cap sees them: busy (being answered, streaming, an
// authenticated WebSocket, finished bytes waiting unread, or just asked for its place), incomplete, idle.
struct Standings {
    std::size_t busy = 0;
    std::size_t incomplete = 0;
    std::size_t idle = 0;
    bool operator==(const Standings&) const = default;
};

struct Limits {
    std::size_t maxHeaderFieldBytes = 81'920;  // one field's name + value; also the request target
    std::size_t maxHeaderBytes = 1'048'576;    // all fields' names + values together
    std::size_t maxHeaderFields = 256;
    // A stream or WebSocket whose unsent backlog passes either bound is closed.
    std::size_t maxQueuedMessages = 1'024;
    std::size_t maxQueuedBytes = 8 * 1'048'576;
    // Open connections (HTTP and WebSocket) of this listener, and of one peer address (absent: no cap
    // per address). A new connection past either cap makes room: the connection idle longest (an
    // exchange finished, waiting for the next) gives its place up at once, else the one that has not
    // sent a whole request (or is unauthenticated) longest, once so for `shedGrace` from its TCP
    // handshake. Until then a new connection past the listener's cap waits in the listen backlog (the
    // listener stops accepting until a place frees), and one past its address's cap is closed at once.
    std::size_t maxConnections = 1'024;
    std::optional<std::size_t> maxConnectionsPerPeer{};
    Milliseconds shedGrace = std::chrono::seconds(1);
    // The clock `shedGrace` is measured on; empty: the steady clock. Tests set a clock they move.
    std::function<std::chrono::steady_clock::time_point()> shedClock{};
    // Told the new standings after every change, in order, under the cap's lock on the thread that made
    // the change: it must be quick and must not call into the server. A connection's standing changes on
    // its own thread after what its peer can see (an answer written, a head read), so tests wait on this
    // to know what the cap will find.
    std::function<void(const Standings&)> onStandings{};
};

struct WebSocketConfig {
    // A ping is sent this often; a peer that sent nothing since the previous ping is dropped.
    std::optional<Milliseconds> pingInterval = std::chrono::seconds(30);
    // After our close frame, how long we wait for the peer's before dropping the connection.
    Milliseconds closeTimeout = std::chrono::seconds(15);
    std::size_t maxFrameBytes = 16'384;    // a larger inbound frame closes with 1009
    std::size_t maxMessageBytes = 65'536;  // a larger inbound message closes with 1009
};

struct ListenerConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;          // 0: an ephemeral port, see Server::ports()
    std::optional<TlsConfig> tls{};  // absent: plain TCP
    Timeouts timeouts{};
    Limits limits{};
    WebSocketConfig webSocket{};
};

}  // namespace quorl::http
