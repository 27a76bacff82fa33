// NotificationCapability against a stand-in Notifications service on a private session bus.
#include "Platform/Desktop/NotificationCapability.h"

#include <fstream>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/Integration/PrivateBus.h"
#include "tests/Platform/Desktop/Waiting.h"
#include "tests/support/TempDir.h"

using quorl::desktop::NotificationCapability;
using namespace quorl::desktop::testing;

namespace {

// The bus name the service side registers and the capability is expected to follow.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

// Waits up to kGuardMs for the next refreshed signal and returns the status it carries; the spy
// sees only signals after it is made, so call it before the answer can arrive, and "(no answer)"
// on timeout makes the comparison fail with a readable value.
QString refreshedStatus(const NotificationCapability& capability) {
    QSignalSpy refreshed(&capability, &NotificationCapability::refreshed);
    if (!refreshed.wait(kGuardMs)) return QStringLiteral("(no answer)");
    return refreshed.first().first().toString();
}

}  // namespace

TEST(NotificationCapability, absentIsNotDeterminedAndFollowsTheServiceComingAndGoing) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    // The app and the service use separate named connections, so each is its own client of the bus
    // and the name appears and vanishes for the app as it would for another program.
    NotificationCapability capability(bus->connect(QStringLiteral("app")));
    QSignalSpy changed(&capability, &NotificationCapability::statusChanged);
    capability.start();
    EXPECT_EQ(refreshedStatus(capability), NotificationCapability::notDetermined);
    EXPECT_EQ(capability.status(), NotificationCapability::notDetermined);

    QDBusConnection service = bus->connect(QStringLiteral("notifications"));
    ASSERT_TRUE(service.registerService(kNotifications));
    // The first statusChanged is expected only when the service turns up; the absent state at
    // start emits none, as the first recorded change below is granted.
    ASSERT_TRUE(
        waitUntil(&capability, &NotificationCapability::statusChanged, [&] { return changed.count() == 1; }));
    EXPECT_EQ(capability.status(), NotificationCapability::granted);

    ASSERT_TRUE(service.unregisterService(kNotifications));
    ASSERT_TRUE(
        waitUntil(&capability, &NotificationCapability::statusChanged, [&] { return changed.count() == 2; }));
    EXPECT_EQ(capability.status(), NotificationCapability::notDetermined);
    // Exactly two transitions were signalled, granted then notDetermined, in that order.
    EXPECT_EQ(changed.at(0).first().toString(), NotificationCapability::granted);
    EXPECT_EQ(changed.at(1).first().toString(), NotificationCapability::notDetermined);
}

TEST(NotificationCapability, aRunningServiceIsGranted) {
    auto bus = PrivateBus::start();
    ASSERT_TRUE(bus);
    ASSERT_TRUE(bus->connect(QStringLiteral("notifications")).registerService(kNotifications));
    NotificationCapability capability(bus->connect(QStringLiteral("app")));
    capability.start();
    EXPECT_EQ(refreshedStatus(capability), NotificationCapability::granted);
    // refresh asks again and emits refreshed again even though the status stays the same.
    capability.refresh();  // asking again answers again
    EXPECT_EQ(refreshedStatus(capability), NotificationCapability::granted);
}

// A notification daemon that D-Bus starts on the first notification is there, running or not.
TEST(NotificationCapability, aServiceStartedOnDemandIsGranted) {
    quorl::test::TempDir services;
    // The service file makes the name activatable on this private bus; its Exec is /bin/false, so
    // no daemon ever runs from it and granted rests on the service file alone.
    std::ofstream(services / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
    auto bus = PrivateBus::start(QString::fromStdString(services.path().string()));
    ASSERT_TRUE(bus);
    NotificationCapability capability(bus->connect(QStringLiteral("app")));
    QSignalSpy changed(&capability, &NotificationCapability::statusChanged);
    capability.start();
    EXPECT_EQ(refreshedStatus(capability), NotificationCapability::granted);

    // When the running daemon ends it can still be started again.
    QDBusConnection service = bus->connect(QStringLiteral("notifications"));
    // A running owner comes and goes; the name stays activatable, so the status stays granted and
    // the only statusChanged is the one from start.
    ASSERT_TRUE(service.registerService(kNotifications));
    ASSERT_TRUE(service.unregisterService(kNotifications));
    EXPECT_EQ(refreshedStatus(capability), NotificationCapability::granted);
    EXPECT_EQ(changed.count(), 1);
}

TEST(NotificationCapability, withoutASessionBusItIsNotDetermined) {
    NotificationCapability capability(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
    QSignalSpy refreshed(&capability, &NotificationCapability::refreshed);
    capability.start();
    ASSERT_TRUE(refreshed.count() == 1 || refreshed.wait(kGuardMs));
    EXPECT_EQ(capability.status(), NotificationCapability::notDetermined);
    // Drops the connection Qt keeps registered under the name "no-bus".
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}
