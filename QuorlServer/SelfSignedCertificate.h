// Makes the hub's TLS identity: a new P-256 key and a self-signed X.509 v3 server certificate for it.
// Stateless and reentrant; each call makes a new key and certificate, nothing is cached or stored.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "QuorlKit/Json/Result.h"
#include "QuorlServer/QuorlTLSCredential.h"

namespace quorl::server {

struct CertificateError {
    std::string message;  // what failed, then OpenSSL's error text
};

namespace SelfSignedCertificate {

// `commonName` (UTF-8) names both subject and issuer. The subject alternative names hold one IP entry
// per text of `ipAddresses` that reads as a dotted IPv4 address (others are skipped silently), then one
// DNS entry per text of `dnsNames` (ASCII). Valid from an hour before `now` for `validityDays` days.
// Fails, without a partial credential, when a time cannot be encoded, a name cannot be written or
// OpenSSL fails.
kit::Result<QuorlTLSCredential, CertificateError> generate(std::string_view commonName,
                                                           const std::vector<std::string>& ipAddresses,
                                                           const std::vector<std::string>& dnsNames,
                                                           int validityDays,
                                                           std::chrono::system_clock::time_point now);

}  // namespace SelfSignedCertificate

}  // namespace quorl::server
