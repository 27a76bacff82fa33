// Pieces shared by the hub's route tables: the two credential guards, the size checks and the answers
// to the store's refusals.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Http/Router.h"
#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlServer/HubStore.h"
#include "QuorlServer/PairingService.h"

namespace quorl::server::HubRoutes {

// 401 unless the bearer token is the write token (compared in constant time).
http::Guard writeTokenGuard(std::shared_ptr<PairingService> pairing);
// 401 unless the bearer token is a known session token.
http::Guard sessionGuard(std::shared_ptr<PairingService> pairing);

http::Route guarded(http::Guard guard, http::Handler handler);
http::Route guardedWithBody(http::Guard guard, http::Handler handler);
// The same for a handler that saves widgets.json or pairings.json (with fsync): it runs on the HTTP
// layer's worker pool, not on an io thread.
http::Route guardedSaving(http::Guard guard, http::Handler handler);
http::Route guardedSavingWithBody(http::Guard guard, http::Handler handler);

// An empty answer for why a change was not made: 404 for an unknown widget or version, 409 for the
// widget limit, 503 when its file could not be written (the change was not kept either).
http::Response refused(HubStore::Refusal refusal);
// 401 for a pairing token or session that is not valid, 503 when "pairings.json" could not be written.
http::Response refused(PairingService::Refusal refusal);
// 200 when the change was made and stored, else refused().
http::Response emptyAnswer(const HubStore::Outcome<>& outcome);

// Whether a "png" icon's value decodes to more than `maxBytes` bytes. Other kinds, and values that are
// not base64 (the store keeps no bytes for them), are not measured.
bool iconTooLarge(const std::optional<kit::WidgetIcon>& icon, std::size_t maxBytes);

}  // namespace quorl::server::HubRoutes
