/*
 * Converts the TLS credential to and from a JSON object with the three string fields
 * certificatePEM, privateKeyPEM and fingerprint, written in that order.
 */
#include "QuorlServer/QuorlTLSCredential.h"

namespace quorl::kit {

server::QuorlTLSCredential JsonCodec<server::QuorlTLSCredential>::read(const JsonIn& in) {
    // The braces fill the struct's members in declaration order: certificate, key, then
    // fingerprint.
    return {in.required<std::string>("certificatePEM"), in.required<std::string>("privateKeyPEM"),
            in.required<std::string>("fingerprint")};
}

OrderedJson JsonCodec<server::QuorlTLSCredential>::write(const server::QuorlTLSCredential& value) {
    return JsonObjectOut()
        .put("certificatePEM", value.certificatePEM)
        .put("privateKeyPEM", value.privateKeyPEM)
        .put("fingerprint", value.fingerprint)
        .take();
}

}  // namespace quorl::kit
