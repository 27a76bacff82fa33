#include "QuorlServer/CredentialCheck.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string_view>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/OpenSslHandles.h"

namespace quorl::server::CredentialCheck {

namespace {

Bio memory(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The first certificate of the PEM text, as the listener takes it.
Certificate loadCertificate(std::string_view pem) {
    Bio bio = memory(pem);
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

PrivateKey loadKey(std::string_view pem) {
    Bio bio = memory(pem);
    return PrivateKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string fingerprintOf(X509* certificate) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    std::string der(static_cast<std::size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(certificate, &out) != length) return {};
    return kit::QuorlCrypto::certFingerprint(der);
}

std::optional<std::string> check(const QuorlTLSCredential& credential) {
    Certificate certificate = loadCertificate(credential.certificatePEM);
    if (!certificate) return "the certificate does not load";
    PrivateKey key = loadKey(credential.privateKeyPEM);
    if (!key) return "the private key does not load";
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        return "the private key is not the certificate's";
    // Exact: the QR code carries the fingerprint as stored.
    if (fingerprintOf(certificate.get()) != credential.fingerprint)
        return "the fingerprint is not the certificate's";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> problem(const QuorlTLSCredential& credential) {
    auto found = check(credential);
    // OpenSSL queues an error for every failed load; none of them may reach a later, unrelated call.
    ERR_clear_error();
    return found;
}

}  // namespace quorl::server::CredentialCheck
