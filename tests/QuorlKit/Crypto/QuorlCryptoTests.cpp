// Tokens, digests and comparisons, checked against published known-answer vectors
// (FIPS 180-2 SHA-256, RFC 4231 HMAC-SHA256, RFC 4648 base64) kept as data.
#include "QuorlKit/Crypto/QuorlCrypto.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace C = quorl::kit::QuorlCrypto;

namespace {

// True when every character is 0-9 or a-f; an empty string also passes, so callers check the
// length as well.
bool isLowerHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// True when every character is in the URL-safe base64 alphabet, with no padding; an empty string
// passes too.
bool isBase64Url(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

}  // namespace

TEST(QuorlCrypto, sha256KnownAnswers) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::sha256Hex(c.message), c.digest);
        // certFingerprint gives the same lowercase hex as sha256Hex for each vector, so a
        // fingerprint is the SHA-256 of the bytes passed in.
        EXPECT_EQ(C::certFingerprint(c.message), c.digest);
    }
    // A default-constructed string_view, with no data behind it, hashes as the empty message.
    EXPECT_EQ(C::sha256Hex(std::string_view{}), cases[0].digest);
    // Bytes with a NUL and a high byte; only the form is checked: 64 characters, two lowercase hex
    // digits for each byte of the 32-byte digest.
    std::string binary("\x00\xff\x30\x82", 4);
    std::string hex = C::sha256Hex(binary);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_TRUE(isLowerHex(hex));
}

TEST(QuorlCrypto, challengeResponseIsHmacSha256) {
    struct Case {
        std::string key;
        std::string message;
        const char* mac;
    };
    const Case cases[] = {
        // RFC 4231 test cases 1, 2 and 6.
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::challengeResponse(c.key, c.message), c.mac);
        // The repeat call must match, so nothing carries over from one call to the next.
        EXPECT_EQ(C::challengeResponse(c.key, c.message), c.mac);  // the same arguments, the same result
    }
    // An empty view with no storage behind it is the empty key, not a failure.
    EXPECT_EQ(C::challengeResponse(std::string_view{}, std::string_view{}), cases[3].mac);
    // A MAC is 32 bytes written as 64 lowercase hex digits; changing the message changes the
    // result.
    std::string mac = C::challengeResponse("session-token", "nonce");
    EXPECT_EQ(mac.size(), 64u);
    EXPECT_TRUE(isLowerHex(mac));
    EXPECT_NE(mac, C::challengeResponse("session-token", "nonce2"));
}

// Output is unpadded: n bytes give ceil(4n/3) characters, so 1 byte gives 2 characters and 2 bytes
// give 3, as "f" gives "Zg" and "fo" gives "Zm8".
TEST(QuorlCrypto, base64Url) {
    struct Case {
        std::string bytes;
        const char* encoded;
    };
    const Case cases[] = {
        // RFC 4648 section 10, padding removed.
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        // Standard base64 "+/8=", "++++", "////", "+g==", "A+//+A==": "+" and "/" replaced, "=" removed.
        {"\xfb\xff", "-_8"},
        {"\xfb\xef\xbe", "----"},
        {"\xff\xff\xff", "____"},
        {"\xfa", "-g"},
        {"\x03\xef\xff\xf8", "A-__-A"},
        {std::string(1, '\0'), "AA"},
    };
    for (const auto& c : cases) EXPECT_EQ(C::base64URLEncodedString(c.bytes), c.encoded);
}

TEST(QuorlCrypto, hexString) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    // Two lowercase digits per byte, zero-padded, so the bytes 0x10 and 0x0a give "100a"; the
    // explicit length 2 keeps the leading NUL.
    const Case cases[] = {
        {std::string("\x00\xff", 2), "00ff"},
        {"", ""},
        {"\x01\x23\x45\x67\x89\xab\xcd\xef", "0123456789abcdef"},
        {"\x10\x0a", "100a"},
    };
    for (const auto& c : cases) EXPECT_EQ(C::hexString(c.bytes), c.hex);
}

TEST(QuorlCrypto, tokens) {
    struct Case {
        std::size_t bytes;
        std::size_t length;
    };
    // Lengths follow unpadded base64 of that many random bytes: 31 bytes make 124/3 = 41.3,
    // rounded up to 42; 32 bytes make 43; 33 bytes make exactly 44.
    const Case cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {31, 42}, {32, 43}, {33, 44}};
    for (const auto& c : cases) {
        std::string token = C::makeToken(c.bytes);
        EXPECT_EQ(token.size(), c.length) << c.bytes;
        EXPECT_TRUE(isBase64Url(token)) << token;
    }
    // Many 32-byte tokens: all distinct, only the base64url alphabet, and every one of its 64
    // characters turns up.
    std::set<std::string> tokens;
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        std::string token = C::makeToken(32);
        ASSERT_EQ(token.size(), 43u);
        ASSERT_TRUE(isBase64Url(token)) << token;
        EXPECT_EQ(token.find_first_of("+/="), std::string::npos);
        tokens.insert(token);
        seen.insert(token.begin(), token.end());
    }
    EXPECT_EQ(tokens.size(), 200u);
    // 200 tokens of 43 characters make 8600 draws, enough that a character missing from all of
    // them points to an alphabet that is not fully used.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(QuorlCrypto, comparisons) {
    const std::string precomposed = "caf\xc3\xa9";  // é as one code point
    const std::string combining = "cafe\xcc\x81";   // e + combining acute accent
    struct Case {
        std::string a;
        std::string b;
        bool constantTimeEquals;
        bool verifyPinned;
    };
    // constantTimeEquals compares raw bytes; verifyPinned also ignores ASCII letter case, as
    // "ABCDEF0123" against "abcdef0123" shows, but neither treats the two spellings of é as equal.
    const Case cases[] = {
        {"", "", true, true},
        {"abc", "abc", true, true},
        {"abc", "abd", false, false},   // differ in the last byte only
        {"xbc", "abc", false, false},   // differ in the first byte only
        {"abc", "abcd", false, false},  // different byte lengths
        {"a", "", false, false},
        {"ABCDEF0123", "abcdef0123", false, true},
        {"abcdef0123", "abcdef012", false, false},  // less its last digit
        {"AbC", "aBc", false, true},
        {precomposed, combining, false, false},
        {precomposed, precomposed, true, true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false, false},  // bytes after a NUL count
        {std::string("a\0b", 3), "a", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        // Each pair is checked in both orders, so neither result depends on which side comes first
        // or which is longer.
        EXPECT_EQ(C::constantTimeEquals(c.a, c.b), c.constantTimeEquals);
        EXPECT_EQ(C::constantTimeEquals(c.b, c.a), c.constantTimeEquals);
        EXPECT_EQ(C::verifyPinned(c.a, c.b), c.verifyPinned);
        EXPECT_EQ(C::verifyPinned(c.b, c.a), c.verifyPinned);
    }
    // A certificate pin: the fingerprint in upper case matches the lower-case one.
    std::string fingerprint = C::certFingerprint("der bytes");
    std::string upper = fingerprint;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(C::verifyPinned(upper, fingerprint));
    // A fingerprint missing its last digit does not match: a prefix is not a pin.
    EXPECT_FALSE(C::verifyPinned(fingerprint.substr(0, 63), fingerprint));
}
