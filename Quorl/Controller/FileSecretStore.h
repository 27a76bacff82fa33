// Secrets as files of the data folder ("ACCOUNT.secret", mode 0600, replaced atomically and synced), for
// machines where no Secret Service can be reached, the way daemons keep host keys. A read takes only a
// regular file of at most kMaxBytes and never follows a link or waits on a FIFO; anything else at the
// path is set aside as "ACCOUNT.secret.corrupt-UNIXTIME" and counts as no such item. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "Quorl/Controller/SecretStore.h"

namespace quorl::app {

class FileSecretStore final : public SecretStore {
  public:
    // A TLS identity's JSON is about 1 KiB; the cap leaves room and keeps a huge file from being read.
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    explicit FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    kit::QuorlKeychain::LookupResult lookup(std::string_view account) override;
    bool store(std::string_view account, std::string_view bytes) override;
    // Deletes the account's file; true when none is left.
    bool remove(std::string_view account);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path path(std::string_view account) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace quorl::app
