#include "Platform/Http/TlsContext.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>
#include <string_view>

#include "Platform/Http/Error.h"

namespace quorl::http {

namespace {

// Picks "http/1.1" when the client offers it; anything else (only "h2", say) proceeds without ALPN, so
// the client falls back to HTTP/1.1 instead of failing the handshake.
int selectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void*) {
    constexpr std::string_view kHttp11 = "http/1.1";
    unsigned int i = 0;
    while (i < inLength) {
        const unsigned int length = in[i];
        if (i + 1 + length > inLength) break;
        std::string_view offered(reinterpret_cast<const char*>(in + i + 1), length);
        if (offered == kHttp11) {
            *out = in + i + 1;
            *outLength = static_cast<unsigned char>(length);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + length;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::error_code makeServerTlsContext(const TlsConfig& config, std::shared_ptr<asio::ssl::context>& context) {
    auto made = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    std::error_code ec;
    made->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use,
                      ec);
    SSL_CTX* native = made->native_handle();
    if (ec || SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return Error::tlsSetupFailed;
    SSL_CTX_set_options(native,
                        SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_alpn_select_cb(native, selectAlpn, nullptr);

    made->use_certificate_chain(asio::buffer(config.certificateChainPem), ec);
    if (ec) {
        ERR_clear_error();
        return Error::invalidCertificate;
    }
    // Read the key on its own first, so a key that is fine but belongs to another certificate is told
    // apart from one that cannot be read.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(config.privateKeyPem.data(), static_cast<int>(config.privateKeyPem.size())),
        BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key) {
        ERR_clear_error();
        return Error::invalidPrivateKey;
    }
    if (SSL_CTX_use_PrivateKey(native, key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
        ERR_clear_error();
        return Error::keyMismatch;
    }
    context = std::move(made);
    return {};
}

}  // namespace quorl::http
