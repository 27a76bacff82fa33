#include "Platform/Desktop/HotKeyPresses.h"

namespace quorl::desktop {

namespace {

// The digit row by position: X key codes are evdev codes plus 8, and KEY_1..KEY_0 are 2..11.
constexpr unsigned kFirstDigitKeycode = 10;
constexpr unsigned kLastDigitKeycode = 19;

constexpr unsigned kLockMask = 1u << 1;
constexpr unsigned kControlMask = 1u << 2;

}  // namespace

int HotKeyPresses::slotForKeycode(unsigned keycode) {
    if (keycode < kFirstDigitKeycode || keycode > kLastDigitKeycode) return 0;
    return static_cast<int>(keycode - kFirstDigitKeycode) + 1;
}

int HotKeyPresses::press(unsigned keycode, unsigned modifiers) {
    const int slot = slotForKeycode(keycode);
    // While a grabbed key is down the server sends this client every key, so check the combination.
    if (slot == 0 || (modifiers & ~(kLockMask | numLockMask_)) != (kControlMask | altMask_)) return 0;
    if (held_.test(keycode)) return 0;
    held_.set(keycode);
    return slot;
}

void HotKeyPresses::release(unsigned keycode) {
    if (keycode < held_.size()) held_.reset(keycode);
}

}  // namespace quorl::desktop
