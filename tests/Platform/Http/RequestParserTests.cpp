/*
 * Drives the incremental request parser the way a connection would and checks what it yields.
 * parseAll feeds the input in pieces of a chosen size into a pending buffer, calls parse until no
 * event is reported, drops the consumed bytes, takes each head and then sets the body limit, takes
 * each body, and stops at the first error. With it the tests show that how the bytes are split
 * never changes the result. They also check the head facts a connection acts on, upgrades,
 * malformed requests, and the head and body limits at their exact edges.
 */
#include "Platform/Http/RequestParser.h"

#include <gtest/gtest.h>

#include "Platform/Http/Router.h"

namespace quorl::http {
namespace {

using Event = RequestParser::Event;

// What a connection would see: every request head and body, in order, or the error status. The body
// limit is given per request, as a route would.
struct Parsed {
    std::vector<RequestHead> heads;
    std::vector<std::string> bodies;
    // Stays 0 unless parsing hit an error, so a test can tell a clean run from a refused one.
    int errorStatus = 0;
};

// step is the number of bytes added per round; a step of input.size() hands everything over at
// once.
Parsed parseAll(std::string_view input, std::size_t step, std::size_t bodyLimit = kDefaultMaxBodyBytes,
                const Limits& limits = {}) {
    RequestParser parser(limits);
    Parsed parsed;
    std::string pending;
    for (std::size_t at = 0; at < input.size() || !pending.empty();) {
        if (at < input.size()) {
            // substr stops at the end, so the last piece may be shorter than step, and at may pass
            // input.size() without harm because it is only compared with <.
            pending.append(input.substr(at, step));
            at += step;
        }
        // One buffer can hold several events, such as a head and the message after it, so parse is
        // called again until it reports none and needs more bytes.
        for (;;) {
            auto progress = parser.parse(pending);
            // Removing the consumed bytes keeps pending starting at the first byte the parser has
            // not taken.
            pending.erase(0, progress.consumed);
            if (progress.event == Event::head) {
                parsed.heads.push_back(parser.takeHead());
                // The limit is set between head and body, so the body is checked against it while
                // being read; a request without a body still yields an empty message.
                parser.limitBody(bodyLimit);
            } else if (progress.event == Event::message) {
                parsed.bodies.push_back(parser.takeBody());
            } else if (progress.event == Event::error) {
                // Parsing stops at the first error, keeping whatever was parsed before it.
                parsed.errorStatus = parser.errorStatus();
                return parsed;
            } else {
                break;
            }
        }
        // Once all input is in and the parser can take no more, the loop ends; bytes it cannot use
        // stay unparsed instead of being retried forever.
        if (at >= input.size()) break;
    }
    return parsed;
}

// Three requests back to back: a POST with a 5-byte body and a value padded by spaces and a tab, a
// GET with no body, and a chunked PUT whose chunks of 3 and 2 bytes join into abcde.
const std::string kPipeline =
    "POST /admin/data/w1?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nX-Two:  spaced value "
    "\t\r\nX-Empty:\r\n\r\nhello"
    "GET /api/widgets HTTP/1.1\r\nHost: a\r\n\r\n"
    "PUT /chunked HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";

TEST(RequestParser, sameRequestsWhateverHowTheBytesArrive) {
    // A step of 1 cuts every line end and every chunk-size line across separate parse calls.
    for (std::size_t step :
         {kPipeline.size(), std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64)}) {
        Parsed parsed = parseAll(kPipeline, step);
        ASSERT_EQ(parsed.errorStatus, 0) << "step " << step;
        ASSERT_EQ(parsed.heads.size(), 3u) << "step " << step;
        EXPECT_EQ(parsed.heads[0].method, "POST");
        EXPECT_EQ(parsed.heads[0].target, "/admin/data/w1?x=1");
        EXPECT_EQ(parsed.heads[0].path, "/admin/data/w1");
        EXPECT_EQ(parsed.heads[0].query, "x=1");
        // Lookup by a lower-case name finds X-Two, and the value loses its leading spaces and its
        // trailing space and tab.
        EXPECT_EQ(parsed.heads[0].header("x-two"), "spaced value");
        EXPECT_EQ(parsed.heads[0].header("x-empty"), "");
        EXPECT_EQ(parsed.heads[1].method, "GET");
        EXPECT_EQ(parsed.heads[2].path, "/chunked");
        // The GET yields an empty body, so bodies lines up with heads one to one.
        EXPECT_EQ(parsed.bodies, (std::vector<std::string>{"hello", "", "abcde"})) << "step " << step;
    }
}

// Each case is parsed only up to its head, which is all a connection needs to choose continue,
// keep-alive or upgrade.
TEST(RequestParser, reportsWhatTheConnectionDecidesOn) {
    struct Case {
        std::string text;
        bool hasBody;
        std::optional<std::uint64_t> contentLength;
        bool expectsContinue;
        bool keepAlive;
        bool isUpgrade;
    };
    // HTTP/1.0 without a Connection field is not kept alive; Content-Length: 0 is reported but
    // means no body; the Expect value matches in any case; a chunked body has no length up front.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", false, std::nullopt, false, true, false},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false, std::nullopt, false, false, false},
        {"GET / HTTP/1.0\r\n\r\n", false, std::nullopt, false, false, false},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false, 0, false, true, false},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\nExpect: 100-Continue\r\n\r\n", true, 10, true, true,
         false},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, std::nullopt, false, true, false},
        {"GET /control HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", false, std::nullopt,
         false, true, true},
    };
    for (const auto& c : cases) {
        RequestParser parser({});
        auto progress = parser.parse(c.text);
        ASSERT_EQ(progress.event, Event::head) << c.text;
        // Nothing follows the head, so the head alone must account for every byte.
        EXPECT_EQ(progress.consumed, c.text.size()) << c.text;
        EXPECT_EQ(parser.hasBody(), c.hasBody) << c.text;
        EXPECT_EQ(parser.contentLength(), c.contentLength) << c.text;
        EXPECT_EQ(parser.expectsContinue(), c.expectsContinue) << c.text;
        EXPECT_EQ(parser.keepAlive(), c.keepAlive) << c.text;
        EXPECT_EQ(parser.isUpgrade(), c.isUpgrade) << c.text;
    }
}

TEST(RequestParser, stopsAtTheEndOfAnUpgradeHeadLeavingWhatFollows) {
    const std::string head = "GET /control HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
    RequestParser parser({});
    auto progress = parser.parse(head +
                                 "\x81\x85"
                                 "frame");
    EXPECT_EQ(progress.event, Event::head);
    // Only the head is consumed; the bytes after it are left for whatever takes over the
    // connection.
    EXPECT_EQ(progress.consumed, head.size());
}

TEST(RequestParser, anUpgradeNobodyTakesStaysHttp) {
    // h2c asks to switch; the server does not, and the next request on the connection still parses.
    const std::string text =
        "GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n"
        "HTTP2-Settings: AAMAAABkAAQAoAAAAAIAAAAA\r\n\r\nGET /second HTTP/1.1\r\nHost: a\r\n\r\n";
    // parseAll calls parse again after the upgrade head, and the second request comes out as
    // ordinary HTTP.
    Parsed parsed = parseAll(text, text.size());
    EXPECT_EQ(parsed.errorStatus, 0);
    ASSERT_EQ(parsed.heads.size(), 2u);
    EXPECT_EQ(parsed.heads[1].path, "/second");
}

TEST(RequestParser, refusesMalformedRequests) {
    // Two differing lengths, a length together with chunked coding, or a coding other than chunked
    // all give 400; only the version cases give 505. The NUL case is built with an explicit length
    // of 26 so the string keeps the bytes after the NUL.
    const std::pair<std::string, int> cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nName : x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},  // smuggling
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/0.9\r\n\r\n", 505},
    };
    for (const auto& [text, status] : cases) {
        EXPECT_EQ(parseAll(text, text.size()).errorStatus, status) << testing::PrintToString(text);
    }
}

// Builds "GET / HTTP/1.1" with the given fields, each "name: value".
std::string withFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text = "GET / HTTP/1.1\r\n";
    for (const auto& [name, value] : fields) text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

TEST(RequestParser, headLimitsHoldAtTheirExactBoundaries) {
    const Limits limits;  // the defaults: 81,920 per field, 1,048,576 in all, 256 fields
    // Bytes arrive in 4 KiB pieces, and the body limit is 0 because none of these requests has a
    // body.
    auto status = [&](const std::string& text) { return parseAll(text, 4096, 0, limits).errorStatus; };

    // One field: name and value together.
    EXPECT_EQ(status(withFields({{"Big", std::string(81'920 - 3, 'v')}})), 0);
    // Big plus 81,917 bytes of value is exactly 81,920, so the size counted is name and value
    // without colon, space and CRLF; one more byte gives 431.
    EXPECT_EQ(status(withFields({{"Big", std::string(81'920 - 2, 'v')}})), 431);

    // The number of fields.
    std::vector<std::pair<std::string, std::string>> many;
    // No Host field is added, so these 256 are the only fields and meet the count limit exactly.
    for (int i = 0; i < 256; ++i) many.emplace_back("F" + std::to_string(i), "v");
    EXPECT_EQ(status(withFields(many)), 0);
    many.emplace_back("One-More", "v");
    EXPECT_EQ(status(withFields(many)), 431);

    // All fields together: 12 full fields and a last one that tops up to exactly 1,048,576 bytes.
    std::vector<std::pair<std::string, std::string>> large;
    for (int i = 0; i < 12; ++i)
        large.emplace_back("F" + std::to_string(100 + i), std::string(81'920 - 4, 'v'));
    // Each of the 12 fields is a 4-byte name plus 81,916 bytes, 81,920 apiece and 983,040
    // together; Last adds 4 and rest is 65,532, so the total is 1,048,576.
    const std::size_t rest = 1'048'576 - 12 * 81'920 - 4;
    large.emplace_back("Last", std::string(rest, 'v'));
    EXPECT_EQ(status(withFields(large)), 0);
    large.back().second += 'v';
    EXPECT_EQ(status(withFields(large)), 431);

    // The request target counts as one field.
    EXPECT_EQ(status("GET /" + std::string(81'919, 'p') + " HTTP/1.1\r\n\r\n"), 0);
    // The slash and 81,919 bytes make a target of 81,920, which is allowed; one more byte is
    // refused with 414 rather than 431.
    EXPECT_EQ(status("GET /" + std::string(81'920, 'p') + " HTTP/1.1\r\n\r\n"), 414);
}

TEST(RequestParser, bodyLimitHoldsForLengthAndChunkedBodies) {
    const std::string exact = "POST / HTTP/1.1\r\nContent-Length: 8\r\n\r\n12345678";
    // A Content-Length equal to the limit passes even when the body arrives in 3-byte pieces.
    EXPECT_EQ(parseAll(exact, 3, 8).bodies, std::vector<std::string>{"12345678"});
    const std::string chunked =
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n1234\r\n4\r\n5678\r\n0\r\n\r\n";
    EXPECT_EQ(parseAll(chunked, 5, 8).bodies, std::vector<std::string>{"12345678"});
    // Each 4-byte chunk alone fits in 7, so the 413 comes from the chunks added together.
    EXPECT_EQ(parseAll(chunked, 5, 7).errorStatus, 413);
}

}  // namespace
}  // namespace quorl::http
