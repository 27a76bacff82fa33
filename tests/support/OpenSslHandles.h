// OpenSSL handles that free themselves, PEM readers and a DER writer for tests that build or inspect
// certificates. A reader returns null when the text does not parse; derOf returns empty on failure.
#pragma once

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace quorl::test {

template <auto release>
struct OpenSslFree {
    template <class T>
    void operator()(T* handle) const {
        release(handle);
    }
};

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using PrivateKeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using SslContextPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;

inline BioPtr readOnlyBio(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

inline X509Ptr certificateFromPem(const std::string& pem) {
    BioPtr bio = readOnlyBio(pem);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

inline PrivateKeyPtr privateKeyFromPem(const std::string& pem) {
    BioPtr bio = readOnlyBio(pem);
    return PrivateKeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

inline std::string derOf(X509* certificate) {
    unsigned char* out = nullptr;
    int length = i2d_X509(certificate, &out);
    if (length <= 0) return {};
    std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    return der;
}

}  // namespace quorl::test
