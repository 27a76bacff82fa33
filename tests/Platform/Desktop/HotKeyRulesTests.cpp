// The hot keys' rules on X key codes and modifier bits: the hint state, the digit-row slots, and which
// key events make a press.
#include "Platform/Desktop/HotKeyPresses.h"
#include "Platform/Desktop/X11HotKeys.h"

#include <vector>

#include <gtest/gtest.h>

using quorl::desktop::HotKeyPresses;
using quorl::desktop::X11HotKeys;

namespace {

// X core modifier bits.
constexpr unsigned kShift = 1u << 0;
// X core modifiers: Lock is the CapsLock bit, while Mod1 to Mod5 have no fixed meaning, which is
// why the tests pass the Alt and NumLock bits to the code on their own.
constexpr unsigned kLock = 1u << 1;
constexpr unsigned kControl = 1u << 2;
constexpr unsigned kMod1 = 1u << 3;
constexpr unsigned kMod2 = 1u << 4;
constexpr unsigned kMod3 = 1u << 5;
constexpr unsigned kMod4 = 1u << 6;
constexpr unsigned kMod5 = 1u << 7;

}  // namespace

TEST(HotKeyHints, onExactlyWhenControlAndAltAreHeldNumLockAside) {
    struct Case {
        const char* what;
        unsigned modifiers;
        unsigned alt;
        unsigned numLock;
        bool on;
    };
    // The cases expect hints on only when Control and the Alt bit are all that is held once the
    // NumLock bit is set aside; for example Control|Mod1|Mod2 is 0x1C, and with NumLock on Mod2 it
    // leaves 0x0C, Control|Mod1, so on, but with NumLock 0 the Mod2 bit stays and the hints are
    // off.
    const Case cases[] = {
        {"nothing", 0, kMod1, kMod2, false},
        {"Control", kControl, kMod1, kMod2, false},
        {"Alt", kMod1, kMod1, kMod2, false},
        {"Control+Alt", kControl | kMod1, kMod1, kMod2, true},
        {"Control+Alt, NumLock on", kControl | kMod1 | kMod2, kMod1, kMod2, true},
        {"Control+Alt+Shift", kControl | kMod1 | kShift, kMod1, kMod2, false},
        {"Control+Alt, CapsLock on", kControl | kMod1 | kLock, kMod1, kMod2, false},
        {"Control+Alt+Super", kControl | kMod1 | kMod4, kMod1, kMod2, false},
        {"Control+Alt+AltGr", kControl | kMod1 | kMod5, kMod1, kMod2, false},
        {"Control+Alt+Mod3", kControl | kMod1 | kMod3, kMod1, kMod2, false},
        {"Control+Shift", kControl | kShift, kMod1, kMod2, false},
        // Mod2 is an ordinary modifier when NumLock is elsewhere or absent.
        {"Control+Alt+Mod2, no NumLock", kControl | kMod1 | kMod2, kMod1, 0, false},
        // Alt on another bit in an unusual mapping.
        {"Control+Alt on Mod3", kControl | kMod3, kMod3, kMod2, true},
        {"Control+Mod1, Alt on Mod3", kControl | kMod1, kMod3, kMod2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11HotKeys::hintsShown(c.modifiers, c.alt, c.numLock), c.on) << c.what;
    }
}

TEST(HotKeySlots, digitRowKeycodesByPosition) {
    struct Case {
        unsigned keycode;
        int slot;
    };
    // Key codes 10 to 18 give slots 1 to 9 and 19, the key 0, gives launcherSlot; every other
    // code, its neighbours and the ends of the range included, gives 0, which means no slot.
    const Case cases[] = {
        {9, 0},  // Escape
        {10, 1}, {11, 2},  {12, 3}, {13, 4}, {14, 5},
        {15, 6}, {16, 7},  {17, 8}, {18, 9}, {19, HotKeyPresses::launcherSlot},  // the key 0
        {20, 0},                                                                 // minus
        {0, 0},  {255, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(HotKeyPresses::slotForKeycode(c.keycode), c.slot) << c.keycode;
}

TEST(HotKeyPresses, aPressIsTheExactCombinationOnceUntilReleased) {
    // Events: +keycode is a press with the given modifiers, -keycode a release.
    struct Event {
        int key;
        unsigned modifiers;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<int> slots;
    };
    const unsigned ctrlAlt = kControl | kMod1;
    // A slot is reported on the first press of the exact combination and not again until that key
    // is released, so auto-repeat yields one slot, and a press refused for its modifiers does not
    // leave the key counted as held.
    const Case cases[] = {
        {"a press and its release", {{+10, ctrlAlt}, {-10, 0}}, {1}},
        {"auto-repeat: presses without releases",
         {{+16, ctrlAlt}, {+16, ctrlAlt}, {+16, ctrlAlt}, {-16, 0}},
         {7}},
        {"pressed again after the release", {{+16, ctrlAlt}, {-16, 0}, {+16, ctrlAlt}, {-16, 0}}, {7, 7}},
        {"another digit while one is held", {{+10, ctrlAlt}, {+11, ctrlAlt}, {-11, 0}, {-10, 0}}, {1, 2}},
        {"CapsLock and NumLock on", {{+19, ctrlAlt | kLock | kMod2}}, {HotKeyPresses::launcherSlot}},
        {"Shift added", {{+10, ctrlAlt | kShift}}, {}},
        {"Super added", {{+10, ctrlAlt | kMod4}}, {}},
        {"Alt missing", {{+10, kControl}}, {}},
        {"a key that is not a digit", {{+24, ctrlAlt}}, {}},
        {"a refused press does not block the next", {{+12, ctrlAlt | kShift}, {+12, ctrlAlt}}, {3}},
    };
    for (const Case& c : cases) {
        // A new HotKeyPresses for each case, told Alt is Mod1 and NumLock is Mod2, so keys held in
        // one case cannot affect the next.
        HotKeyPresses presses(kMod1, kMod2);
        std::vector<int> slots;
        for (const Event& event : c.events) {
            // A negative key is a release; press returns 0 for no slot, which the condition reads
            // as false, so only real slots are collected.
            if (event.key < 0) {
                presses.release(static_cast<unsigned>(-event.key));
            } else if (const int slot = presses.press(static_cast<unsigned>(event.key), event.modifiers)) {
                slots.push_back(slot);
            }
        }
        EXPECT_EQ(slots, c.slots) << c.what;
    }
}

TEST(HotKeys, withoutADisplayEverythingIsAbsent) {
    // An empty name, a display number and a malformed name must all leave the hot keys
    // unavailable; registerKeys, which lists the slots it could not take, is then empty and the
    // hints stay off.
    for (const QByteArray& display : {QByteArray(), QByteArray(":4097"), QByteArray("not a display")}) {
        X11HotKeys keys(display);
        EXPECT_FALSE(keys.isAvailable()) << display.constData();
        EXPECT_TRUE(keys.registerKeys().isEmpty());
        EXPECT_FALSE(keys.hintsOn());
    }
}
