// The controller's secrets store: the Secret Service where one can be reached, else files of the data
// folder. The files serve only while no Secret Service can be asked at all (no session bus, nothing on
// it for org.freedesktop.secrets); a service that answers but fails (locked, refused) keeps its error,
// so the caller's run-only rule holds and the files are left alone. When a reachable service holds no
// item but a file does, the value moves into the service and the file goes. The first read that falls
// back says once, in the log, where the secrets are kept. Main thread only.
#pragma once

#include <memory>

#include "Quorl/Controller/FileSecretStore.h"
#include "Quorl/Controller/SecretStore.h"

namespace quorl::app {

class FallbackSecretStore final : public SecretStore {
  public:
    FallbackSecretStore(std::unique_ptr<SecretStore> service, std::unique_ptr<FileSecretStore> files)
        : service_(std::move(service)), files_(std::move(files)) {}

    kit::QuorlKeychain::LookupResult lookup(std::string_view account) override;
    // Into the store the last lookup used.
    bool store(std::string_view account, std::string_view bytes) override;

  private:
    kit::QuorlKeychain::LookupResult moveIntoService(std::string_view account);
    void sayWhereKept();

    std::unique_ptr<SecretStore> service_;
    std::unique_ptr<FileSecretStore> files_;
    bool usingFiles_ = false;
    bool saidWhere_ = false;
};

}  // namespace quorl::app
