// PortalAppearance against a stand-in desktop portal on a private session bus.
#include "Platform/Desktop/PortalAppearance.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/Integration/PrivateBus.h"
#include "tests/Platform/Desktop/Integration/StandInPortal.h"
#include "tests/Platform/Desktop/Waiting.h"

using quorl::desktop::PortalAppearance;
using namespace quorl::desktop::testing;

namespace {

// The group and key under which the portal holds the colour scheme.
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Each test gets a new private bus; the ASSERT in SetUp ends the test when the daemon does not
// start.
class PortalAppearanceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bus_ = PrivateBus::start()); }

    std::unique_ptr<PrivateBus> bus_;
};

}  // namespace

TEST_F(PortalAppearanceTest, readsTheColorSchemeAtStart) {
    struct Case {
        const char* what;
        QVariant colorScheme;
        bool hasReadOne;
        bool dark;
    };
    const Case cases[] = {
        {"prefer dark", QVariant(1u), true, true},
        {"no preference", QVariant(0u), true, false},
        {"prefer light", QVariant(2u), true, false},
        {"prefer dark, a portal with Read only", QVariant(1u), false, true},
        {"prefer light, a portal with Read only", QVariant(2u), false, false},
        {"the key is not there", QVariant(), true, false},
        {"a text where a number belongs", QVariant(QStringLiteral("1")), true, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Named connections stay registered in Qt until disconnected, so reusing a name would hand
        // back the previous round's connection with its old objects; the round number keeps each
        // round's names new.
        const QString suffix = QString::number(++round);
        StandInPortal portal(c.colorScheme, c.hasReadOne);
        ASSERT_TRUE(portal.serveOn(bus_->connect(QStringLiteral("portal") + suffix)));
        PortalAppearance appearance(bus_->connect(QStringLiteral("app") + suffix));
        QSignalSpy refreshed(&appearance, &PortalAppearance::refreshed);
        QSignalSpy changed(&appearance, &PortalAppearance::prefersDarkChanged);
        appearance.start();
        ASSERT_TRUE(refreshed.wait(kGuardMs));
        EXPECT_EQ(refreshed.first().first().toBool(), c.dark);
        EXPECT_EQ(appearance.prefersDark(), c.dark);
        // The appearance starts light, so prefersDarkChanged comes only when the answer is dark:
        // one signal for "prefer dark", none for the rest.
        EXPECT_EQ(changed.count(), c.dark ? 1 : 0);
        // A Read-only portal refuses ReadOne before counting it, so 1 here means one Read or
        // ReadOne answered or refused as NotFound, and no retry after NotFound.
        EXPECT_EQ(portal.reads(), 1);  // one answered question, whichever method it took
        // Frees the portal service name, so the next round's portal can take it.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal") + suffix);
    }
}

TEST_F(PortalAppearanceTest, followsTheChangeSignalForTheColorSchemeOnly) {
    StandInPortal portal(QVariant(0u));
    ASSERT_TRUE(portal.serveOn(bus_->connect(QStringLiteral("portal"))));
    PortalAppearance appearance(bus_->connect(QStringLiteral("app")));
    QSignalSpy refreshed(&appearance, &PortalAppearance::refreshed);
    QSignalSpy changed(&appearance, &PortalAppearance::prefersDarkChanged);
    appearance.start();
    ASSERT_TRUE(refreshed.wait(kGuardMs));

    // The scheme turning to 1 must flip the appearance to dark.
    portal.changeSetting(kAppearance, kColorScheme, QVariant(1u));
    ASSERT_TRUE(
        waitUntil(&appearance, &PortalAppearance::prefersDarkChanged, [&] { return changed.count() == 1; }));
    EXPECT_TRUE(appearance.prefersDark());

    // Other settings, and a scheme that keeps the preference, change nothing; the last signal is the proof
    // that the ones before it were handled.
    portal.changeSetting(kAppearance, QStringLiteral("accent-color"), QVariant(0u));
    portal.changeSetting(QStringLiteral("org.gnome.desktop.interface"), kColorScheme, QVariant(0u));
    portal.changeSetting(kAppearance, kColorScheme, QVariant(1u));
    portal.changeSetting(kAppearance, kColorScheme, QVariant(2u));
    ASSERT_TRUE(
        waitUntil(&appearance, &PortalAppearance::prefersDarkChanged, [&] { return changed.count() == 2; }));
    EXPECT_FALSE(appearance.prefersDark());
    QList<bool> values;
    for (const auto& arguments : changed) values.append(arguments.first().toBool());
    // Exactly true then false were signalled: the repeated 1 emitted nothing, and the 2 emitted
    // the second change.
    EXPECT_EQ(values, QList<bool>({true, false}));
}

TEST_F(PortalAppearanceTest, withoutAPortalItIsLightUntilOneAppears) {
    PortalAppearance appearance(bus_->connect(QStringLiteral("app")));
    QSignalSpy refreshed(&appearance, &PortalAppearance::refreshed);
    appearance.start();
    ASSERT_TRUE(refreshed.wait(kGuardMs));
    EXPECT_FALSE(refreshed.first().first().toBool());
    EXPECT_FALSE(appearance.prefersDark());

    // The portal appears only after start has answered light, so the appearance has to notice the
    // service arriving on the bus and read again.
    StandInPortal portal(QVariant(1u));
    ASSERT_TRUE(portal.serveOn(bus_->connect(QStringLiteral("portal"))));
    ASSERT_TRUE(waitUntil(&appearance, &PortalAppearance::prefersDarkChanged,
                          [&] { return appearance.prefersDark(); }));
}

TEST_F(PortalAppearanceTest, withoutASessionBusItIsLight) {
    PortalAppearance appearance(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                              QStringLiteral("no-bus")));
    QSignalSpy refreshed(&appearance, &PortalAppearance::refreshed);
    appearance.start();
    // With no bus, refreshed may already have fired inside start, so the count is checked before
    // waiting.
    ASSERT_TRUE(refreshed.count() == 1 || refreshed.wait(kGuardMs));
    EXPECT_FALSE(appearance.prefersDark());
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}
