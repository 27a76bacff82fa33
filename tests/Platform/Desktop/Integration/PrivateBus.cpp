/*
 * Runs a dbus-daemon for one test from a configuration written into a temporary folder, reads its
 * address from the first line it prints, and hands out named Qt connections to it. start returns
 * null when the daemon gives no address in time, so the bus must be checked before connect is
 * used. Every name connect was given is remembered, and the destructor disconnects them all before
 * terminating the daemon.
 */
#include "tests/Platform/Desktop/Integration/PrivateBus.h"

#include <fstream>

#include <QDBusError>

#include <gtest/gtest.h>

namespace quorl::desktop::testing {

namespace {

// Each wait for daemon output is allowed 20 seconds.
constexpr int kStartGuardMs = 20'000;

// The policy lets any client own any name, send to any destination and eavesdrop; a servicedir
// element is added only for a non-empty folder, so without one the bus has nothing it can
// activate.
std::string busConfiguration(const QString& serviceFolder) {
    std::string config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n";
    if (!serviceFolder.isEmpty())
        config += "  <servicedir>" + serviceFolder.toStdString() + "</servicedir>\n";
    return config + "</busconfig>\n";
}

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::start(const QString& serviceFolder) {
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    const auto configFile = bus->folder_ / "bus.conf";
    std::ofstream(configFile) << busConfiguration(serviceFolder);
    // The daemon's standard error is discarded.
    bus->daemon_.setStandardErrorFile(QProcess::nullDevice());
    // --nofork keeps the daemon as this QProcess's own child so terminate reaches it, and
    // --print-address=1 writes the address to standard output.
    bus->daemon_.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=%1").arg(QString::fromStdString(configFile.string())),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    while (!bus->daemon_.canReadLine()) {
        // Output may arrive in pieces, so the loop waits again until a whole line is there, each
        // wait up to kStartGuardMs.
        if (!bus->daemon_.waitForReadyRead(kStartGuardMs)) {
            ADD_FAILURE() << "dbus-daemon did not start: " << bus->daemon_.errorString().toStdString();
            return nullptr;
        }
    }
    // trimmed drops the newline that ends the address line.
    bus->address_ = QString::fromUtf8(bus->daemon_.readLine()).trimmed();
    return bus;
}

PrivateBus::~PrivateBus() {
    // Disconnecting first frees the names in Qt, so a later bus in the same process can use "app"
    // and the others again.
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished();
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // The name is recorded before connecting, so a connection that failed is disconnected by the
    // destructor too.
    connections_.append(name);
    QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
    // EXPECT rather than ASSERT: the connection is returned either way and the test goes on with
    // the failure recorded.
    EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    return connection;
}

}  // namespace quorl::desktop::testing
