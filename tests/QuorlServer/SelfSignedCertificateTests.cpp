#include "QuorlServer/SelfSignedCertificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "tests/support/Files.h"
#include "tests/support/OpenSslHandles.h"
#include "tests/support/TempDir.h"

using namespace quorl::server;
using namespace quorl::test;
namespace QuorlCrypto = quorl::kit::QuorlCrypto;

namespace {

using Clock = std::chrono::system_clock;

constexpr std::int64_t kMarch2026 = 1772366400;  // 2026-03-01T12:00:00Z

Clock::time_point at(std::int64_t secondsSince1970, std::chrono::milliseconds extra = {}) {
    return Clock::time_point(std::chrono::seconds(secondsSince1970) + extra);
}

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

CommandResult run(const std::string& command) {
    struct ClosePipe {
        void operator()(FILE* pipe) const { pclose(pipe); }
    };
    std::unique_ptr<FILE, ClosePipe> pipe(popen((command + " 2>&1").c_str(), "r"));
    if (!pipe) return {};
    CommandResult result;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        result.output.append(buffer, count);
    int status = pclose(pipe.release());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string collapsedSpaces(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == ' ' && (result.empty() || result.back() == ' ')) continue;
        result += c;
    }
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

// `openssl asn1parse` of a PEM file, one "DEPTH prim|cons: TYPE :VALUE" line per element.
std::vector<std::string> asn1Elements(const std::filesystem::path& pem) {
    CommandResult parsed = run("openssl asn1parse -in " + quoted(pem));
    EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
    std::vector<std::string> elements;
    std::istringstream lines(parsed.output);
    for (std::string line; std::getline(lines, line);) {
        std::size_t depth = line.find("d=");
        std::size_t kind = line.find("prim:") != std::string::npos ? line.find("prim:") : line.find("cons:");
        if (depth == std::string::npos || kind == std::string::npos) continue;
        elements.push_back(line.substr(depth + 2, line.find(' ', depth) - depth - 2) + " " +
                           collapsedSpaces(line.substr(kind)));
    }
    return elements;
}

std::vector<std::string> encodedTimes(const std::filesystem::path& pem) {
    std::vector<std::string> times;
    for (const std::string& element : asn1Elements(pem)) {
        if (element.find("TIME") != std::string::npos) times.push_back(element);
    }
    return times;
}

std::vector<std::string> pemLines(const std::string& pem) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= pem.size()) {
        std::size_t end = pem.find('\n', start);
        if (end == std::string::npos) end = pem.size();
        lines.push_back(pem.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string base64Decoded(const std::string& text) {
    std::string bytes(text.size(), '\0');
    int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return {};
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

std::string serialHex(const QuorlTLSCredential& credential) {
    X509Ptr certificate = certificateFromPem(credential.certificatePEM);
    if (!certificate) return {};
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
    return QuorlCrypto::hexString({reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                   static_cast<std::size_t>(ASN1_STRING_length(serial))});
}

// The subject alternative names as "IP c0a80114" and "DNS localhost", in the certificate's order.
std::vector<std::string> alternativeNames(const QuorlTLSCredential& credential) {
    X509Ptr certificate = certificateFromPem(credential.certificatePEM);
    if (!certificate) return {"(unreadable certificate)"};
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr));
    if (!names) return {"(no subject alternative names)"};
    std::vector<std::string> result;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        const ASN1_STRING* value = name->type == GEN_IPADD ? name->d.iPAddress : name->d.dNSName;
        std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                          static_cast<std::size_t>(ASN1_STRING_length(value)));
        result.push_back(name->type == GEN_IPADD ? "IP " + QuorlCrypto::hexString(bytes) : "DNS " + bytes);
    }
    GENERAL_NAMES_free(names);
    return result;
}

QuorlTLSCredential generated(std::vector<std::string> ipAddresses, std::vector<std::string> dnsNames,
                             int validityDays = 3650, Clock::time_point now = at(kMarch2026)) {
    auto credential =
        SelfSignedCertificate::generate("Quorl Test Hub", ipAddresses, dnsNames, validityDays, now);
    EXPECT_TRUE(credential.ok()) << credential.error().message;
    return credential.ok() ? *credential : QuorlTLSCredential{};
}

// The identity as the application makes it, written to files for the openssl command.
class SelfSignedCertificateFiles : public testing::Test {
  protected:
    SelfSignedCertificateFiles() {
        writeFile(certificatePath, credential.certificatePEM);
        writeFile(keyPath, credential.privateKeyPEM);
    }

    QuorlTLSCredential credential =
        generated({"192.168.1.20", "fe80::1", "10.0.0.300", "1.2.3", "1.2.3.4.5"}, {"localhost"});
    TempDir folder;
    std::filesystem::path certificatePath = folder / "cert.pem";
    std::filesystem::path keyPath = folder / "key.pem";
};

TEST_F(SelfSignedCertificateFiles, hasExactlyTheStructureOfASelfSignedServerCertificate) {
    std::vector<std::string> elements = asn1Elements(certificatePath);
    ASSERT_GT(elements.size(), 4u);
    std::string serial = serialHex(credential);
    std::transform(serial.begin(), serial.end(), serial.begin(), [](char c) { return std::toupper(c); });
    EXPECT_EQ(elements[4], "2 prim: INTEGER :" + serial);
    elements[4] = "2 prim: INTEGER :(serial)";
    std::vector<std::string> expected = {
        "0 cons: SEQUENCE",
        "1 cons: SEQUENCE",
        "2 cons: cont [ 0 ]",
        "3 prim: INTEGER :02",
        "2 prim: INTEGER :(serial)",
        "2 cons: SEQUENCE",
        "3 prim: OBJECT :ecdsa-with-SHA256",
        "2 cons: SEQUENCE",
        "3 cons: SET",
        "4 cons: SEQUENCE",
        "5 prim: OBJECT :commonName",
        "5 prim: UTF8STRING :Quorl Test Hub",
        "2 cons: SEQUENCE",
        "3 prim: UTCTIME :260301110000Z",
        "3 prim: UTCTIME :360227120000Z",
        "2 cons: SEQUENCE",
        "3 cons: SET",
        "4 cons: SEQUENCE",
        "5 prim: OBJECT :commonName",
        "5 prim: UTF8STRING :Quorl Test Hub",
        "2 cons: SEQUENCE",
        "3 cons: SEQUENCE",
        "4 prim: OBJECT :id-ecPublicKey",
        "4 prim: OBJECT :prime256v1",
        "3 prim: BIT STRING",
        "2 cons: cont [ 3 ]",
        "3 cons: SEQUENCE",
        "4 cons: SEQUENCE",
        "5 prim: OBJECT :X509v3 Basic Constraints",
        "5 prim: BOOLEAN :255",
        "5 prim: OCTET STRING [HEX DUMP]:3000",
        "4 cons: SEQUENCE",
        "5 prim: OBJECT :X509v3 Key Usage",
        "5 prim: BOOLEAN :255",
        "5 prim: OCTET STRING [HEX DUMP]:030205A0",
        "4 cons: SEQUENCE",
        "5 prim: OBJECT :X509v3 Extended Key Usage",
        "5 prim: OCTET STRING [HEX DUMP]:300A06082B06010505070301",
        "4 cons: SEQUENCE",
        "5 prim: OBJECT :X509v3 Subject Alternative Name",
        // IP 192.168.1.20, then DNS "localhost"; the IPv6 text and the malformed addresses are skipped.
        "5 prim: OCTET STRING [HEX DUMP]:30118704C0A8011482096C6F63616C686F7374",
        "1 cons: SEQUENCE",
        "2 prim: OBJECT :ecdsa-with-SHA256",
        "1 prim: BIT STRING",
    };
    EXPECT_EQ(elements, expected);
}

TEST_F(SelfSignedCertificateFiles, readsAsAServerCertificateInOpenSsl) {
    CommandResult text = run("openssl x509 -noout -text -in " + quoted(certificatePath));
    ASSERT_EQ(text.exitCode, 0) << text.output;
    for (const char* expected :
         {"Version: 3 (0x2)", "Signature Algorithm: ecdsa-with-SHA256", "Issuer: CN = Quorl Test Hub",
          "Subject: CN = Quorl Test Hub", "Not Before: Mar  1 11:00:00 2026 GMT",
          "Not After : Feb 27 12:00:00 2036 GMT", "NIST CURVE: P-256", "X509v3 Basic Constraints: critical",
          "CA:FALSE", "X509v3 Key Usage: critical", "Digital Signature, Key Encipherment",
          "TLS Web Server Authentication", "IP Address:192.168.1.20, DNS:localhost\n"}) {
        EXPECT_NE(text.output.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n"
                                                                 << text.output;
    }
}

TEST_F(SelfSignedCertificateFiles, privateKeyIsThePkcs8FormOfTheCertificatesP256Key) {
    EXPECT_TRUE(credential.privateKeyPEM.starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(credential.privateKeyPEM.ends_with("\n-----END PRIVATE KEY-----"));

    CommandResult key = run("openssl pkey -noout -text -in " + quoted(keyPath));
    ASSERT_EQ(key.exitCode, 0) << key.output;
    EXPECT_NE(key.output.find("NIST CURVE: P-256"), std::string::npos) << key.output;

    CommandResult keyPublic = run("openssl pkey -pubout -in " + quoted(keyPath));
    CommandResult certificatePublic = run("openssl x509 -noout -pubkey -in " + quoted(certificatePath));
    ASSERT_EQ(keyPublic.exitCode, 0) << keyPublic.output;
    ASSERT_EQ(certificatePublic.exitCode, 0) << certificatePublic.output;
    EXPECT_EQ(keyPublic.output, certificatePublic.output);
}

TEST_F(SelfSignedCertificateFiles, pemTextsHaveSixtyFourCharacterLinesAndNoFinalLineFeed) {
    for (auto [pem, label] : {std::pair{credential.certificatePEM, std::string("CERTIFICATE")},
                              std::pair{credential.privateKeyPEM, std::string("PRIVATE KEY")}}) {
        std::vector<std::string> lines = pemLines(pem);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "-----BEGIN " + label + "-----");
        EXPECT_EQ(lines.back(), "-----END " + label + "-----");
        for (std::size_t i = 1; i + 2 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64u) << label << " line " << i;
        std::size_t lastBody = lines[lines.size() - 2].size();
        EXPECT_TRUE(lastBody > 0 && lastBody <= 64) << label;
    }
}

TEST_F(SelfSignedCertificateFiles, fingerprintIsTheSha256OfTheDerInsideThePem) {
    std::vector<std::string> lines = pemLines(credential.certificatePEM);
    std::string base64;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) base64 += lines[i];
    std::string der = base64Decoded(base64);
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(credential.fingerprint, QuorlCrypto::sha256Hex(der));
    EXPECT_EQ(credential.fingerprint.size(), 64u);

    // The same fingerprint as OpenSSL computes it ("sha256 Fingerprint=AB:CD:...").
    CommandResult openssl = run("openssl x509 -noout -fingerprint -sha256 -in " + quoted(certificatePath));
    ASSERT_EQ(openssl.exitCode, 0) << openssl.output;
    std::string digits;
    for (char c : openssl.output.substr(openssl.output.find('=') + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::tolower(c));
    }
    EXPECT_EQ(digits, credential.fingerprint);
}

struct ValidityCase {
    const char* name;
    Clock::time_point now;
    int validityDays;
    std::vector<std::string> times;  // not before, not after
};

class SelfSignedCertificateValidity : public testing::TestWithParam<ValidityCase> {};

TEST_P(SelfSignedCertificateValidity, usesUtcTimeFrom1950To2049AndGeneralizedTimeOtherwise) {
    TempDir folder;
    writeFile(folder / "cert.pem",
              generated({}, {"localhost"}, GetParam().validityDays, GetParam().now).certificatePEM);
    EXPECT_EQ(encodedTimes(folder / "cert.pem"), GetParam().times);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfSignedCertificateValidity,
    testing::Values(
        ValidityCase{"tenYearsFrom2026",
                     at(kMarch2026),
                     3650,
                     {"3 prim: UTCTIME :260301110000Z", "3 prim: UTCTIME :360227120000Z"}},
        ValidityCase{"endingIn2050",
                     at(kMarch2026),
                     9000,
                     {"3 prim: UTCTIME :260301110000Z", "3 prim: GENERALIZEDTIME :20501021120000Z"}},
        ValidityCase{"startingJustBefore2050",
                     at(2524609800),
                     1,  // 2050-01-01T00:30:00Z
                     {"3 prim: UTCTIME :491231233000Z", "3 prim: GENERALIZEDTIME :20500102003000Z"}},
        ValidityCase{"startingJustBefore1950",
                     at(-631150200),
                     1,  // 1950-01-01T00:30:00Z
                     {"3 prim: GENERALIZEDTIME :19491231233000Z", "3 prim: UTCTIME :500102003000Z"}},
        ValidityCase{"roundsUpFromHalfASecond",
                     at(kMarch2026, std::chrono::milliseconds(600)),
                     1,
                     {"3 prim: UTCTIME :260301110001Z", "3 prim: UTCTIME :260302120001Z"}},
        ValidityCase{"roundsDownBelowHalfASecond",
                     at(kMarch2026, std::chrono::milliseconds(400)),
                     1,
                     {"3 prim: UTCTIME :260301110000Z", "3 prim: UTCTIME :260302120000Z"}},
        ValidityCase{"lastDayOfTheYear9999",
                     at(kMarch2026),
                     2912383,
                     {"3 prim: UTCTIME :260301110000Z", "3 prim: GENERALIZEDTIME :99991231120000Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string commonName;
    std::vector<std::string> dnsNames;
    int validityDays;
    const char* reason;  // part of the error message
};

class SelfSignedCertificateFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SelfSignedCertificateFailure, endsTheCallWithTheErrorAndNoCredential) {
    const FailureCase& c = GetParam();
    auto credential = SelfSignedCertificate::generate(c.commonName, {"192.168.1.20"}, c.dnsNames,
                                                      c.validityDays, at(kMarch2026));
    ASSERT_FALSE(credential.ok());
    EXPECT_NE(credential.error().message.find(c.reason), std::string::npos) << credential.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfSignedCertificateFailure,
    testing::Values(
        // GeneralizedTime has four year digits; 10000-01-01 cannot be written.
        FailureCase{"notAfterPastTheYear9999", "hub", {"localhost"}, 2912384, "not-after time is outside"},
        FailureCase{"commonNameNotUtf8", "hub\xff", {"localhost"}, 3650, "invalid utf8string"},
        FailureCase{"dnsNameNotAscii",
                    "hub",
                    {"b\xc3\xbc"
                     "cher.example"},
                    3650,
                    "not ASCII"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelfSignedCertificate, serialsArePositiveAndAtMostTwentyBytes) {
    std::set<std::string> serials;
    for (int i = 0; i < 16; ++i) {
        X509Ptr certificate = certificateFromPem(generated({}, {"localhost"}).certificatePEM);
        ASSERT_TRUE(certificate);
        const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate.get());
        ASSERT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // V_ASN1_NEG_INTEGER when negative
        int length = ASN1_STRING_length(serial);
        ASSERT_GE(length, 1);
        EXPECT_LE(length, 20);
        const unsigned char* magnitude = ASN1_STRING_get0_data(serial);
        EXPECT_NE(magnitude[0], 0) << "leading zero bytes are dropped";

        // The DER content has a 00 in front exactly when the top bit is set, so the INTEGER stays positive.
        unsigned char* der = nullptr;
        int derLength = i2d_ASN1_INTEGER(serial, &der);
        ASSERT_GT(derLength, 2);
        std::string content(reinterpret_cast<const char*>(der) + 2, static_cast<std::size_t>(derLength - 2));
        OPENSSL_free(der);
        EXPECT_EQ(content.size(), static_cast<std::size_t>(length + ((magnitude[0] & 0x80) ? 1 : 0)));
        EXPECT_EQ(static_cast<unsigned char>(content[0]) & 0x80, 0);
        serials.insert(content);
    }
    EXPECT_EQ(serials.size(), 16u);
}

TEST(SelfSignedCertificate, eachCallMakesANewKeySerialAndFingerprint) {
    QuorlTLSCredential first = generated({"192.168.1.20"}, {"localhost"});
    QuorlTLSCredential second = generated({"192.168.1.20"}, {"localhost"});
    EXPECT_NE(first.privateKeyPEM, second.privateKeyPEM);
    EXPECT_NE(serialHex(first), serialHex(second));
    EXPECT_NE(first.fingerprint, second.fingerprint);
}

TEST(SelfSignedCertificate, keepsOnlyAddressTextsThatGiveExactlyFourBytes) {
    QuorlTLSCredential credential = generated(
        {
            "192.168.1.20",     // c0a80114
            "fe80::1",          // IPv6: skipped
            "10.0.0.300",       // 300 is not a byte, leaving three
            "1.2.3",            // three
            "1.2.3.4.5",        // five
            "+10.1.2.3",        // a leading sign is accepted
            "10..0.0.1.",       // empty pieces are dropped
            "010.000.0.7",      // leading zeros
            "10.0.0.-1",        // -1 is not a byte
            "10.x.0.0.2",       // a piece that is not a number is skipped
            " 10.0.0.1",        // " 10" is not a number
            "",                 // nothing
            "255.255.255.255",  // ffffffff
        },
        {"localhost", "hub.example"});
    std::vector<std::string> expected = {"IP c0a80114", "IP 0a010203", "IP 0a000001",   "IP 0a000007",
                                         "IP 0a000002", "IP ffffffff", "DNS localhost", "DNS hub.example"};
    EXPECT_EQ(alternativeNames(credential), expected);
}

TEST(SelfSignedCertificate, writesTheAlternativeNamesExtensionEvenWhenEmpty) {
    TempDir folder;
    writeFile(folder / "cert.pem", generated({"fe80::1", "1.2.3"}, {}).certificatePEM);
    std::vector<std::string> elements = asn1Elements(folder / "cert.pem");
    auto names =
        std::find(elements.begin(), elements.end(), "5 prim: OBJECT :X509v3 Subject Alternative Name");
    ASSERT_NE(names, elements.end());
    ASSERT_NE(names + 1, elements.end());
    EXPECT_EQ(*(names + 1), "5 prim: OCTET STRING [HEX DUMP]:3000");
}

TEST(SelfSignedCertificate, writesALongNonAsciiCommonNameWholeAsUtf8String) {
    std::string commonName = "Zo\xc3\xab's workstation " + std::string(80, 'x');
    auto credential = SelfSignedCertificate::generate(commonName, {}, {"localhost"}, 30, at(kMarch2026));
    ASSERT_TRUE(credential.ok()) << credential.error().message;
    X509Ptr certificate = certificateFromPem(credential->certificatePEM);
    ASSERT_TRUE(certificate);
    for (const X509_NAME* name :
         {X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())}) {
        ASSERT_EQ(X509_NAME_entry_count(name), 1);
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, 0);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        EXPECT_EQ(ASN1_STRING_type(value), V_ASN1_UTF8STRING);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              static_cast<std::size_t>(ASN1_STRING_length(value))),
                  commonName);
    }
}

}  // namespace
