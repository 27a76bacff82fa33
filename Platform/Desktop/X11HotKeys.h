// Global hot keys Control+Alt+1..9 and Control+Alt+0 on X11, and the hint state "exactly Control and Alt
// are held" from XKB state events. Uses its own X connection, opened only when the display name (DISPLAY
// by default) names a reachable server; otherwise everything is absent and nothing fails. An X error
// never ends the process: a combination another client holds is skipped. Lives on the thread that made
// it; events arrive through its event loop.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>

#include "Platform/Desktop/HotKeyPresses.h"

struct xcb_connection_t;
class QSocketNotifier;

namespace quorl::desktop {

class X11HotKeys : public QObject {
    Q_OBJECT

  public:
    explicit X11HotKeys(const QByteArray& displayName = qgetenv("DISPLAY"), QObject* parent = nullptr);
    ~X11HotKeys() override;

    bool isAvailable() const { return connection_ != nullptr; }

    // Grabs the ten combinations by key position (the digit row, whatever the layout), each also with
    // CapsLock and NumLock on. Running it again changes nothing but retries combinations that were
    // taken, and a press is still delivered once. Returns the slots some other client holds.
    QList<int> registerKeys();

    bool hintsOn() const { return hintsOn_; }

    // The hint rule on X modifier bits: Control and Alt and nothing else, NumLock aside.
    static bool hintsShown(unsigned modifiers, unsigned altMask, unsigned numLockMask);

  Q_SIGNALS:
    // One press of a combination, however long it is held; slots as HotKeyPresses numbers them.
    void slotPressed(int slot);
    // On a change of the hint state only.
    void hintsChanged(bool on);

  private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };

    void findModifierMasks();
    void watchModifierState();
    void readEvents();
    void setHintsOn(bool on);

    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    // Declared after the connection: it goes first, while its descriptor is still open.
    std::unique_ptr<QSocketNotifier> notifier_;
    std::uint32_t root_ = 0;
    std::uint8_t xkbEvent_ = 0;  // the event code of XKB events; 0 without the extension
    unsigned altMask_ = 0;
    unsigned numLockMask_ = 0;
    HotKeyPresses presses_;
    bool hintsOn_ = false;
};

}  // namespace quorl::desktop
