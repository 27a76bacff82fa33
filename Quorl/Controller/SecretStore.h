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
// blocks for one D-Bus round trip, or until the person answers an unlock prompt. A locked keyring that
// lists nothing is asked to unlock until a person refuses once: the identity and the token share that
// prompt, and after it reads of a keyring still locked fail without asking again in this run.
class KeychainSecretStore final : public SecretStore {
  public:
    explicit KeychainSecretStore(std::string service = std::string(kit::QuorlKeychain::defaultService))
        : service_(std::move(service)) {}

    kit::QuorlKeychain::LookupResult lookup(std::string_view account) override {
        using kit::QuorlKeychain::Unlock;
        auto read =
            kit::QuorlKeychain::lookup(account, service_, unlockRefused_ ? Unlock::never : Unlock::ask);
        unlockRefused_ = unlockRefused_ || read.isLocked();
        return read;
    }
    bool store(std::string_view account, std::string_view bytes) override {
        return static_cast<bool>(kit::QuorlKeychain::set(bytes, account, service_));
    }

  private:
    std::string service_;
    bool unlockRefused_ = false;
};

}  // namespace quorl::app
