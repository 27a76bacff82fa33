#include "Quorl/App/X11HotKeyService.h"

#include "QuorlServer/Log.h"

namespace quorl::app {

X11HotKeyService::X11HotKeyService(std::unique_ptr<desktop::X11HotKeys> keys, QObject* parent)
    : HotKeys(parent), keys_(std::move(keys)) {
    connect(keys_.get(), &desktop::X11HotKeys::slotPressed, this, &HotKeys::slotPressed);
}

void X11HotKeyService::registerKeys() {
    for (int slot : keys_->registerKeys()) {
        const int digit = slot % 10;  // slot 10 is the digit 0
        server::Log::info("hotkeys", "Control+Alt+" + std::to_string(digit) + " is held by another program");
    }
}

// Registering happens on every appearance of the window; the hints are forwarded once.
void X11HotKeyService::installHintMonitors() {
    if (hintsInstalled_) return;
    hintsInstalled_ = true;
    connect(keys_.get(), &desktop::X11HotKeys::hintsChanged, this, &HotKeys::modifierHintsChanged);
}

}  // namespace quorl::app
