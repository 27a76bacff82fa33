// OpenSSL objects owned by std::unique_ptr with their own free function, for the hub's sources:
// `std::unique_ptr<T, OpenSslFree<T_free>>`, and the handles more than one source uses.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace quorl::server {

template <auto release>
struct OpenSslFree {
    template <class T>
    void operator()(T* handle) const {
        release(handle);
    }
};

using Bio = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslFree<X509_free>>;

}  // namespace quorl::server
