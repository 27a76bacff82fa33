#include "Platform/Desktop/X11HotKeys.h"

#include <xcb/xcb.h>
// xkb.h names a structure member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <vector>

#include <QSocketNotifier>

namespace quorl::desktop {

namespace {

// The digit row by position: X key codes are evdev codes plus 8, and KEY_1..KEY_0 are 2..11.
constexpr xcb_keycode_t kFirstDigitKeycode = 10;
constexpr xcb_keycode_t kLastDigitKeycode = 19;

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kMetaL = 0xffe7;
constexpr xcb_keysym_t kMetaR = 0xffe8;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;

constexpr std::uint16_t kModifierStateParts =
    XCB_XKB_STATE_PART_MODIFIER_STATE | XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
    XCB_XKB_STATE_PART_MODIFIER_LOCK;

// Replies and events are malloc'ed by xcb.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter>;

}  // namespace

void X11HotKeys::Disconnect::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

X11HotKeys::X11HotKeys(const QByteArray& displayName, QObject* parent) : QObject(parent) {
    if (displayName.isEmpty()) return;
    int screenNumber = 0;
    // xcb_connect always returns a connection object, failed or not, that must be disconnected.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(
        xcb_connect(displayName.constData(), &screenNumber));
    if (xcb_connection_has_error(connection.get())) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return;
    root_ = screens.data->root;
    connection_ = std::move(connection);

    findModifierMasks();
    presses_ = HotKeyPresses(altMask_, numLockMask_);
    watchModifierState();
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_.get()), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11HotKeys::readEvents);
    xcb_flush(connection_.get());
    readEvents();
}

X11HotKeys::~X11HotKeys() = default;

bool X11HotKeys::hintsShown(unsigned modifiers, unsigned altMask, unsigned numLockMask) {
    return (modifiers & ~numLockMask) == (XCB_MOD_MASK_CONTROL | altMask);
}

// Which modifier bits Alt and NumLock sit on in the server's current mapping (usually Mod1 and Mod2).
void X11HotKeys::findModifierMasks() {
    xcb_connection_t* c = connection_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_keycode_t minKeycode = setup->min_keycode;
    const int keycodeCount = setup->max_keycode - setup->min_keycode + 1;
    XcbPointer<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    XcbPointer<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKeycode, static_cast<std::uint8_t>(keycodeCount)), nullptr));
    altMask_ = XCB_MOD_MASK_1;
    numLockMask_ = 0;
    if (!modifiers || !keyboard) return;

    const int perModifier = modifiers->keycodes_per_modifier;
    const int perKeycode = keyboard->keysyms_per_keycode;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int symbolCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    bool altFound = false;
    // Only Mod1..Mod5 (bits 3 to 7) can carry Alt or NumLock.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t code = codes[modifier * perModifier + k];
            if (code < minKeycode) continue;
            for (int s = 0; s < perKeycode; ++s) {
                const int index = (code - minKeycode) * perKeycode + s;
                if (index >= symbolCount) break;
                const xcb_keysym_t symbol = symbols[index];
                if (symbol == kNumLock) numLockMask_ |= 1u << modifier;
                if (!altFound &&
                    (symbol == kAltL || symbol == kAltR || symbol == kMetaL || symbol == kMetaR)) {
                    altMask_ = 1u << modifier;
                    altFound = true;
                }
            }
        }
    }
}

// Asks XKB for modifier state events and for auto-repeat without fake releases, so a held key reads as
// one press followed by repeats of it.
void X11HotKeys::watchModifierState() {
    xcb_connection_t* c = connection_.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!extension || !extension->present) return;
    XcbPointer<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported) return;
    xkbEvent_ = extension->first_event;

    xcb_xkb_select_events_details_t details{};
    details.affectState = kModifierStateParts;
    details.stateDetails = kModifierStateParts;
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0,
                              &details);
    XcbPointer<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

QList<int> X11HotKeys::registerKeys() {
    QList<int> taken;
    if (!connection_) return taken;
    xcb_connection_t* c = connection_.get();
    const unsigned base = XCB_MOD_MASK_CONTROL | altMask_;
    std::vector<unsigned> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_ != 0) variants.insert(variants.end(), {numLockMask_, numLockMask_ | XCB_MOD_MASK_LOCK});

    // Send every grab first and collect the answers after, so registering costs one round trip. A grab
    // this client already holds is simply renewed; another client's grab answers BadAccess.
    std::vector<std::pair<int, xcb_void_cookie_t>> grabs;
    for (xcb_keycode_t keycode = kFirstDigitKeycode; keycode <= kLastDigitKeycode; ++keycode) {
        for (unsigned variant : variants) {
            grabs.emplace_back(HotKeyPresses::slotForKeycode(keycode),
                               xcb_grab_key_checked(c, 1, root_, static_cast<std::uint16_t>(base | variant),
                                                    keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    for (const auto& [slot, cookie] : grabs) {
        XcbPointer<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (error && !taken.contains(slot)) taken.append(slot);
    }
    // Waiting for the answers may have queued events without waking the notifier.
    readEvents();
    return taken;
}

void X11HotKeys::readEvents() {
    if (!connection_) return;
    xcb_connection_t* c = connection_.get();
    while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            if (const int slot = presses_.press(key->detail, key->state)) Q_EMIT slotPressed(slot);
        } else if (type == XCB_KEY_RELEASE) {
            presses_.release(reinterpret_cast<const xcb_key_release_event_t*>(event.get())->detail);
        } else if (xkbEvent_ != 0 && type == xkbEvent_) {
            const auto* xkb = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event.get());
            if (xkb->xkbType == XCB_XKB_STATE_NOTIFY)
                setHintsOn(hintsShown(xkb->mods, altMask_, numLockMask_));
        }
        // Anything else, errors of unchecked requests included, is of no interest.
    }
    if (xcb_connection_has_error(c)) {
        // The server went away: from now on there are no hot keys. The notifier whose signal brought us
        // here stays, disabled, until this object goes.
        notifier_->setEnabled(false);
        connection_.reset();
        setHintsOn(false);
    }
}

void X11HotKeys::setHintsOn(bool on) {
    if (on == hintsOn_) return;
    hintsOn_ = on;
    Q_EMIT hintsChanged(on);
}

}  // namespace quorl::desktop
