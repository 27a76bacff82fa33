// The desktop's global hot keys Control+Alt+1 to 9 and 0, and whether exactly Control and Alt are held
// (the phones then show hot-key hints). Signals are emitted on the main thread. Registering again must
// not bind a combination twice: one press gives one slotPressed. The null one never fires.
#pragma once

#include <QObject>

namespace quorl::app {

class HotKeys : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Grabs the ten combinations; a combination that cannot be grabbed simply never fires.
    virtual void registerKeys() = 0;
    // Starts reporting modifierHintsChanged.
    virtual void installHintMonitors() = 0;

  Q_SIGNALS:
    // 1 to 9 for the digits 1 to 9, 10 for the digit 0.
    void slotPressed(int slot);
    // True while exactly Control and Alt are held (no Shift, Super or Caps Lock).
    void modifierHintsChanged(bool on);
};

class NullHotKeys final : public HotKeys {
    Q_OBJECT
  public:
    using HotKeys::HotKeys;
    void registerKeys() override {}
    void installHintMonitors() override {}
};

}  // namespace quorl::app
