// A private D-Bus message bus for one test: dbus-daemon with a configuration of our own, so nothing is
// started by D-Bus activation unless the test gives a folder of service files. Connections are made
// under names and closed with the bus.
#pragma once

#include <memory>

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/TempDir.h"

namespace quorl::desktop::testing {

class PrivateBus {
  public:
    // Starts the daemon and waits for its address; null (and a test failure) when it does not start.
    static std::unique_ptr<PrivateBus> start(const QString& serviceFolder = {});
    ~PrivateBus();

    const QString& address() const { return address_; }
    // A new connection to the bus; each name is a separate client of the bus.
    QDBusConnection connect(const QString& name);

  private:
    PrivateBus() = default;

    quorl::test::TempDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

}  // namespace quorl::desktop::testing
