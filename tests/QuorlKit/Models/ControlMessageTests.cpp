// Control-channel frames: exact text of every kind, the wire quirks ("disconnect"
// under "id", "reload" under "widgetId"), case-sensitive type names, and what fails how.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "QuorlKit/Models/ControlAuth.h"
#include "QuorlKit/Models/ControlMessage.h"
#include "tests/QuorlKit/Json/JsonTestSupport.h"

using namespace quorl::kit;
using namespace quorl::kit::testing;
using Kind = DecodeError::Kind;
using M = ControlMessage;
using A = ControlAuth;

namespace {

// A frame read as family T: the value it must give, or how it must fail.
template <class T>
struct FrameCase {
    const char* json;
    // The value the frame must decode to. It is std::nullopt for rows that must fail.
    std::optional<T> value;
    // A default-constructed Outcome has no failure and an empty path, so it equals kDecoded.
    Outcome outcome{};  // default: decoded
};

// Each frame is decoded twice. One pass goes through decodeOutcome to compare success or the
// error's kind and path. The other decodes directly to compare the value itself. On success, the
// type() tag is compared on its own as well as through full equality.
template <class T>
void expectFrames(const std::vector<FrameCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeOutcome<T>(c.json), c.outcome);
        auto value = decode<T>(c.json);
        if (value.ok()) {
            // An ASSERT inside this helper returns from expectFrames. A frame that decodes when
            // the row expected failure therefore stops the checks for every later row in the
            // table.
            ASSERT_TRUE(c.value.has_value());
            EXPECT_EQ(value->type(), c.value->type());
            EXPECT_TRUE(*value == *c.value);
        }
    }
}

// Shorthand for failsWith with an empty path by default. It is used for errors expected at the
// root, such as a missing key or a non-object document.
Outcome fails(Kind kind, std::string path = "") {
    return failsWith(kind, std::move(path));
}

}  // namespace

// Each frame is written with "type" first, then its fields in the order shown. Each must match its
// text exactly and decode back equal. Authentication frames share the same "type" scheme but are
// written from ControlAuth values.
TEST(ControlFrames, exactText) {
    expectEncodings({
        encodeCase("setActiveWidget", M::setActiveWidget("w1"), R"({"type":"setActiveWidget","id":"w1"})"),
        encodeCase("reload", M::reload("w1"), R"({"type":"reload","widgetId":"w1"})"),
        encodeCase("appearance", M::appearance(true), R"({"type":"appearance","dark":true})"),
        encodeCase("capability", M::capability("notifications", "granted"),
                   R"({"type":"capability","name":"notifications","status":"granted"})"),
        encodeCase("ping", M::ping(), R"({"type":"ping"})"),
        encodeCase("hotkeyHints", M::hotkeyHints(false), R"({"type":"hotkeyHints","on":false})"),
        encodeCase("showLauncher", M::showLauncher(), R"({"type":"showLauncher"})"),
        encodeCase("openWidget", M::openWidget("w2"), R"({"type":"openWidget","id":"w2"})"),
        encodeCase("disconnect", M::disconnect("device-9"), R"({"type":"disconnect","id":"device-9"})"),
        encodeCase("offline", M::offline(), R"({"type":"offline"})"),
        encodeCase("challenge", A::challenge("n0nce"), R"({"type":"challenge","nonce":"n0nce"})"),
        encodeCase("response", A::response("dev", "ab01"),
                   R"({"type":"response","deviceId":"dev","mac":"ab01"})"),
        encodeCase("accepted", A::accepted(), R"({"type":"accepted"})"),
        encodeCase("rejected", A::rejected(), R"({"type":"rejected"})"),
    });
}

// Key order in the input does not matter, and unknown keys are ignored, even a "dark" of the wrong
// type on a ping. A missing field fails as keyNotFound with an empty path. A field of the wrong
// JSON type fails as typeMismatch, and a null field as valueNotFound, both with the field name as
// path. Type names match case-sensitively. An unknown or empty name, including the authentication
// name "challenge", fails as dataCorrupted at "type". Truncated text fails as dataCorrupted.
TEST(ControlFrames, readingMessages) {
    expectFrames<ControlMessage>({
        {R"({"type":"disconnect","id":"d1"})", M::disconnect("d1")},
        {R"({"type":"disconnect","deviceId":"d1"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"({"type":"reload","widgetId":"w"})", M::reload("w")},
        {R"({"type":"reload","id":"w"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"({"type":"setActiveWidget","widgetId":"w"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"({"id":"w","type":"openWidget"})", M::openWidget("w")},
        {R"({"type":"ping"})", M::ping()},
        {R"({"type":"showLauncher"})", M::showLauncher()},
        {R"({"type":"offline"})", M::offline()},
        {R"({"type":"ping","id":"x","dark":"nonsense"})", M::ping()},
        {R"({"dark":false,"type":"appearance"})", M::appearance(false)},
        {R"({"type":"appearance","dark":"true"})", std::nullopt, fails(Kind::typeMismatch, "dark")},
        {R"({"type":"appearance","dark":null})", std::nullopt, fails(Kind::valueNotFound, "dark")},
        {R"({"type":"hotkeyHints","on":1})", std::nullopt, fails(Kind::typeMismatch, "on")},
        {R"({"type":"capability","status":"denied","name":"notifications"})",
         M::capability("notifications", "denied")},
        {R"({"type":"capability","name":"notifications"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"({"type":"Ping"})", std::nullopt, fails(Kind::dataCorrupted, "type")},
        {R"({"type":"PING"})", std::nullopt, fails(Kind::dataCorrupted, "type")},
        {R"({"type":"challenge","nonce":"n"})", std::nullopt, fails(Kind::dataCorrupted, "type")},
        {R"({"type":""})", std::nullopt, fails(Kind::dataCorrupted, "type")},
        {R"({"type":null})", std::nullopt, fails(Kind::valueNotFound, "type")},
        {R"({"type":5})", std::nullopt, fails(Kind::typeMismatch, "type")},
        {R"({"kind":"ping"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"(["ping"])", std::nullopt, fails(Kind::typeMismatch)},
        {R"("ping")", std::nullopt, fails(Kind::typeMismatch)},
        {R"({"type":"ping")", std::nullopt, fails(Kind::dataCorrupted)},
    });
}

// This family reads only its own four type names, so "ping" fails at "type". Extra keys such as
// "reason" on rejected are ignored. An empty object fails as keyNotFound because "type" itself is
// missing.
TEST(ControlFrames, readingAuthentication) {
    expectFrames<ControlAuth>({
        {R"({"type":"response","deviceId":"d","mac":"ab"})", A::response("d", "ab")},
        {R"({"mac":"ab","deviceId":"d","type":"response","extra":1})", A::response("d", "ab")},
        {R"({"type":"response","deviceId":"d"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"({"type":"response","deviceId":"d","mac":7})", std::nullopt, fails(Kind::typeMismatch, "mac")},
        {R"({"type":"challenge","nonce":"n"})", A::challenge("n")},
        {R"({"type":"challenge"})", std::nullopt, fails(Kind::keyNotFound)},
        {R"({"type":"accepted"})", A::accepted()},
        {R"({"type":"rejected","reason":"x"})", A::rejected()},
        {R"({"type":"Accepted"})", std::nullopt, fails(Kind::dataCorrupted, "type")},
        {R"({"type":"ping"})", std::nullopt, fails(Kind::dataCorrupted, "type")},
        {R"({})", std::nullopt, fails(Kind::keyNotFound)},
    });
}

// Equality covers the tag and every field. Two messages with the same field but different types
// differ, and so do two messages of one type that differ in a single field.
TEST(ControlFrames, equality) {
    EXPECT_NE(M::appearance(true), M::appearance(false));
    EXPECT_EQ(M::offline(), M::offline());
    EXPECT_NE(M::offline(), M::ping());
    EXPECT_NE(M::setActiveWidget("w"), M::openWidget("w"));
    EXPECT_NE(M::disconnect("d"), M::disconnect("e"));
    EXPECT_EQ(A::response("d", "m"), A::response("d", "m"));
    EXPECT_NE(A::response("d", "m"), A::response("d", "n"));
    EXPECT_NE(A::accepted(), A::rejected());
}
