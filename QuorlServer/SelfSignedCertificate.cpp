/*
 * Makes a new P-256 key and a self-signed X.509 v3 server certificate with OpenSSL, returning the
 * certificate PEM, the PKCS #8 key PEM and the fingerprint of the certificate's DER. generate
 * clears OpenSSL's error queue, then build runs fixed steps: key, distinguished name, alternative
 * names, certificate fields, validity, extensions, signature and encodings. Every helper reports a
 * failed step by throwing Failure, whose message joins the step with the drained OpenSSL error
 * queue; generate catches it and returns it as CertificateError. OpenSSL objects live in
 * unique_ptr handles, so a throw at any step frees everything built so far.
 */
#include "QuorlServer/SelfSignedCertificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/DottedNumbers.h"
#include "QuorlServer/OpenSslHandles.h"

namespace quorl::server::SelfSignedCertificate {

namespace {

// encodedTime casts 64-bit seconds to time_t for ASN1_TIME_set, and a 32-bit time_t would wrap for
// any time past 2038.
static_assert(sizeof(std::time_t) >= 8, "certificate times past 2038 need a 64-bit time_t");

constexpr std::int64_t kBackdateSeconds = 3600;  // tolerates a phone clock that runs a little behind
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::size_t kSerialBytes = 20;
constexpr std::int64_t kYear0000 = -62167219200;   // 0000-01-01T00:00:00Z in seconds since 1970
constexpr std::int64_t kYear10000 = 253402300800;  // 10000-01-01T00:00:00Z

// Each handle alias names only the OpenSSL function its deleter calls.
template <auto release>
using Free = OpenSslFree<release>;

using BigNum = std::unique_ptr<BIGNUM, Free<BN_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, Free<ASN1_INTEGER_free>>;
using Time = std::unique_ptr<ASN1_TIME, Free<ASN1_TIME_free>>;
using BitString = std::unique_ptr<ASN1_BIT_STRING, Free<ASN1_BIT_STRING_free>>;
using OctetString = std::unique_ptr<ASN1_OCTET_STRING, Free<ASN1_OCTET_STRING_free>>;
using IA5String = std::unique_ptr<ASN1_IA5STRING, Free<ASN1_IA5STRING_free>>;
using BasicConstraints = std::unique_ptr<BASIC_CONSTRAINTS, Free<BASIC_CONSTRAINTS_free>>;
using KeyPurposes = std::unique_ptr<EXTENDED_KEY_USAGE, Free<EXTENDED_KEY_USAGE_free>>;
using GeneralName = std::unique_ptr<GENERAL_NAME, Free<GENERAL_NAME_free>>;
using GeneralNames = std::unique_ptr<GENERAL_NAMES, Free<GENERAL_NAMES_free>>;
using Name = std::unique_ptr<X509_NAME, Free<X509_NAME_free>>;

// Thrown inside this file only; generate() turns it into its error.
struct Failure {
    // The whole error text: the failed step, a colon, then OpenSSL's errors or a fixed
    // explanation.
    std::string message;
};

// Pops the queued OpenSSL errors oldest first and joins them with "; "; the loop stops when
// ERR_get_error returns 0, which also leaves the queue empty.
std::string drainOpenSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    // An empty queue still yields text, so a failed step never ends in a bare colon.
    return text.empty() ? "no OpenSSL error reported" : text;
}

[[noreturn]] void fail(std::string_view step) {
    throw Failure{std::string(step) + ": " + drainOpenSslErrors()};
}

void check(bool ok, std::string_view step) {
    if (!ok) fail(step);
}

// OpenSSL takes int lengths, so a text longer than INT_MAX is refused before the cast could wrap
// it.
int checkedLength(std::string_view text, std::string_view what) {
    if (text.size() > INT_MAX) throw Failure{std::string(what) + " is too long"};
    return static_cast<int>(text.size());
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// A single relative distinguished name holding the common name as a UTF8String, exactly as given.
// (OpenSSL's string-table path would refuse a common name over 64 characters, which a host name may be.)
Name distinguishedName(std::string_view commonName) {
    int length = checkedLength(commonName, "the common name");
    // With a null output ASN1_mbstring_ncopy only checks that the bytes decode as UTF-8, returning
    // a negative value when they do not.
    check(ASN1_mbstring_ncopy(nullptr, bytesOf(commonName), length, MBSTRING_UTF8, B_ASN1_UTF8STRING, 0, 0) >=
              0,
          "the common name is not valid UTF-8");
    Name name(X509_NAME_new());
    // The null check comes first so a failed X509_NAME_new becomes a Failure; position -1 appends
    // and set 0 starts a new relative distinguished name.
    check(name && X509_NAME_add_entry_by_NID(name.get(), NID_commonName, V_ASN1_UTF8STRING,
                                             bytesOf(commonName), length, -1, 0) == 1,
          "building the distinguished name");
    return name;
}

// Lenient on purpose: pieces that are not bytes are skipped, and the text counts as an address only
// when exactly four bytes remain ("10.0.0.300" leaves three and is skipped).
std::optional<std::array<std::uint8_t, 4>> ipv4Bytes(std::string_view text) {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t count = 0;
    for (std::int64_t number : dottedNumbers(text)) {
        if (number < 0 || number > 255) continue;
        // A fifth in-range number means the text is not an address, so "1.2.3.4.5" gives nothing.
        if (count == bytes.size()) return std::nullopt;
        bytes[count++] = static_cast<std::uint8_t>(number);
    }
    if (count != bytes.size()) return std::nullopt;
    return bytes;
}

// release comes after check, so when the push fails the handle still frees the entry as check
// throws; after a push the stack owns it.
void append(GENERAL_NAMES* names, GeneralName entry) {
    check(sk_GENERAL_NAME_push(names, entry.get()) > 0, "building the subject alternative names");
    entry.release();
}

GeneralName ipEntry(const std::array<std::uint8_t, 4>& bytes) {
    OctetString octets(ASN1_OCTET_STRING_new());
    check(octets && ASN1_OCTET_STRING_set(octets.get(), bytes.data(), bytes.size()) == 1,
          "encoding an IP address");
    GeneralName entry(GENERAL_NAME_new());
    check(entry != nullptr, "encoding an IP address");
    // GENERAL_NAME_set0_value takes ownership of the octets, hence release; the octets are built
    // first, so a failed GENERAL_NAME_new still frees them through their handle.
    GENERAL_NAME_set0_value(entry.get(), GEN_IPADD, octets.release());
    return entry;
}

GeneralName dnsEntry(std::string_view dnsName) {
    // An IA5String holds only ASCII, so a byte above 0x7f fails the whole call, unlike an
    // unreadable IP text, which is only skipped.
    for (char c : dnsName) {
        if (static_cast<unsigned char>(c) > 0x7f)
            throw Failure{"the DNS name \"" + std::string(dnsName) +
                          "\" is not ASCII, so it cannot be an IA5String"};
    }
    IA5String text(ASN1_IA5STRING_new());
    check(text && ASN1_STRING_set(text.get(), dnsName.data(), checkedLength(dnsName, "a DNS name")) == 1,
          "encoding a DNS name");
    GeneralName entry(GENERAL_NAME_new());
    check(entry != nullptr, "encoding a DNS name");
    GENERAL_NAME_set0_value(entry.get(), GEN_DNS, text.release());
    return entry;
}

// The IP entries first, then the DNS names; the list may be empty.
GeneralNames alternativeNames(const std::vector<std::string>& ipAddresses,
                              const std::vector<std::string>& dnsNames) {
    // The stack owns its pushed entries and GENERAL_NAMES_free frees them, so a throw midway leaks
    // nothing.
    GeneralNames names(GENERAL_NAMES_new());
    check(names != nullptr, "building the subject alternative names");
    for (const std::string& text : ipAddresses) {
        if (auto bytes = ipv4Bytes(text)) append(names.get(), ipEntry(*bytes));
    }
    for (const std::string& dnsName : dnsNames) append(names.get(), dnsEntry(dnsName));
    return names;
}

// 20 random bytes as a positive INTEGER: BN_bin2bn drops leading zero bytes and the DER writer puts a
// 00 in front when the top bit is set.
Integer randomSerial() {
    std::array<std::uint8_t, kSerialBytes> bytes{};
    try {
        // A failed random source becomes a Failure, so generate still returns an error rather than
        // letting the exception escape.
        kit::QuorlCrypto::randomBytes(bytes);
    } catch (const kit::QuorlCrypto::RandomSourceError&) {
        fail("drawing the serial number");
    }
    BigNum number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    check(number != nullptr, "encoding the serial number");
    Integer serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
    check(serial != nullptr, "encoding the serial number");
    return serial;
}

// ASN1_TIME_set writes UTCTime for the years 1950 to 2049 and GeneralizedTime otherwise (RFC 5280).
// GeneralizedTime has four year digits, and OpenSSL 3.0 writes a malformed value past the year 9999
// instead of failing, so the range is checked here.
Time encodedTime(std::int64_t secondsSince1970, std::string_view which) {
    // Example: validityDays 3000000 adds 259200000000 seconds, beyond kYear10000 from any present
    // time, so the call fails here.
    if (secondsSince1970 < kYear0000 || secondsSince1970 >= kYear10000) {
        throw Failure{"the " + std::string(which) + " time is outside the years 0000 to 9999"};
    }
    Time time(ASN1_TIME_set(nullptr, static_cast<std::time_t>(secondsSince1970)));
    check(time != nullptr, "encoding the " + std::string(which) + " time");
    return time;
}

void setValidity(X509* certificate, std::chrono::system_clock::time_point now, int validityDays) {
    using namespace std::chrono;
    // Rounds to the nearest second: 500 ms added before flooring turns 12.499 s into 12 and 12.5 s
    // into 13, and floor keeps times before 1970 rounding the same way.
    std::int64_t nowSeconds = floor<seconds>(now.time_since_epoch() + milliseconds(500)).count();
    Time notBefore = encodedTime(nowSeconds - kBackdateSeconds, "not-before");
    // The days are widened to 64 bits before multiplying, so even INT_MAX days (about 185 trillion
    // seconds) cannot overflow before encodedTime refuses them.
    Time notAfter = encodedTime(nowSeconds + std::int64_t{validityDays} * kSecondsPerDay, "not-after");
    // The set1 setters copy the times, so the local handles still free their own.
    check(X509_set1_notBefore(certificate, notBefore.get()) == 1 &&
              X509_set1_notAfter(certificate, notAfter.get()) == 1,
          "setting the validity");
}

void addExtension(X509* certificate, int nid, void* value, bool critical, std::string_view what) {
    // X509_add1_ext_i2d encodes the value into the certificate and leaves it with the caller,
    // which is why each structure is freed by its own handle.
    check(X509_add1_ext_i2d(certificate, nid, value, critical ? 1 : 0, X509V3_ADD_DEFAULT) == 1,
          "adding the " + std::string(what) + " extension");
}

// In this order: basic constraints (critical, not a CA: an empty SEQUENCE), key usage (critical,
// digitalSignature and keyEncipherment), extended key usage (serverAuth), subject alternative names.
void addExtensions(X509* certificate, GENERAL_NAMES* alternatives) {
    // A new BASIC_CONSTRAINTS has cA false, the DER default that is left out, and no path length,
    // which is what makes the SEQUENCE empty.
    BasicConstraints constraints(BASIC_CONSTRAINTS_new());
    check(constraints != nullptr, "building the basic constraints");
    addExtension(certificate, NID_basic_constraints, constraints.get(), true, "basic constraints");

    BitString usage(ASN1_BIT_STRING_new());
    // In the KeyUsage bit string bit 0 is digitalSignature and bit 2 keyEncipherment.
    check(usage && ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) == 1 &&
              ASN1_BIT_STRING_set_bit(usage.get(), 2, 1) == 1,
          "building the key usage");
    addExtension(certificate, NID_key_usage, usage.get(), true, "key usage");

    KeyPurposes purposes(EXTENDED_KEY_USAGE_new());
    check(purposes && sk_ASN1_OBJECT_push(purposes.get(), OBJ_nid2obj(NID_server_auth)) > 0,
          "building the extended key usage");
    addExtension(certificate, NID_ext_key_usage, purposes.get(), false, "extended key usage");

    // The alternative names stay owned by build's handle, as with the other extensions.
    addExtension(certificate, NID_subject_alt_name, alternatives, false, "subject alternative names");
}

std::string derOf(X509* certificate) {
    // Two passes: a null output asks only for the length, then the second call writes into a
    // buffer of that size and must report the same length.
    int length = i2d_X509(certificate, nullptr);
    check(length > 0, "encoding the certificate");
    std::string der(static_cast<std::size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    check(i2d_X509(certificate, &out) == length, "encoding the certificate");
    return der;
}

// The PEM text OpenSSL wrote, without the line feed it puts after the END line.
std::string pemText(BIO* bio) {
    BUF_MEM* memory = nullptr;
    // BIO_get_mem_ptr exposes the BIO's buffer without copying; the string copies it before the
    // caller's handle frees the BIO.
    BIO_get_mem_ptr(bio, &memory);
    check(memory != nullptr, "reading the PEM text");
    std::string text(memory->data, memory->length);
    // Only one trailing line feed is dropped, giving the form QuorlTLSCredential documents.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string certificatePem(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "writing the certificate PEM");
    return pemText(bio.get());
}

// PKCS #8. The BIO is in secure memory, so the key's text is wiped when it goes away.
std::string privateKeyPem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_secmem()));
    // The null cipher and password write the key unencrypted.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the private key PEM");
    return pemText(bio.get());
}

QuorlTLSCredential build(std::string_view commonName, const std::vector<std::string>& ipAddresses,
                         const std::vector<std::string>& dnsNames, int validityDays,
                         std::chrono::system_clock::time_point now) {
    // The key signs its own certificate, so issuer and subject share the one name.
    PrivateKey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "making the P-256 key");
    Name name = distinguishedName(commonName);
    GeneralNames alternatives = alternativeNames(ipAddresses, dnsNames);

    Certificate certificate(X509_new());
    check(certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1,
          "starting the certificate");
    // The serial's handle is a temporary that lives until the end of this statement, and
    // X509_set_serialNumber keeps its own copy.
    check(X509_set_serialNumber(certificate.get(), randomSerial().get()) == 1, "setting the serial number");
    check(X509_set_issuer_name(certificate.get(), name.get()) == 1 &&
              X509_set_subject_name(certificate.get(), name.get()) == 1,
          "setting the names");
    setValidity(certificate.get(), now, validityDays);
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "setting the public key");
    addExtensions(certificate.get(), alternatives.get());
    // Signing comes after every field and extension, since any later change would invalidate the
    // signature; X509_sign returns the signature's size, so success is a positive value.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing the certificate");

    // The fingerprint is taken over the DER, the same bytes a TLS handshake carries, not over the
    // PEM text.
    std::string der = derOf(certificate.get());
    return {certificatePem(certificate.get()), privateKeyPem(key.get()),
            kit::QuorlCrypto::certFingerprint(der)};
}

}  // namespace

kit::Result<QuorlTLSCredential, CertificateError> generate(std::string_view commonName,
                                                           const std::vector<std::string>& ipAddresses,
                                                           const std::vector<std::string>& dnsNames,
                                                           int validityDays,
                                                           std::chrono::system_clock::time_point now) {
    ERR_clear_error();  // a failure reports this call's errors only
    try {
        return build(commonName, ipAddresses, dnsNames, validityDays, now);
    } catch (const Failure& failure) {
        // Failures thrown without draining, such as a too-long text, may leave queued errors;
        // clearing them keeps them out of the caller's next OpenSSL error report.
        ERR_clear_error();
        return CertificateError{failure.message};
    }
}

}  // namespace quorl::server::SelfSignedCertificate
