// Whether a TLS identity read back from storage can serve the LAN listener: the certificate and the key
// load, the key is the certificate's, and the fingerprint (what phones pin) is the certificate's. A
// stored identity that fails any of these would fail every bind, so the application replaces it.
// Stateless and reentrant.
#pragma once

#include <optional>
#include <string>

#include "QuorlServer/QuorlTLSCredential.h"

namespace quorl::server::CredentialCheck {

// Nothing when the identity can serve; else which check failed: "the certificate does not load", "the
// private key does not load", "the private key is not the certificate's" or "the fingerprint is not the
// certificate's".
std::optional<std::string> problem(const QuorlTLSCredential& credential);

}  // namespace quorl::server::CredentialCheck
