// Turns key events of the grabbed digit-row keys into hot-key slots: only Control+Alt and the key count,
// CapsLock and NumLock aside, and a held key is one press however long auto-repeat runs (repeats arrive
// as presses without releases). Plain state, no X.
#pragma once

#include <bitset>

namespace quorl::desktop {

class HotKeyPresses {
  public:
    // The slot of Control+Alt+0; Control+Alt+1..9 are slots 1..9.
    static constexpr int launcherSlot = 10;

    HotKeyPresses() = default;
    // The X modifier bits that Alt and NumLock sit on.
    HotKeyPresses(unsigned altMask, unsigned numLockMask) : altMask_(altMask), numLockMask_(numLockMask) {}

    // The slot a key press opens, or 0 when it opens none.
    int press(unsigned keycode, unsigned modifiers);
    void release(unsigned keycode);

    // The slot of a digit-row key code (10 to 19 for the keys 1 to 0, by position); 0 for any other.
    static int slotForKeycode(unsigned keycode);

  private:
    unsigned altMask_ = 1u << 3;  // Mod1
    unsigned numLockMask_ = 0;
    std::bitset<256> held_;
};

}  // namespace quorl::desktop
