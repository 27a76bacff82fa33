// Where the controller keeps its secrets (the TLS identity and the write token). The real store is the
// desktop's Secret Service; a read tells "found", "no such item" and "could not ask" apart, because only
// a definite "no such item" may lead to creating and storing a new secret.
#pragma once

#include <string>
#include <string_view>

#include "QuorlKit/Config/QuorlKeychain.h"

namespace quorl::app {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    virtual kit::QuorlKeychain::LookupResult lookup(std::string_view account) = 0;
    // Replaces the item's whole data; false when it could not be stored (the old item then stays).
    virtual bool store(std::string_view account, std::string_view bytes) = 0;
};

// The Secret Service, under the application's service name unless told another (tests). Each call
// blocks for one D-Bus round trip.
class KeychainSecretStore final : public SecretStore {
  public:
    explicit KeychainSecretStore(std::string service = std::string(kit::QuorlKeychain::defaultService))
        : service_(std::move(service)) {}

    kit::QuorlKeychain::LookupResult lookup(std::string_view account) override {
        return kit::QuorlKeychain::lookup(account, service_);
    }
    bool store(std::string_view account, std::string_view bytes) override {
        return static_cast<bool>(kit::QuorlKeychain::set(bytes, account, service_));
    }

  private:
    std::string service_;
};

}  // namespace quorl::app
