#include "Quorl/Controller/FallbackSecretStore.h"

#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {
constexpr std::string_view kLog = "controller";
}  // namespace

using kit::QuorlKeychain::LookupResult;

LookupResult FallbackSecretStore::lookup(std::string_view account) {
    LookupResult answer = service_->lookup(account);
    usingFiles_ = answer.isUnavailable();
    if (usingFiles_) {
        sayWhereKept();
        return files_->lookup(account);
    }
    if (answer.isNotFound()) return moveIntoService(account);
    return answer;
}

bool FallbackSecretStore::store(std::string_view account, std::string_view bytes) {
    return usingFiles_ ? files_->store(account, bytes) : service_->store(account, bytes);
}

// The service answered and holds nothing: a value kept while it could not be reached moves into it. If
// it will not take the value, the file stays and serves this run, so the value is never lost.
LookupResult FallbackSecretStore::moveIntoService(std::string_view account) {
    LookupResult kept = files_->lookup(account);
    if (!kept.isFound()) return kept.isError() ? kept : LookupResult::notFound();
    const std::string name = files_->path(account).filename().string();
    if (!service_->store(account, kept.bytes)) {
        server::Log::warning(kLog, "cannot move " + name + " into the Secret Service; the file stays");
        return kept;
    }
    if (!files_->remove(account)) {
        server::Log::warning(kLog, name + " moved into the Secret Service but cannot be deleted");
    } else {
        server::Log::info(kLog, name + " moved into the Secret Service; the file is deleted");
    }
    return kept;
}

void FallbackSecretStore::sayWhereKept() {
    if (saidWhere_) return;
    saidWhere_ = true;
    server::Log::warning(kLog,
                         "no Secret Service can be reached; the TLS identity and the write token are "
                         "kept in 0600 files in " +
                             files_->folder().string());
}

}  // namespace quorl::app
