// The test program's TLS identity for the HTTP server: one TestIdentity (P-256, self-signed for
// "localhost" and 127.0.0.1), with its certificate written to a temporary folder for curl --cacert and
// openssl s_client -CAfile.
#pragma once

#include <filesystem>

#include "Platform/Http/ListenerConfig.h"
#include "tests/support/TestIdentity.h"

namespace quorl::http::test {

struct TestCertificate {
    quorl::test::TestIdentity identity;
    std::filesystem::path certificateFile;

    static const TestCertificate& shared();  // made once per test program
    TlsConfig tlsConfig() const { return {identity.certificatePEM, identity.privateKeyPEM}; }
};

}  // namespace quorl::http::test
