/*
 * Builds a fresh TLS identity in memory with OpenSSL. generate makes an EC key, fills in and
 * self-signs an X.509 certificate, and then writes the certificate and key as PEM and the
 * certificate as DER. check turns each failed step into std::runtime_error, and the owning handles
 * release what was already made.
 */
#include "tests/support/TestIdentity.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "tests/support/OpenSslHandles.h"

namespace quorl::test {
namespace {

using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test identity: ") + what + " failed");
}

// Copies out the whole contents of a memory BIO, using the length BIO_get_mem_data reports, since
// the data is not NUL-terminated.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject because it signs itself, and there is no config
    // database, so the values must be literal.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

}  // namespace

TestIdentity TestIdentity::generate(const std::string& commonName) {
    PrivateKeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");

    X509Ptr certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Validity runs from 86,400 s before now to 31,536,000 s after now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                     0) == 1,
          "subject");
    // Issuer equal to subject makes it self-issued.
    X509_set_issuer_name(certificate.get(), name);
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    addExtension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    // Signing comes after every field and extension, because the signature covers them.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing");

    TestIdentity identity;
    BioPtr certificateBio(BIO_new(BIO_s_mem()));
    check(certificateBio && PEM_write_bio_X509(certificateBio.get(), certificate.get()) == 1,
          "certificate PEM");
    identity.certificatePEM = bioText(certificateBio.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    check(keyBio &&
              PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    identity.privateKeyPEM = bioText(keyBio.get());
    // An empty DER result is taken as a failure.
    identity.certificateDER = derOf(certificate.get());
    check(!identity.certificateDER.empty(), "DER");
    return identity;
}

}  // namespace quorl::test
