// The controller's side of the desktop services: the appearance pushed to the phones, hot keys and
// their hints, the notification capability, and the phone's pulses.
#include <QPointer>

#include "Quorl/Controller/HubController.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

void HubController::setAppearanceStyle(AppearanceStyle style) {
    if (closing_) return;
    services_.settings->setAppearance(style);
    if (style != appearanceStyle_) {
        appearanceStyle_ = style;
        Q_EMIT appearanceStyleChanged(style);
    }
    applyAppearance();
}

void HubController::applyAppearance() {
    services_.appearance->apply(appearanceStyle_);
    pushAppearance();
}

void HubController::pushAppearance() {
    bool dark =
        appearanceStyle_ == AppearanceStyle::dark ||
        (appearanceStyle_ == AppearanceStyle::automatic && services_.appearance->desktopPrefersDark());
    if (server_) server_->setAppearance(dark);
}

// Slot 10 is the digit 0: the launcher, never a tenth widget.
void HubController::handleHotKey(int slot) {
    if (slot == 10) {
        if (server_) server_->broadcastShowLauncher();
        return;
    }
    if (slot < 1 || static_cast<std::size_t>(slot) > widgets_.size()) return;
    openWidget(widgets_[static_cast<std::size_t>(slot - 1)].id);
}

void HubController::handleModifierHints(bool on) {
    if (on == hotkeyHintsOn_) return;
    hotkeyHintsOn_ = on;
    if (server_) server_->broadcastHotkeyHints(on);
}

void HubController::checkNotificationSettings() {
    QPointer<HubController> self(this);
    services_.notifications->readStatus([self](NotificationStatus status) {
        if (self && self->server_)
            self->server_->setCapability(std::string(kNotificationsCapability),
                                         std::string(statusWord(status)));
    });
}

// A phone can ask as often as it likes; the window comes forward at most once a minute, so a phone
// cannot keep taking the desktop's focus.
void HubController::reportNotificationStatus(NotificationStatus status, bool openSettingsIfDenied) {
    if (server_)
        server_->setCapability(std::string(kNotificationsCapability), std::string(statusWord(status)));
    if (!openSettingsIfDenied || status != NotificationStatus::denied) return;
    auto now = services_.scheduler->steadyNow();
    if (lastSettingsWindow_ && now - *lastSettingsWindow_ < kSettingsWindowInterval) return;
    lastSettingsWindow_ = now;
    services_.window->bringToFront();
    services_.notifications->openSettings();
}

// The answer to the request in flight is the current status, which is what every phone that asked
// meanwhile wants to hear; asking the desktop once per request would let a phone flood its bus.
void HubController::handleCapabilityRequest(const std::string& name) {
    if (name != kNotificationsCapability || phoneRequestPending_) return;
    phoneRequestPending_ = true;
    requestNotificationAuthorization(true);
}

void HubController::requestNotificationAuthorization(bool openSettingsIfDenied) {
    QPointer<HubController> self(this);
    services_.notifications->requestAuthorization([self, openSettingsIfDenied](NotificationAnswer answer) {
        if (!self) return;
        if (openSettingsIfDenied) self->phoneRequestPending_ = false;
        if (!answer.error.empty()) {
            server::Log::error("notify", "notification authorization request failed: " + answer.error);
        }
        self->reportNotificationStatus(answer.status, openSettingsIfDenied);
    });
}

// The body is not looked at: every pulse is one beat of the bird.
void HubController::handlePulse(const kit::JSONValue&) {
    handlePulses(1);
}

void HubController::handlePulses(std::uint64_t count) {
    if (closing_ || count == 0) return;
    // The counter wraps instead of overflowing: only its changes are read.
    birdBeat_ = static_cast<int>(static_cast<unsigned>(birdBeat_) + static_cast<unsigned>(count));
    Q_EMIT birdBeatChanged(birdBeat_);
}

}  // namespace quorl::app
