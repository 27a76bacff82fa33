// X11HotKeys against a real X server (Xvfb) with key presses from xdotool.
#include "Platform/Desktop/X11HotKeys.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/Integration/XServer.h"
#include "tests/Platform/Desktop/Waiting.h"

using quorl::desktop::HotKeyPresses;
using quorl::desktop::X11HotKeys;
using namespace quorl::desktop::testing;

namespace {

class X11HotKeysTest : public ::testing::Test {
  protected:
    // Each test gets its own Xvfb server.
    void SetUp() override { ASSERT_TRUE(x_ = XServer::start()); }

    // The slots pressed so far, once `count` of them have arrived.
    QList<int> waitForSlots(X11HotKeys& keys, QSignalSpy& pressed, qsizetype count) {
        // All slots so far are returned, not only the first `count`, so an extra press that
        // arrived in time shows up as a mismatch.
        EXPECT_TRUE(waitUntil(&keys, &X11HotKeys::slotPressed, [&] { return pressed.count() >= count; }))
            << "got " << pressed.count() << " of " << count << " presses";
        QList<int> slots;
        for (const auto& arguments : pressed) slots.append(arguments.first().toInt());
        return slots;
    }

    std::unique_ptr<XServer> x_;
};

// Another X client holding Control+Alt+3 with and without the lock keys (Xvfb's NumLock is Mod2).
class OtherClientGrab {
  public:
    explicit OtherClientGrab(const QByteArray& display)
        : connection_(xcb_connect(display.constData(), nullptr)) {
        // The root window of the server's first screen.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        for (unsigned locks :
             {0u, 0u + XCB_MOD_MASK_LOCK, 0u + XCB_MOD_MASK_2, 0u + XCB_MOD_MASK_LOCK + XCB_MOD_MASK_2}) {
            // Grabs key code 12, which is slot 3, with Control+Mod1 under each of the four lock
            // states; held_ stays true only if all four requests succeed, and the error
            // xcb_request_check returns must be freed with free.
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_grab_key_checked(
                                 connection_, 1, root,
                                 static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks),
                                 12, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            held_ = held_ && !error;
            std::free(error);
        }
    }
    // Closing the connection releases the grabs.
    ~OtherClientGrab() { xcb_disconnect(connection_); }
    bool held() const { return held_; }

  private:
    xcb_connection_t* connection_;
    bool held_ = true;
};

}  // namespace

TEST_F(X11HotKeysTest, eachPressArrivesOnceAfterThreeRegistrations) {
    X11HotKeys keys(x_->display());
    ASSERT_TRUE(keys.isAvailable());
    // Registering three times must report nothing refused, and the presses below must still arrive
    // once each.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(keys.registerKeys().isEmpty());
    QSignalSpy pressed(&keys, &X11HotKeys::slotPressed);
    ASSERT_TRUE(x_->xdotool({"key", "ctrl+alt+1", "ctrl+alt+2", "ctrl+alt+3", "ctrl+alt+4", "ctrl+alt+5",
                             "ctrl+alt+6", "ctrl+alt+7", "ctrl+alt+8", "ctrl+alt+9", "ctrl+alt+0"}));
    // The ten presses give slots 1 to 9 and launcherSlot for the key 0, in order.
    EXPECT_EQ(waitForSlots(keys, pressed, 10),
              QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, HotKeyPresses::launcherSlot}));
}

TEST_F(X11HotKeysTest, onlyTheExactCombinationCountsWithLocksOnOrOff) {
    X11HotKeys keys(x_->display());
    ASSERT_TRUE(keys.isAvailable());
    EXPECT_TRUE(keys.registerKeys().isEmpty());
    QSignalSpy pressed(&keys, &X11HotKeys::slotPressed);
    // Not ours: no Alt, an extra Shift, a plain digit.
    ASSERT_TRUE(x_->xdotool({"key", "ctrl+1", "ctrl+alt+shift+2", "alt+3", "4"}));
    // Num_Lock toggles NumLock on before the press of 5.
    ASSERT_TRUE(x_->xdotool({"key", "Num_Lock", "ctrl+alt+5"}));
    ASSERT_TRUE(x_->xdotool({"key", "Caps_Lock", "ctrl+alt+6"}));  // NumLock and CapsLock on
    // Num_Lock turns NumLock off, so 7 is pressed with only CapsLock on; Caps_Lock then turns it
    // off, so 8 is pressed with no locks.
    ASSERT_TRUE(x_->xdotool({"key", "Num_Lock", "ctrl+alt+7", "Caps_Lock", "ctrl+alt+8"}));
    // Had any refused combination from the first call been reported, it would stand before 5 in
    // this list.
    EXPECT_EQ(waitForSlots(keys, pressed, 4), QList<int>({5, 6, 7, 8}));
}

TEST_F(X11HotKeysTest, aCombinationAnotherClientHoldsIsSkipped) {
    OtherClientGrab other(x_->display());
    ASSERT_TRUE(other.held());
    X11HotKeys keys(x_->display());
    ASSERT_TRUE(keys.isAvailable());
    // Slot 3 is reported as not taken, and registering again reports the same slot.
    EXPECT_EQ(keys.registerKeys(), QList<int>({3}));
    EXPECT_EQ(keys.registerKeys(), QList<int>({3}));  // and again, without harm
    QSignalSpy pressed(&keys, &X11HotKeys::slotPressed);
    ASSERT_TRUE(x_->xdotool({"key", "ctrl+alt+3", "ctrl+alt+4"}));
    // The press of 3 goes to the other client, so only 4 arrives.
    EXPECT_EQ(waitForSlots(keys, pressed, 1), QList<int>({4}));
}

TEST_F(X11HotKeysTest, hintsFollowTheModifiersAndChangeOnlyOnAChange) {
    X11HotKeys keys(x_->display());
    ASSERT_TRUE(keys.isAvailable());
    QSignalSpy hints(&keys, &X11HotKeys::hintsChanged);
    // Each step must produce exactly one hintsChanged with the expected value, showing the signal
    // comes only on a change.
    auto step = [&](const QStringList& arguments, bool expected) {
        const qsizetype before = hints.count();
        ASSERT_TRUE(x_->xdotool(arguments));
        ASSERT_TRUE(waitUntil(&keys, &X11HotKeys::hintsChanged, [&] { return hints.count() > before; }))
            << arguments.join(u' ').toStdString();
        EXPECT_EQ(hints.count(), before + 1) << arguments.join(u' ').toStdString();
        EXPECT_EQ(hints.last().first().toBool(), expected) << arguments.join(u' ').toStdString();
        EXPECT_EQ(keys.hintsOn(), expected);
    };
    // Control alone changes nothing: the first change is Alt's, and it is "on".
    step({"keydown", "ctrl", "keydown", "alt"}, true);
    step({"keydown", "shift"}, false);
    step({"keyup", "shift"}, true);
    step({"keydown", "super"}, false);
    step({"keyup", "super"}, true);
    // Caps_Lock sets the Lock bit, which turns the hints off until it is unlocked.
    step({"key", "Caps_Lock"}, false);  // locked
    step({"key", "Caps_Lock"}, true);   // unlocked
    // NumLock is ignored: locking it changes nothing, so the next change is the release of Alt.
    step({"key", "Num_Lock", "keyup", "alt"}, false);
    step({"keydown", "alt"}, true);  // with NumLock still on
    step({"keyup", "ctrl"}, false);
}

TEST_F(X11HotKeysTest, theServerGoingAwayEndsTheHotKeysQuietly) {
    X11HotKeys keys(x_->display());
    ASSERT_TRUE(keys.isAvailable());
    EXPECT_TRUE(keys.registerKeys().isEmpty());
    QSignalSpy hints(&keys, &X11HotKeys::hintsChanged);
    ASSERT_TRUE(x_->xdotool({"keydown", "ctrl", "keydown", "alt"}));
    ASSERT_TRUE(waitUntil(&keys, &X11HotKeys::hintsChanged, [&] { return keys.hintsOn(); }));

    // Ends the X server while Control+Alt is still held and the hints are on.
    x_->stop();
    // The lost connection turns the hints off and the hot keys become absent; nothing else happens.
    ASSERT_TRUE(waitUntil(&keys, &X11HotKeys::hintsChanged, [&] { return !keys.hintsOn(); }));
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_TRUE(keys.registerKeys().isEmpty());
}
