// The control channel's authentication frames, tagged by "type": the hub's challenge, the phone's
// response (HMAC of the nonce keyed by its session token) and the hub's verdict.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "QuorlKit/Json/Codec.h"
#include "QuorlKit/Text/CanonicalText.h"

namespace quorl::kit {

// One authentication frame; the alternative the variant holds decides the "type" tag it is written
// with.
struct ControlAuth {
    struct Challenge {
        std::string nonce;
        friend bool operator==(const Challenge& a, const Challenge& b) {
            return CanonicalText::equalFields(a, b, &Challenge::nonce);
        }
    };
    struct Response {
        std::string deviceId;
        std::string mac;
        friend bool operator==(const Response& a, const Response& b) {
            return CanonicalText::equalFields(a, b, &Response::deviceId, &Response::mac);
        }
    };
    // Accepted and Rejected carry no fields, so any two of the same kind compare equal and write
    // only their tag.
    struct Accepted {
        friend bool operator==(const Accepted&, const Accepted&) = default;
    };
    struct Rejected {
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };

    using Value = std::variant<Challenge, Response, Accepted, Rejected>;
    // The variant's alternative order is also the index order of the tag table in
    // ControlAuth::type, so adding or reordering a frame means changing both.
    Value value;

    // Factories wrap each alternative so callers never build the variant by hand.
    static ControlAuth challenge(std::string nonce) { return {Challenge{std::move(nonce)}}; }
    static ControlAuth response(std::string deviceId, std::string mac) {
        return {Response{std::move(deviceId), std::move(mac)}};
    }
    static ControlAuth accepted() { return {Accepted{}}; }
    static ControlAuth rejected() { return {Rejected{}}; }

    std::string_view type() const;

    // Defaulted equality compares the variants: different frame kinds are unequal, and the same
    // kind uses that alternative's own operator==.
    friend bool operator==(const ControlAuth&, const ControlAuth&) = default;
};

template <>
struct JsonCodec<ControlAuth> {
    static ControlAuth read(const JsonIn& in);
    static OrderedJson write(const ControlAuth& value);
};

}  // namespace quorl::kit
