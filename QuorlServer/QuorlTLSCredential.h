// The hub's TLS identity: its self-signed certificate, the certificate's private key and the
// certificate's fingerprint, which phones pin. A plain value; its JSON form is what the secrets store
// keeps, so the identity (and every phone's pin) survives restarts.
#pragma once

#include <string>

#include "QuorlKit/Json/Codec.h"

namespace quorl::server {

struct QuorlTLSCredential {
    std::string certificatePEM;  // "CERTIFICATE" PEM, 64-character lines, no line feed after the end line
    std::string privateKeyPEM;   // PKCS #8 PEM of the certificate's P-256 key
    std::string fingerprint;     // QuorlCrypto::certFingerprint of the certificate's DER

    friend bool operator==(const QuorlTLSCredential&, const QuorlTLSCredential&) = default;
};

}  // namespace quorl::server

namespace quorl::kit {

template <>
struct JsonCodec<server::QuorlTLSCredential> {
    static server::QuorlTLSCredential read(const JsonIn& in);
    static OrderedJson write(const server::QuorlTLSCredential& value);
};

}  // namespace quorl::kit
