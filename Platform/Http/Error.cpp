/*
 * Gives this layer's Error values a named std::error_category, so they convert to std::error_code
 * and carry readable messages.
 */
#include "Platform/Http/Error.h"

namespace quorl::http {

namespace {

class Category : public std::error_category {
  public:
    const char* name() const noexcept override { return "quorl.http"; }
    std::string message(int value) const override {
        switch (static_cast<Error>(value)) {
            case Error::invalidAddress:
                return "the listen address is not an IP address";
            case Error::invalidCertificate:
                return "the certificate chain PEM cannot be used";
            case Error::invalidPrivateKey:
                return "the private key PEM cannot be used";
            case Error::keyMismatch:
                return "the private key does not match the certificate";
            case Error::tlsSetupFailed:
                return "the TLS settings were refused";
        }
        // Reached for an int that matches no enumerator, such as a code built by hand from another
        // value.
        return "unknown quorl.http error";
    }
};

}  // namespace

const std::error_category& errorCategory() {
    // A function-local static is built once, even when several threads call this first, so every
    // code shares one category object and codes compare equal by its identity.
    static const Category category;
    return category;
}

std::error_code make_error_code(Error error) {
    return {static_cast<int>(error), errorCategory()};
}

}  // namespace quorl::http
