// The controller bound to the desktop services against real ones: a private session bus with a stand-in
// desktop portal and Notifications service, a private X server, and a real hub on loopback with a phone
// paired from the QR code that hears what the desktop changed.
#include "Quorl/App/DesktopServices.h"

#include <QApplication>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include "Quorl/App/DesktopAppearance.h"
#include "Quorl/App/DesktopNotifications.h"
#include "Quorl/App/X11HotKeyService.h"
#include "Quorl/Controller/HubController.h"
#include "Quorl/Windows/Theme.h"
#include "tests/Platform/Desktop/Integration/PrivateBus.h"
#include "tests/Platform/Desktop/Integration/StandInPortal.h"
#include "tests/Platform/Desktop/Integration/XServer.h"
#include "tests/Quorl/App/Phone.h"
#include "tests/Quorl/App/Waiting.h"
#include "tests/Quorl/Controller/Fakes.h"
#include "tests/support/TempDir.h"

namespace quorl::app::test {
namespace {

using desktop::testing::PrivateBus;
using desktop::testing::StandInPortal;
using desktop::testing::XServer;
using kit::ControlMessage;

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

bool applicationLooksDark() {
    return QApplication::palette().color(QPalette::Window) == Theme::background.resolve(true);
}

bool applicationLooksLight() {
    return QApplication::palette().color(QPalette::Window) == Theme::background.resolve(false);
}

// The controller with the desktop services bound to `context`, on loopback with ephemeral ports. The
// secrets, settings, host facts and documents are the tests' own, and nothing is announced on the
// network.
class BoundHub {
  public:
    explicit BoundHub(DesktopContext context) {
        context.homeFolder = dir_.path();
        context.dataFolder = dir_.path();
        context.executable = dir_ / "quorl";
        ControllerServices services = desktopServices(context, std::make_unique<FakeWindow>());
        window = static_cast<FakeWindow*>(services.window.get());
        services.advertiser = std::make_unique<FakeAdvertiser>();
        services.settings =
            std::make_unique<AppSettings>(QString::fromStdString((dir_ / "settings.ini").string()));
        services.secrets = std::make_unique<FakeSecretStore>();
        auto host = std::make_unique<FakeHostFacts>();
        host->addresses = {"127.0.0.1"};
        services.host = std::move(host);
        services.resources = std::make_unique<FakeResources>();
        appearance = services.appearance.get();
        hotKeys = services.hotKeys.get();
        notifications = services.notifications.get();

        HubConfig config;
        config.port = 0;
        config.adminPort = 0;
        config.deviceAddress = "127.0.0.1";
        config.dataDirectory = dir_.path();
        config.homeDirectory = dir_.path().string();
        hub = std::make_unique<HubController>(config, std::move(services));
    }

    // Starts the hub as the window's appearance does, and pairs a phone once the QR code is there.
    Phone& startAndPair() {
        hub->start();
        EXPECT_TRUE(waitUntil([&] { return hub->boundPort() != 0 && !hub->qrCode().isNull(); }));
        phone = std::make_unique<Phone>(*hub);
        EXPECT_TRUE(phone->paired());
        // The hub replays its state to a new channel before it subscribes the channel to broadcasts; a
        // change made in between would miss the phone. Counted as connected, it is subscribed.
        EXPECT_TRUE(waitUntil([&] {
            hub->refresh();
            return hub->connectedCount() == 1;
        }));
        return *phone;
    }

    FakeWindow* window = nullptr;
    AppearanceService* appearance = nullptr;
    HotKeys* hotKeys = nullptr;
    NotificationService* notifications = nullptr;
    std::unique_ptr<HubController> hub;
    std::unique_ptr<Phone> phone;

  private:
    quorl::test::TempDir dir_;
};

DesktopContext contextOn(const QDBusConnection& bus, const QString& platform = QStringLiteral("offscreen"),
                         const QByteArray& display = {}) {
    DesktopContext context;
    context.platformName = platform;
    context.sessionBus = bus;
    context.display = display;
    context.adminPort = 8444;
    return context;
}

TEST(DesktopServices, theDesktopsDarkPreferenceReachesThePaletteAndThePhones) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    StandInPortal portal(QVariant(1u));
    ASSERT_TRUE(portal.serveOn(bus->connect(QStringLiteral("portal"))));
    BoundHub bound(contextOn(bus->connect(QStringLiteral("app"))));
    Phone& phone = bound.startAndPair();

    // Following the desktop (the stored style is "auto"): dark, once the portal has answered.
    ASSERT_TRUE(phone.waitFor(ControlMessage::appearance(true)));
    EXPECT_TRUE(applicationLooksDark());

    std::size_t mark = phone.mark();
    portal.changeSetting(kAppearanceGroup, kColorScheme, QVariant(0u));
    ASSERT_TRUE(phone.waitFor(ControlMessage::appearance(false), mark));
    EXPECT_TRUE(applicationLooksLight());

    // A chosen style holds against the desktop's preference.
    mark = phone.mark();
    bound.hub->setAppearanceStyle(AppearanceStyle::dark);
    EXPECT_TRUE(applicationLooksDark());
    ASSERT_TRUE(phone.waitFor(ControlMessage::appearance(true), mark));
    mark = phone.mark();
    portal.changeSetting(kAppearanceGroup, kColorScheme, QVariant(1u));
    portal.changeSetting(kAppearanceGroup, kColorScheme, QVariant(0u));
    ASSERT_TRUE(
        waitUntil([&] { return !bound.appearance->desktopPrefersDark() && phone.mark() >= mark + 2; }));
    EXPECT_FALSE(phone.received(ControlMessage::appearance(false), mark));
    EXPECT_TRUE(applicationLooksDark());
}

TEST(DesktopServices, theNotificationsServiceIsTheCapabilityThePhonesHear) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    QDBusConnection service = bus->connect(QStringLiteral("notifications"));
    ASSERT_TRUE(service.registerService(kNotifications));
    BoundHub bound(contextOn(bus->connect(QStringLiteral("app"))));
    ASSERT_NE(dynamic_cast<DesktopNotifications*>(bound.notifications), nullptr);
    Phone& phone = bound.startAndPair();
    ASSERT_TRUE(phone.waitFor(ControlMessage::capability("notifications", "granted")));

    // Gone: a phone that asks hears so, and the window stays where it is (this is not "denied").
    ASSERT_TRUE(service.unregisterService(kNotifications));
    const std::size_t mark = phone.mark();
    auto asked = phone.client().requestCapability("notifications");
    ASSERT_TRUE(asked) << asked.error().description();
    ASSERT_TRUE(phone.waitFor(ControlMessage::capability("notifications", "notDetermined"), mark));
    EXPECT_EQ(bound.window->raised, 0);
}

TEST(DesktopServices, hotKeysOnX11ReachThePhones) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    auto x = XServer::start();
    ASSERT_TRUE(x);
    BoundHub bound(contextOn(bus->connect(QStringLiteral("app")), QStringLiteral("xcb"), x->display()));
    ASSERT_NE(dynamic_cast<X11HotKeyService*>(bound.hotKeys), nullptr);
    Phone& phone = bound.startAndPair();
    ASSERT_TRUE(phone.waitFor(ControlMessage::capability("notifications", "notDetermined")));

    // start() runs on every appearance and grabs the keys again.
    bound.hub->start();
    std::size_t mark = phone.mark();
    ASSERT_TRUE(x->xdotool({"key", "ctrl+alt+0"}));
    ASSERT_TRUE(phone.waitFor(ControlMessage::showLauncher(), mark));

    mark = phone.mark();
    ASSERT_TRUE(x->xdotool({"keydown", "ctrl", "keydown", "alt"}));
    ASSERT_TRUE(phone.waitFor(ControlMessage::hotkeyHints(true), mark));
    mark = phone.mark();
    ASSERT_TRUE(x->xdotool({"keyup", "alt", "keyup", "ctrl"}));
    ASSERT_TRUE(phone.waitFor(ControlMessage::hotkeyHints(false), mark));
}

struct Choice {
    const char* platform;
    bool bus;
    enum { none, unreachable, live } display;
    bool x11HotKeys;
};

TEST(DesktopServices, eachServiceIsChosenByWhatTheDesktopHas) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    auto x = XServer::start();
    ASSERT_TRUE(x);
    const Choice choices[] = {
        {"offscreen", true, Choice::live, false}, {"wayland", true, Choice::live, false},
        {"xcb", false, Choice::none, false},      {"xcb", true, Choice::unreachable, false},
        {"xcb", true, Choice::live, true},
    };
    int n = 0;
    for (const Choice& c : choices) {
        const QByteArray display = c.display == Choice::live          ? x->display()
                                   : c.display == Choice::unreachable ? QByteArray(":4093")
                                                                      : QByteArray();
        const QDBusConnection connection =
            c.bus ? bus->connect(QStringLiteral("app-%1").arg(++n)) : QDBusConnection(QStringLiteral("none"));
        ControllerServices services = desktopServices(
            contextOn(connection, QString::fromLatin1(c.platform), display), std::make_unique<FakeWindow>());
        SCOPED_TRACE(std::string(c.platform) + (c.bus ? " with a bus" : " without a bus"));
        EXPECT_EQ(dynamic_cast<X11HotKeyService*>(services.hotKeys.get()) != nullptr, c.x11HotKeys);
        EXPECT_EQ(dynamic_cast<DesktopNotifications*>(services.notifications.get()) != nullptr, c.bus);
        EXPECT_NE(dynamic_cast<DesktopAppearance*>(services.appearance.get()), nullptr);
        EXPECT_FALSE(services.appearance->desktopPrefersDark());
    }
}

}  // namespace
}  // namespace quorl::app::test
