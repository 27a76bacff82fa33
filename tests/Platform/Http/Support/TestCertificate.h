// A throwaway self-signed certificate for "localhost" and 127.0.0.1 (P-256), made with OpenSSL for one
// test run, with its PEM files written to a temporary folder for curl --cacert and openssl s_client.
#pragma once

#include <filesystem>
#include <string>

#include "Platform/Http/ListenerConfig.h"
#include "tests/support/TempDir.h"

namespace quorl::http::test {

struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
    std::filesystem::path certificateFile;

    static const TestCertificate& shared();  // made once per test program
    TlsConfig tlsConfig() const { return {certificatePem, privateKeyPem}; }
};

}  // namespace quorl::http::test
