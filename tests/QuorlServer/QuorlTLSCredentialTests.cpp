#include "QuorlServer/QuorlTLSCredential.h"

#include <gtest/gtest.h>

#include <chrono>

#include "QuorlServer/SelfSignedCertificate.h"

using namespace quorl::server;
using quorl::kit::decode;
using quorl::kit::DecodeError;
using quorl::kit::encode;

namespace {

TEST(QuorlTLSCredential, writesItsKeysInDeclarationOrder) {
    QuorlTLSCredential credential{"-----BEGIN CERTIFICATE-----\nAAAA", "key", "ab01"};
    auto json = encode(credential);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(
        *json,
        R"({"certificatePEM":"-----BEGIN CERTIFICATE-----\nAAAA","privateKeyPEM":"key","fingerprint":"ab01"})");
}

TEST(QuorlTLSCredential, aGeneratedCredentialSurvivesTheJsonRoundTrip) {
    auto credential = SelfSignedCertificate::generate("hub", {"192.168.1.20"}, {"localhost"}, 3650,
                                                      std::chrono::system_clock::now());
    ASSERT_TRUE(credential.ok()) << credential.error().message;
    auto json = encode(*credential);
    ASSERT_TRUE(json.ok());
    auto decoded = decode<QuorlTLSCredential>(*json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_EQ(*decoded, *credential);
}

TEST(QuorlTLSCredential, ignoresKeysItDoesNotKnow) {
    auto decoded = decode<QuorlTLSCredential>(
        R"({"version":2,"fingerprint":"f","privateKeyPEM":"k","certificatePEM":"c"})");
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_EQ(*decoded, (QuorlTLSCredential{"c", "k", "f"}));
}

struct RejectedCase {
    const char* json;
    DecodeError::Kind kind;
    const char* path;
};

class QuorlTLSCredentialRejects : public testing::TestWithParam<RejectedCase> {};

TEST_P(QuorlTLSCredentialRejects, anIncompleteOrMistypedObject) {
    auto decoded = decode<QuorlTLSCredential>(GetParam().json);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().kind, GetParam().kind) << decoded.error().description();
    EXPECT_EQ(decoded.error().path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorlTLSCredentialRejects,
    testing::Values(
        RejectedCase{R"({"privateKeyPEM":"k","fingerprint":"f"})", DecodeError::Kind::keyNotFound, ""},
        RejectedCase{R"({"certificatePEM":"c","fingerprint":"f"})", DecodeError::Kind::keyNotFound, ""},
        RejectedCase{R"({"certificatePEM":"c","privateKeyPEM":"k"})", DecodeError::Kind::keyNotFound, ""},
        RejectedCase{R"({"certificatePEM":"c","privateKeyPEM":null,"fingerprint":"f"})",
                     DecodeError::Kind::valueNotFound, "privateKeyPEM"},
        RejectedCase{R"({"certificatePEM":"c","privateKeyPEM":"k","fingerprint":7})",
                     DecodeError::Kind::typeMismatch, "fingerprint"},
        RejectedCase{R"({"certificatePEM":["c"],"privateKeyPEM":"k","fingerprint":"f"})",
                     DecodeError::Kind::typeMismatch, "certificatePEM"},
        RejectedCase{R"(["c","k","f"])", DecodeError::Kind::typeMismatch, ""}));

}  // namespace
