// Pieces shared by the hub's route tables: the two credential guards and the size checks.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Http/Router.h"
#include "QuorlKit/Models/WidgetIcon.h"
#include "QuorlServer/PairingService.h"

namespace quorl::server::HubRoutes {

// 401 unless the bearer token is the write token (compared in constant time).
http::Guard writeTokenGuard(std::shared_ptr<PairingService> pairing);
// 401 unless the bearer token is a known session token.
http::Guard sessionGuard(std::shared_ptr<PairingService> pairing);

http::Route guarded(http::Guard guard, http::Handler handler);
http::Route guardedWithBody(http::Guard guard, http::Handler handler);

// Whether a "png" icon's value decodes to more than `maxBytes` bytes. Other kinds, and values that are
// not base64 (the store keeps no bytes for them), are not measured.
bool iconTooLarge(const std::optional<kit::WidgetIcon>& icon, std::size_t maxBytes);

}  // namespace quorl::server::HubRoutes
