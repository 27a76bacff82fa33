/*
 * Checks the decision PinnedCertDelegate makes for a presented server certificate. With a pin,
 * only a leaf whose fingerprint matches it, in either letter case, gets useCredential. Every
 * mismatch, empty value or missing leaf cancels the challenge. With no pin, default handling
 * applies. Two generated identities supply a matching and a non-matching certificate.
 */
#include "QuorlKit/Net/PinnedCertDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "tests/support/TestIdentity.h"

using quorl::kit::PinnedCertDelegate;
using Decision = PinnedCertDelegate::Decision;

namespace {

// Upper-cases each byte so one case can show that the pin comparison ignores the case of hex
// letters.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return std::toupper(c); });
    return text;
}

}  // namespace

TEST(PinnedCertDelegate, onlyTheCertificateWithThePinnedDigestIsAccepted) {
    const auto hub = quorl::test::TestIdentity::generate();
    const auto other = quorl::test::TestIdentity::generate();
    const std::string pin = quorl::kit::QuorlCrypto::certFingerprint(hub.certificateDER);
    // The fingerprint is 64 characters, the hex form of a SHA-256 digest; the one-digit-short case
    // depends on that length.
    ASSERT_EQ(pin.size(), 64u);

    struct Case {
        const char* name;
        std::optional<std::string> expected;
        std::optional<std::string> leaf;
        Decision decision;
    };
    // Swapping the first digit between '0' and '1' always changes it, whatever the pin starts
    // with. The PEM case hashes the same certificate in another encoding, which shows the pin is
    // taken over the DER bytes.
    const Case cases[] = {
        {"matching pin", pin, hub.certificateDER, Decision::useCredential},
        {"pin written in upper case", upper(pin), hub.certificateDER, Decision::useCredential},
        {"another certificate", pin, other.certificateDER, Decision::cancelChallenge},
        {"pin one digit short", pin.substr(1), hub.certificateDER, Decision::cancelChallenge},
        {"pin with a changed digit", (pin[0] == '0' ? "1" : "0") + pin.substr(1), hub.certificateDER,
         Decision::cancelChallenge},
        {"pin of the PEM text instead of the DER", quorl::kit::QuorlCrypto::sha256Hex(hub.certificatePEM),
         hub.certificateDER, Decision::cancelChallenge},
        {"empty pin", std::string(), hub.certificateDER, Decision::cancelChallenge},
        {"no certificate presented", pin, std::nullopt, Decision::cancelChallenge},
        {"empty certificate", pin, std::string(), Decision::cancelChallenge},
        {"no pin", std::nullopt, hub.certificateDER, Decision::performDefaultHandling},
        {"no pin, no certificate", std::nullopt, std::nullopt, Decision::performDefaultHandling},
    };
    for (const Case& c : cases) {
        PinnedCertDelegate delegate(c.expected);
        std::optional<std::string_view> leaf;
        if (c.leaf) leaf = *c.leaf;
        EXPECT_EQ(delegate.decide(leaf), c.decision) << c.name;
        // An empty pin still counts as pinning; only an absent pin turns pinning off.
        EXPECT_EQ(delegate.isPinning(), c.expected.has_value()) << c.name;
    }
}
