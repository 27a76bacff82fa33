// Helpers for the table-driven JSON tests: decoding any record down to {ok, kind, path}, and
// readable gtest output for decoding errors.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "QuorlKit/Json/Codec.h"

namespace quorl::kit {

inline void PrintTo(DecodeError::Kind kind, std::ostream* os) {
    *os << toString(kind);
}

namespace testing {

// What a decoding table compares: success, or the error's kind and coding path.
struct Outcome {
    std::optional<DecodeError::Kind> failure;  // nullopt: decoded
    std::string path;

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        if (!o.failure) {
            *os << "decoded";
        } else {
            *os << toString(*o.failure) << " at \"" << o.path << "\"";
        }
    }
};

inline const Outcome kDecoded{};
inline Outcome failsWith(DecodeError::Kind kind, std::string path) {
    return {kind, std::move(path)};
}

using Decoder = std::function<Outcome(std::string_view)>;

template <class T>
Outcome decodeOutcome(std::string_view text) {
    auto result = decode<T>(text);
    if (result) return kDecoded;
    return {result.error().kind, result.error().path};
}

template <class T>
Decoder decoderFor() {
    return &decodeOutcome<T>;
}

// Encodes a value and returns its text; a failed encode fails the test and gives "<encode failed>".
template <class T>
std::string encodedText(const T& value) {
    auto text = encode(value);
    if (!text) {
        ADD_FAILURE() << "encode failed: " << text.error().description();
        return "<encode failed>";
    }
    return *text;
}

// Decodes text that must decode; a failure fails the test and gives a default value.
template <class T>
T decodedValue(std::string_view text) {
    auto value = decode<T>(text);
    if (!value) {
        ADD_FAILURE() << "decode of " << text << " failed: " << value.error().description();
        return T{};
    }
    return *value;
}

}  // namespace testing
}  // namespace quorl::kit

namespace quorl::kit::testing {

// One row of an exact-text table: a value of any record, the JSON text it must encode to, and
// whether that text decodes back to an equal value.
struct EncodeCase {
    std::string label;
    std::function<std::string()> encodeText;
    std::function<bool(std::string_view)> decodesBackEqual;
    std::string expected;
};

template <class T>
EncodeCase encodeCase(std::string label, T value, std::string expected) {
    return {std::move(label), [value] { return encodedText(value); },
            [value](std::string_view text) {
                auto back = decode<T>(text);
                return back.ok() && *back == value;
            },
            std::move(expected)};
}

// Runs an exact-text table: each value encodes to exactly its text, which decodes back equal.
inline void expectEncodings(const std::vector<EncodeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = c.encodeText();
        EXPECT_EQ(text, c.expected);
        EXPECT_TRUE(c.decodesBackEqual(text)) << text;
    }
}

// One row of a decoding table: a text read as some record, and the outcome.
struct DecodeCase {
    std::string label;
    Decoder decoder;
    std::string json;
    Outcome expected;
};

inline void expectDecodings(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + ": " + c.json);
        EXPECT_EQ(c.decoder(c.json), c.expected);
    }
}

}  // namespace quorl::kit::testing
