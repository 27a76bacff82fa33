// The error of the hub clients (QuorlClient, ControlChannelClient, DataStreamClient). The first four
// cases are the protocol's own; `transport` carries a failure of the networking library beneath
// (connection, time-out, TLS or pinning, cancellation) and `encoding` a request body that cannot be
// written as JSON. description() is what the MCP server shows to assistants after "Error: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace quorl::kit {

struct QuorlClientError {
    // The status code was outside 200 to 299 (or, for the event stream, not exactly 200).
    struct Http {
        std::int64_t status = 0;
        friend bool operator==(const Http&, const Http&) = default;
    };
    // An answer did not decode into the expected record; `text` is the decoder's own text.
    struct Decoding {
        std::string text;
        friend bool operator==(const Decoding&, const Decoding&) = default;
    };
    // The request path could not be made into a URL against the base URL; nothing was sent.
    struct InvalidURL {
        friend bool operator==(const InvalidURL&, const InvalidURL&) = default;
    };
    // The peer's answer was not an HTTP response.
    struct EmptyBody {
        friend bool operator==(const EmptyBody&, const EmptyBody&) = default;
    };
    struct Transport {
        // tooLarge: the answer (or one line of the event stream) passed the client's cap and the
        // transfer was aborted.
        enum class Reason {
            connectionFailed,
            connectionLost,
            timedOut,
            tlsFailed,
            cancelled,
            tooLarge,
            other
        };
        Reason reason = Reason::other;
        std::string text;  // the library's own words
        friend bool operator==(const Transport&, const Transport&) = default;
    };
    // A request body could not be encoded; nothing was sent.
    struct Encoding {
        std::string text;
        friend bool operator==(const Encoding&, const Encoding&) = default;
    };

    using Value = std::variant<Http, Decoding, InvalidURL, EmptyBody, Transport, Encoding>;
    Value value;

    static QuorlClientError http(std::int64_t status) { return {Http{status}}; }
    static QuorlClientError decoding(std::string text) { return {Decoding{std::move(text)}}; }
    static QuorlClientError invalidURL() { return {InvalidURL{}}; }
    static QuorlClientError emptyBody() { return {EmptyBody{}}; }
    static QuorlClientError transport(Transport::Reason reason, std::string text) {
        return {Transport{reason, std::move(text)}};
    }
    static QuorlClientError encoding(std::string text) { return {Encoding{std::move(text)}}; }
    static QuorlClientError tooLarge(std::size_t maxBytes) {
        return transport(Transport::Reason::tooLarge,
                         "the hub's answer is larger than " + std::to_string(maxBytes) + " bytes");
    }

    // The status of an Http error, else 0.
    std::int64_t httpStatus() const;
    // Whether this is a Transport error with that reason.
    bool isTransport(Transport::Reason reason) const;

    // "http(status: 404)", "decoding(\"bad auth frame\")", "invalidURL", "emptyBody"; the library's own
    // text for transport and encoding errors.
    std::string description() const;

    friend bool operator==(const QuorlClientError&, const QuorlClientError&) = default;
};

}  // namespace quorl::kit
