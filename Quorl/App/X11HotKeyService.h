// The controller's hot keys on X11: Control+Alt+1..9 and 0 grabbed on the X server, and the hint state
// from the keyboard's modifier events. Made only where an X server is reachable and the application runs
// on it; elsewhere the controller gets the null hot keys. GUI thread only.
#pragma once

#include <memory>

#include "Platform/Desktop/X11HotKeys.h"
#include "Quorl/Controller/HotKeys.h"

namespace quorl::app {

class X11HotKeyService final : public HotKeys {
    Q_OBJECT
  public:
    // `keys` must be available (an open X connection).
    explicit X11HotKeyService(std::unique_ptr<desktop::X11HotKeys> keys, QObject* parent = nullptr);

    void registerKeys() override;
    void installHintMonitors() override;

  private:
    std::unique_ptr<desktop::X11HotKeys> keys_;
    bool hintsInstalled_ = false;
};

}  // namespace quorl::app
