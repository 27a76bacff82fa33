// A connected socket, plain or TLS, seen the same way by the HTTP connection and the WebSocket session
// that may take it over. Internal. Every call must be made on the transport's io thread (executor()),
// and at most one read and one write may be in flight; completions run on that thread, never inside the
// call that started the operation.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include "Platform/Http/ListenerConfig.h"

namespace quorl::http {

class Transport {
  public:
    using Completion = std::function<void(std::error_code, std::size_t)>;
    // `bytes` lie in one buffer that the io thread shares with all its connections: they are valid only
    // during the call, so copy what you keep. Empty when `ec` is set (asio::error::eof: the peer ended).
    using ReadCompletion = std::function<void(std::error_code ec, std::string_view bytes)>;

    virtual ~Transport();

    virtual asio::any_io_executor executor() = 0;
    // The TLS handshake; a plain transport completes at once.
    virtual void handshake(std::function<void(std::error_code)> done) = 0;
    // Reads what has arrived, at most 16 KiB. The read is made in a handler of the loop (after a wait for
    // readiness, or over TLS after a post), and `done` is called right after it, in that handler: a
    // connection that waits for its peer holds no read buffer.
    virtual void readSome(ReadCompletion done) = 0;
    // Writes every byte of the buffers (which must stay valid until `done`). A write that moves no
    // byte for the stall limit fails with operation_aborted, and so does the read in flight.
    virtual void write(std::vector<asio::const_buffer> buffers, Completion done) = 0;
    // Tells the peer no more bytes come (plain TCP); TLS keeps the socket as it is.
    virtual void shutdownSend() = 0;
    // The end of a connection after its last answer: tell the peer we are done (FIN, or TLS
    // close_notify) and drain what it still sends until it closes too; then `closed`. No read may be in
    // flight. The caller bounds the wait with a timer and close().
    virtual void lingerClose(std::function<void()> closed) = 0;
    // Makes the read and write in flight complete with operation_aborted.
    virtual void cancel() = 0;
    virtual void close() = 0;
    // Whether bytes that the peer finished sending wait and no read has taken them yet: in the socket,
    // or over TLS also plaintext that OpenSSL has decrypted. Part of a TLS record is not counted: the
    // peer has not finished it. False once closed.
    virtual bool hasUnreadInput() = 0;
    // Whether the transport holds bytes of the peer that no read can hand over until the peer sends
    // the rest (over TLS, part of a record). False once closed.
    virtual bool hasPartialInput() = 0;
    // `hook` is called on the io thread whenever a read or the handshake took bytes from the socket and
    // completed nothing with them (over TLS, part of a record): those bytes no longer wait in the
    // socket, so how the owner stands may have changed. A plain transport hands every byte it reads to
    // the read, so it never calls it.
    void setOnPartialInput(std::function<void()> hook) { onPartialInput_ = std::move(hook); }
    // Whether bytes wait unread in the socket `fd`, which the caller must own.
    static bool hasUnreadBytes(int fd);

    const std::string& remoteAddress() const { return remoteAddress_; }

    // A plain transport when `tls` is null. `writeStall` absent: a write may wait for ever.
    static std::unique_ptr<Transport> make(asio::ip::tcp::socket socket,
                                           const std::shared_ptr<asio::ssl::context>& tls,
                                           std::string remoteAddress, std::optional<Milliseconds> writeStall);

  protected:
    Transport(const asio::any_io_executor& executor, std::string remoteAddress,
              std::optional<Milliseconds> writeStall);

    // Reads and drops until the peer ends or a read fails, then `closed`, which holds our owner.
    void drain(std::function<void()> closed);
    // Writes with asio::async_write, watched for stalls.
    template <class Stream, class Buffers>
    void writeWatched(Stream& stream, const Buffers& buffers, Completion done);
    // The same watch for a write driven by the transport itself: started, moved on, ended.
    void startWatching();
    void noteProgress();
    void endWatching();
    void stopWatching();

    std::function<void()> onPartialInput_;

  private:
    struct StallWatch;

    std::string remoteAddress_;
    // Shared with the watch's timer handler, which may run after this transport is gone.
    std::shared_ptr<StallWatch> watch_;
};

}  // namespace quorl::http
