// Errors of this layer's own making, as std::error_code with stable values. I/O failures (a port in
// use, an address not available) come through unchanged as system errors.
#pragma once

#include <string>
#include <system_error>

namespace quorl::http {

enum class Error {
    invalidAddress = 1,  // the listener's address is not an IP address
    invalidCertificate,  // the certificate chain PEM holds no usable certificate
    invalidPrivateKey,   // the private key PEM cannot be read
    keyMismatch,         // the key does not belong to the chain's first certificate
    tlsSetupFailed,      // OpenSSL refused another setting
};

const std::error_category& errorCategory();
std::error_code make_error_code(Error error);

}  // namespace quorl::http

template <>
struct std::is_error_code_enum<quorl::http::Error> : std::true_type {};
