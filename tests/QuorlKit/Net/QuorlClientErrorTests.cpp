#include "QuorlKit/Net/QuorlClientError.h"

#include <gtest/gtest.h>

using quorl::kit::QuorlClientError;
using Reason = QuorlClientError::Transport::Reason;

TEST(QuorlClientError, descriptionsAreTheFormsAssistantsSee) {
    struct Case {
        QuorlClientError error;
        std::string text;
    };
    // The NUL case is split after \x07 so the hex escape can't swallow the next 'd'. Its 13 bytes
    // are "nul", NUL, "bell", 0x07, "del" and 0x7F.
    const Case cases[] = {
        {QuorlClientError::http(404), "http(status: 404)"},
        {QuorlClientError::http(-1), "http(status: -1)"},
        {QuorlClientError::decoding("widget HTML was not UTF-8"), R"(decoding("widget HTML was not UTF-8"))"},
        {QuorlClientError::decoding(""), R"(decoding(""))"},
        {QuorlClientError::decoding(R"(no value for key "id" at C:\x)"),
         R"(decoding("no value for key \"id\" at C:\\x"))"},
        {QuorlClientError::decoding("line\nbreak\ttab\rcr"), R"(decoding("line\nbreak\ttab\rcr"))"},
        {QuorlClientError::decoding(std::string("nul\0bell\x07"
                                                "del\x7f",
                                                13)),
         R"(decoding("nul\0bell\u{7}del\u{7F}"))"},
        {QuorlClientError::decoding("caf\xc3\xa9"), "decoding(\"caf\xc3\xa9\")"},
        {QuorlClientError::invalidURL(), "invalidURL"},
        {QuorlClientError::emptyBody(), "emptyBody"},
        {QuorlClientError::transport(Reason::connectionFailed, "Couldn't connect to server: refused"),
         "Couldn't connect to server: refused"},
        {QuorlClientError::encoding("invalid value at data: not finite"),
         "invalid value at data: not finite"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.description(), c.text);
}

TEST(QuorlClientError, equalityIsCaseAndValues) {
    EXPECT_EQ(QuorlClientError::http(401), QuorlClientError::http(401));
    EXPECT_NE(QuorlClientError::http(401), QuorlClientError::http(404));
    EXPECT_NE(QuorlClientError::decoding("x"), QuorlClientError::encoding("x"));
    EXPECT_EQ(QuorlClientError::http(409).httpStatus(), 409);
    // httpStatus is 0 for any case other than http. isTransport needs both the transport case and
    // the same reason, so an http error never matches.
    EXPECT_EQ(QuorlClientError::invalidURL().httpStatus(), 0);
    EXPECT_TRUE(QuorlClientError::transport(Reason::timedOut, "t").isTransport(Reason::timedOut));
    EXPECT_FALSE(QuorlClientError::transport(Reason::timedOut, "t").isTransport(Reason::cancelled));
    EXPECT_FALSE(QuorlClientError::http(500).isTransport(Reason::other));
}
