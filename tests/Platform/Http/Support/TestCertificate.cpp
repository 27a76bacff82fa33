/*
 * Makes the shared identity once, writing its certificate PEM into a temporary folder that, like
 * the certificate, lives until the program ends.
 */
#include "tests/Platform/Http/Support/TestCertificate.h"

#include <fstream>

#include "tests/support/TempDir.h"

namespace quorl::http::test {

const TestCertificate& TestCertificate::shared() {
    static const quorl::test::TempDir folder;
    static const TestCertificate certificate = [] {
        TestCertificate made{quorl::test::TestIdentity::generate(), folder / "certificate.pem"};
        std::ofstream(made.certificateFile) << made.identity.certificatePEM;
        return made;
    }();
    return certificate;
}

}  // namespace quorl::http::test
