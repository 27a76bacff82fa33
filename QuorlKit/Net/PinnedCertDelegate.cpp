/*
 * Applies the pin and plugs it into OpenSSL. installInto() makes verifyPinnedLeaf the context's
 * whole certificate check. That callback serializes the peer's leaf certificate to DER and accepts
 * the handshake only when decide() answers useCredential.
 */
#include "QuorlKit/Net/PinnedCertDelegate.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "QuorlKit/Crypto/QuorlCrypto.h"

namespace quorl::kit {
namespace {

std::optional<std::string> derOf(X509* certificate) {
    if (!certificate) return std::nullopt;
    // A null output pointer makes i2d_X509 return only the encoded length. The second call writes
    // the bytes and checks that it produced the same count.
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return std::nullopt;
    std::string der(static_cast<std::size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(certificate, &out) != length) return std::nullopt;
    return der;
}

// Replaces OpenSSL's chain verification for a pinned connection. Returning 0 aborts the handshake
// because the context verifies peers (SSL_VERIFY_PEER).
int verifyPinnedLeaf(X509_STORE_CTX* store, void* arg) {
    const auto* delegate = static_cast<const PinnedCertDelegate*>(arg);
    std::optional<std::string> der = derOf(X509_STORE_CTX_get0_cert(store));
    if (delegate->decide(der) == PinnedCertDelegate::Decision::useCredential) return 1;
    // The failure is recorded on the store so OpenSSL reports an application verification error.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

}  // namespace

PinnedCertDelegate::Decision PinnedCertDelegate::decide(std::optional<std::string_view> leafDER) const {
    if (!expectedFingerprint_) return Decision::performDefaultHandling;
    // Absent or empty DER bytes cannot match any fingerprint, so the challenge is cancelled.
    if (!leafDER || leafDER->empty()) return Decision::cancelChallenge;
    bool matches = QuorlCrypto::verifyPinned(QuorlCrypto::certFingerprint(*leafDER), *expectedFingerprint_);
    return matches ? Decision::useCredential : Decision::cancelChallenge;
}

void PinnedCertDelegate::installInto(SSL_CTX* context) const {
    if (!isPinning()) return;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The callback argument is a plain void*. The object is only read through decide(), which is
    // const.
    SSL_CTX_set_cert_verify_callback(context, verifyPinnedLeaf, const_cast<PinnedCertDelegate*>(this));
}

}  // namespace quorl::kit
