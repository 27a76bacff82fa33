// push-client: push latency as a native client sees it, for bench/hub. One thread, poll() over a
// keep-alive HTTP connection to the hub's admin port and a TLS event stream from its device port.
//
//   push-client --port N --admin-port N --ca FILE --session-token T --write-token T --id ID
//               [--timeout-ms N]
//
// Opens GET /api/data/ID/stream on 127.0.0.1:PORT over TLS, trusting only the certificates in FILE and
// requiring the hub's to name the address 127.0.0.1, and prints {"ready":true} once the stream's 200
// head has arrived. Then reads commands on stdin, one per line:
//   push RUN N   N pushes of {"seq":"RUN-i","run":"RUN"} (i from 0) to POST /admin/data/ID, one at a
//                time: each waits for its answer (which must be 2xx) and for the event carrying its
//                seq before the next goes. Prints {"run":"RUN","count":N,"p50Ms":X,"p99Ms":X,"maxMs":X},
//                each push timed from just before its POST is written to the read that completed its
//                event.
// EOF on stdin closes both connections and exits 0. Any failure, a push whose answer or event takes
// longer than --timeout-ms (default 5000) included, prints a message on stderr and exits 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kNoDeadline = Clock::time_point::max();
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::size_t kEventLimit = 16 * 1024 * 1024;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

[[noreturn]] void failErrno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

// A decimal or hexadecimal number that must fill `text` and lie in [low, high].
std::size_t parseNumber(std::string_view text, std::size_t low, std::size_t high, const char* what,
                        int base = 10) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        fail(std::string("bad ") + what + ": \"" + std::string(text) + "\"");
    return value;
}

// Run names and ids go into JSON texts and a path unescaped, so they keep to letters, digits, '-' and '_'.
bool isPlainWord(std::string_view text) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// Tokens go into a header line: visible ASCII only, so none can end the line early.
bool isTokenText(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > ' ' && c < 127; });
}

// A file descriptor, closed when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

// Waits until one of `fds` is ready; false once the deadline has passed.
bool pollUntil(std::span<pollfd> fds, Clock::time_point deadline) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline != kNoDeadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready > 0) return true;
        if (ready == 0 && Clock::now() >= deadline) return false;
        if (ready < 0 && errno != EINTR) failErrno("poll");
    }
}

void waitFor(int fd, short events, Clock::time_point deadline, const std::string& what) {
    pollfd one{fd, events, 0};
    if (!pollUntil({&one, 1}, deadline)) fail(what + ": timed out");
}

// A non-blocking TCP connection to 127.0.0.1:port, Nagle off (each request is one small write).
Descriptor connectLoopback(std::uint16_t port, Clock::time_point deadline) {
    const std::string what = "connecting to 127.0.0.1:" + std::to_string(port);
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) failErrno("socket");
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) failErrno(what);
        waitFor(socket.get(), POLLOUT, deadline, what);
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) fail(what + ": " + std::strerror(error));
    }
    return socket;
}

// The head of an HTTP/1.1 answer: its status, its header lines in lower case, and its size in bytes.
struct AnswerHead {
    int status = 0;
    std::string headers;
    std::size_t size = 0;

    std::optional<std::string> header(std::string_view name) const {
        const auto at = headers.find("\r\n" + std::string(name) + ":");
        if (at == std::string::npos) return std::nullopt;
        const auto start = headers.find_first_not_of(' ', at + name.size() + 3);
        return headers.substr(start, headers.find("\r\n", start) - start);
    }
};

// The head at the start of `bytes`, once it is complete.
std::optional<AnswerHead> parseHead(const std::string& bytes, const char* what) {
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (bytes.size() > kHeadLimit) fail(std::string(what) + ": answer head over 16 KiB");
        return std::nullopt;
    }
    if (!bytes.starts_with("HTTP/1.1 ") || end < 12)
        fail(std::string(what) + ": not an HTTP/1.1 answer: " + bytes.substr(0, bytes.find("\r\n")));
    AnswerHead head;
    head.status = static_cast<int>(parseNumber(std::string_view(bytes).substr(9, 3), 100, 599, "status"));
    head.headers = bytes.substr(0, end + 2);
    std::transform(head.headers.begin(), head.headers.end(), head.headers.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    head.size = end + 4;
    return head;
}

// The body of a chunked answer, split into server-sent events (texts ending in a blank line). Bytes
// come in pieces of any size: a chunk or an event may be split over any number of reads.
class ChunkedEvents {
  public:
    void feed(std::string_view bytes) {
        raw_.append(bytes);
        std::size_t at = 0;  // where the next chunk starts; each is taken once it is whole
        for (std::size_t lineEnd; (lineEnd = raw_.find("\r\n", at)) != std::string::npos;) {
            std::string_view sizeText = std::string_view(raw_).substr(at, lineEnd - at);
            sizeText = sizeText.substr(0, sizeText.find(';'));  // no chunk extensions expected, but allowed
            const std::size_t size = parseNumber(sizeText, 0, kEventLimit, "chunk size", 16);
            if (size == 0) fail("event stream: the hub ended the stream");
            const std::size_t data = lineEnd + 2;
            if (raw_.size() < data + size + 2) break;
            if (raw_.compare(data + size, 2, "\r\n") != 0) fail("event stream: a chunk does not end in CRLF");
            text_.append(raw_, data, size);
            at = data + size + 2;
        }
        raw_.erase(0, at);
        if (raw_.size() > kEventLimit + 64 || text_.size() > kEventLimit)
            fail("event stream: an event over 16 MiB");
    }

    // Takes every complete event; true if one of them holds `needle` (never for an empty one).
    bool takeEvents(std::string_view needle) {
        bool found = false;
        std::size_t start = 0;
        for (std::size_t end; (end = text_.find("\n\n", start)) != std::string::npos; start = end + 2) {
            const std::string_view event = std::string_view(text_).substr(start, end - start);
            if (!needle.empty() && event.find(needle) != std::string_view::npos) found = true;
        }
        text_.erase(0, start);
        return found;
    }

  private:
    std::string raw_;   // bytes of chunks not yet whole
    std::string text_;  // the body's text not yet taken as events
};

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

std::string sslError(const std::string& what) {
    std::string text = what;
    while (const unsigned long code = ERR_get_error()) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        text += std::string(": ") + reason;
    }
    return text;
}

// TLS to 127.0.0.1:port on a non-blocking socket, the hub's certificate checked against `caFile` alone.
class TlsConnection {
  public:
    TlsConnection(std::uint16_t port, const std::string& caFile, Clock::time_point deadline)
        : socket_(connectLoopback(port, deadline)) {
        if (!context_ || SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_load_verify_locations(context_.get(), caFile.c_str(), nullptr) != 1)
            fail(sslError("TLS setup with " + caFile));
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        ssl_.reset(SSL_new(context_.get()));
        if (!ssl_ || X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), "127.0.0.1") != 1 ||
            SSL_set_fd(ssl_.get(), socket_.get()) != 1)
            fail(sslError("TLS setup"));
        complete([this] { return SSL_connect(ssl_.get()); }, "TLS handshake", deadline);
    }

    // A close_notify if the socket takes it at once; the socket closes either way.
    ~TlsConnection() {
        if (ssl_) SSL_shutdown(ssl_.get());
    }

    int fd() const { return socket_.get(); }
    // What to poll for before the next call can progress.
    short pollEvents() const { return wantsWrite_ ? POLLOUT : POLLIN; }

    void write(std::string_view bytes, Clock::time_point deadline) {
        complete([&] { return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())); },
                 "writing to the event stream", deadline);
    }

    // Up to `size` bytes that have arrived, or none if it must wait for the socket.
    std::optional<std::size_t> readSome(char* buffer, std::size_t size) {
        const int result = SSL_read(ssl_.get(), buffer, static_cast<int>(size));
        if (!progressed(result, "reading the event stream")) return std::nullopt;
        return static_cast<std::size_t>(result);
    }

  private:
    // Whether an SSL call did its work; false if it waits for the socket (noted for pollEvents).
    bool progressed(int result, const char* what) {
        if (result > 0) return true;
        switch (SSL_get_error(ssl_.get(), result)) {
            case SSL_ERROR_WANT_READ:
                wantsWrite_ = false;
                return false;
            case SSL_ERROR_WANT_WRITE:
                wantsWrite_ = true;
                return false;
            case SSL_ERROR_ZERO_RETURN:
                fail(std::string(what) + ": the hub closed the connection");
            case SSL_ERROR_SYSCALL:
                if (errno != 0) failErrno(what);
                [[fallthrough]];
            default:
                fail(sslError(what));
        }
    }

    template <typename Call>
    void complete(Call call, const char* what, Clock::time_point deadline) {
        while (!progressed(call(), what)) waitFor(fd(), pollEvents(), deadline, what);
    }

    Descriptor socket_;
    SslContext context_{SSL_CTX_new(TLS_client_method()), &SSL_CTX_free};
    Ssl ssl_{nullptr, &SSL_free};
    bool wantsWrite_ = false;
};

struct Options {
    std::uint16_t port = 0;
    std::uint16_t adminPort = 0;
    std::string caFile;
    std::string sessionToken;
    std::string writeToken;
    std::string id;
    std::chrono::milliseconds timeout{5000};
};

// GET /api/data/ID/stream, its events read as they arrive.
class EventStream {
  public:
    EventStream(const Options& options, Clock::time_point deadline)
        : tls_(options.port, options.caFile, deadline) {
        tls_.write("GET /api/data/" + options.id + "/stream HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(options.port) + "\r\nAuthorization: Bearer " + options.sessionToken +
                       "\r\nAccept: text/event-stream\r\n\r\n",
                   deadline);
        std::string bytes;
        std::optional<AnswerHead> head;
        char buffer[4096];
        while (!(head = parseHead(bytes, "event stream"))) {
            if (auto got = tls_.readSome(buffer, sizeof buffer))
                bytes.append(buffer, *got);
            else
                waitFor(tls_.fd(), tls_.pollEvents(), deadline, "waiting for the event stream's head");
        }
        if (head->status != 200) fail("event stream: answered " + std::to_string(head->status));
        if (head->header("transfer-encoding") != "chunked") fail("event stream: the answer is not chunked");
        events_.feed(std::string_view(bytes).substr(head->size));
        events_.takeEvents({});
    }

    pollfd pollEntry() const { return {tls_.fd(), tls_.pollEvents(), 0}; }

    // Reads what has arrived without waiting; the time of the read that completed an event holding
    // `needle`, if one did. Other events are dropped.
    std::optional<Clock::time_point> readAvailable(std::string_view needle) {
        std::optional<Clock::time_point> found;
        char buffer[16384];
        while (auto got = tls_.readSome(buffer, sizeof buffer)) {
            const auto readAt = Clock::now();
            events_.feed({buffer, *got});
            if (events_.takeEvents(needle) && !found) found = readAt;
        }
        return found;
    }

  private:
    TlsConnection tls_;
    ChunkedEvents events_;
};

// Keep-alive HTTP/1.1 to the admin port: one request at a time, each answer read whole.
class AdminConnection {
  public:
    explicit AdminConnection(std::uint16_t port) : port_(port) {}

    int fd() const { return socket_.get(); }

    // Connects if there is no connection, or the hub closed it (after an answer, or while idle).
    void prepare(Clock::time_point deadline) {
        if (socket_.get() >= 0 && !closing_) {
            char byte;
            const auto peeked = ::recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (peeked > 0) fail("admin connection: bytes that answer no request");
        }
        socket_ = connectLoopback(port_, deadline);
        closing_ = false;
    }

    void send(std::string_view request, Clock::time_point deadline) {
        while (!request.empty()) {
            const auto sent = ::send(socket_.get(), request.data(), request.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                request.remove_prefix(static_cast<std::size_t>(sent));
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(socket_.get(), POLLOUT, deadline, "sending to the admin port");
            } else if (errno != EINTR) {
                failErrno("sending to the admin port");
            }
        }
    }

    // Reads what has arrived without waiting; the answer's status once it is whole.
    std::optional<int> readAnswer() {
        char buffer[4096];
        for (;;) {
            const auto got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
            if (got > 0) {
                answer_.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                closing_ = true;
                break;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else if (errno != EINTR) {
                failErrno("reading from the admin port");
            }
        }
        const auto head = parseHead(answer_, "admin port");
        if (head && head->header("transfer-encoding")) fail("admin port: a chunked answer");
        const auto bodySize =
            head ? parseNumber(head->header("content-length").value_or("0"), 0, kEventLimit, "Content-Length")
                 : 0;
        if (!head || answer_.size() < head->size + bodySize) {
            if (closing_) fail("admin port: the connection closed before the whole answer");
            return std::nullopt;
        }
        if (answer_.size() > head->size + bodySize) fail("admin port: bytes after the answer");
        if (head->header("connection") == "close") closing_ = true;
        answer_.clear();
        return head->status;
    }

  private:
    const std::uint16_t port_;
    Descriptor socket_;
    std::string answer_;
    bool closing_ = false;  // the hub closes (or closed) the connection after this answer
};

// One push: the time from just before its POST is written to the read that completed its event.
double push(EventStream& stream, AdminConnection& admin, const Options& options, const std::string& run,
            std::size_t index) {
    const std::string seq = run + "-" + std::to_string(index);
    const std::string body = R"({"seq":")" + seq + R"(","run":")" + run + R"("})";
    const std::string request =
        "POST /admin/data/" + options.id +
        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(options.adminPort) + "\r\nAuthorization: Bearer " +
        options.writeToken +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    // With its closing quote, so that "single-5" does not match "single-50".
    const std::string needle = R"("seq":")" + seq + '"';
    admin.prepare(Clock::now() + options.timeout);

    const auto sentAt = Clock::now();
    const auto deadline = sentAt + options.timeout;
    admin.send(request, deadline);
    std::optional<Clock::time_point> arrivedAt;
    bool answered = false;
    for (;;) {
        if (!arrivedAt) arrivedAt = stream.readAvailable(needle);
        if (!answered) {
            if (const auto status = admin.readAnswer()) {
                if (*status < 200 || *status > 299)
                    fail("push " + seq + ": POST answered " + std::to_string(*status));
                answered = true;
            }
        }
        if (arrivedAt && answered) break;
        std::vector<pollfd> fds;
        if (!arrivedAt) fds.push_back(stream.pollEntry());
        if (!answered) fds.push_back({admin.fd(), POLLIN, 0});
        if (!pollUntil(fds, deadline))
            fail("push " + seq + ": " + (arrivedAt ? "no answer to the POST" : "no event") + " within " +
                 std::to_string(options.timeout.count()) + " ms");
    }
    return std::chrono::duration<double, std::milli>(*arrivedAt - sentAt).count();
}

// The nearest-rank percentile of sorted samples, as the hub's push trace computes it.
double percentile(const std::vector<double>& sorted, double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

void runCommand(const std::string& line, EventStream& stream, AdminConnection& admin,
                const Options& options) {
    std::istringstream words(line);
    std::string command, run, count, extra;
    words >> command >> run >> count >> extra;
    if (command != "push" || !isPlainWord(run) || !extra.empty()) fail("unknown command: " + line);
    const std::size_t pushes = parseNumber(count, 1, 1'000'000, "push count");
    std::vector<double> samples;
    samples.reserve(pushes);
    for (std::size_t i = 0; i < pushes; ++i) samples.push_back(push(stream, admin, options, run, i));
    std::sort(samples.begin(), samples.end());
    std::printf("{\"run\":\"%s\",\"count\":%zu,\"p50Ms\":%.4f,\"p99Ms\":%.4f,\"maxMs\":%.4f}\n", run.c_str(),
                pushes, percentile(samples, 0.50), percentile(samples, 0.99), samples.back());
    std::fflush(stdout);
}

// Lines from stdin, read only when poll() says there is something to read.
class CommandInput {
  public:
    bool ended() const { return ended_ && buffer_.empty(); }

    void read() {
        char buffer[4096];
        const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) buffer_.append(buffer, static_cast<std::size_t>(got));
        if (got == 0) ended_ = true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) failErrno("reading stdin");
        if (buffer_.size() > kHeadLimit) fail("a command line over 16 KiB");
    }

    // The next whole line (the last one may lack its newline).
    std::optional<std::string> nextLine() {
        auto end = buffer_.find('\n');
        if (end == std::string::npos && !(ended_ && !buffer_.empty())) return std::nullopt;
        end = std::min(end, buffer_.size());
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, std::min(end + 1, buffer_.size()));
        return line;
    }

  private:
    std::string buffer_;
    bool ended_ = false;
};

int run(const Options& options) {
    EventStream stream(options, Clock::now() + options.timeout);
    AdminConnection admin(options.adminPort);
    admin.prepare(Clock::now() + options.timeout);
    std::printf("{\"ready\":true}\n");
    std::fflush(stdout);

    CommandInput input;
    while (!input.ended()) {
        if (const auto line = input.nextLine()) {
            if (!line->empty()) runCommand(*line, stream, admin, options);
            continue;
        }
        // Between commands the stream is read too, so a hub that ends it is noticed at once.
        pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, stream.pollEntry()};
        pollUntil(fds, kNoDeadline);
        if (fds[1].revents != 0) stream.readAvailable({});
        if (fds[0].revents != 0) input.read();
    }
    return 0;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: push-client --port N --admin-port N --ca FILE --session-token T --write-token T "
                 "--id ID [--timeout-ms N]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--port")
            options.port = static_cast<std::uint16_t>(parseNumber(value, 1, 65535, "port"));
        else if (name == "--admin-port")
            options.adminPort = static_cast<std::uint16_t>(parseNumber(value, 1, 65535, "admin port"));
        else if (name == "--ca")
            options.caFile = value;
        else if (name == "--session-token")
            options.sessionToken = value;
        else if (name == "--write-token")
            options.writeToken = value;
        else if (name == "--id")
            options.id = value;
        else if (name == "--timeout-ms")
            options.timeout = std::chrono::milliseconds(parseNumber(value, 1, 3'600'000, "time-out"));
        else
            usage();
    }
    if (argc % 2 == 0 || !options.port || !options.adminPort || options.caFile.empty() ||
        options.sessionToken.empty() || options.writeToken.empty() || options.id.empty())
        usage();
    if (!isPlainWord(options.id)) fail("the id must be letters, digits, '-' and '_' (at most 64)");
    if (!isTokenText(options.sessionToken) || !isTokenText(options.writeToken))
        fail("a token must be visible ASCII characters");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // A connection the hub closed is an error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "push-client: %s\n", error.what());
        return 1;
    }
}
