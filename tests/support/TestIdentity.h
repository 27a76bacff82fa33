// A throw-away TLS identity for loopback tests: a fresh P-256 key and a self-signed certificate for
// "localhost" and 127.0.0.1, valid from a day ago for a year. Each call makes a new one.
#pragma once

#include <string>

namespace quorl::test {

struct TestIdentity {
    std::string certificatePEM;
    std::string privateKeyPEM;
    std::string certificateDER;

    // Throws std::runtime_error when OpenSSL fails.
    static TestIdentity generate(const std::string& commonName = "localhost");
};

}  // namespace quorl::test
