/*
 * Starts a private Xvfb server for one test, reads back the display number Xvfb chose, and runs
 * xdotool against that display. start() must succeed before xdotool() has a display to use, and
 * stop() or the destructor ends the server.
 */
#include "tests/Platform/Desktop/Integration/XServer.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/Waiting.h"

namespace quorl::desktop::testing {

std::unique_ptr<XServer> XServer::start() {
    std::unique_ptr<XServer> server(new XServer);
    server->xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
    // Only standard output is read, for the display number, so error output goes nowhere.
    server->xvfb_.setStandardErrorFile(QProcess::nullDevice());
    // Xvfb writes the display number to descriptor 1 once it accepts clients.
    server->xvfb_.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("320x240x24")});
    // A read may deliver part of a line, so it waits until a whole one is there; each wait is
    // bounded by the guard.
    while (!server->xvfb_.canReadLine()) {
        if (!server->xvfb_.waitForReadyRead(kGuardMs)) {
            ADD_FAILURE() << "Xvfb did not start: " << server->xvfb_.errorString().toStdString();
            // The returned null frees the server, and its destructor stops whatever Xvfb started.
            return nullptr;
        }
    }
    // Xvfb writes the number and a line feed, so "1\n" becomes ":1".
    server->display_ = ':' + server->xvfb_.readLine().trimmed();
    return server;
}

XServer::~XServer() {
    stop();
}

bool XServer::xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DISPLAY points xdotool at this server rather than at any display the test process inherited.
    environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(display_));
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool ok =
        tool.waitForFinished(kGuardMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    EXPECT_TRUE(ok) << "xdotool " << arguments.join(u' ').toStdString();
    return ok;
}

void XServer::stop() {
    // This covers a server that never started or was already stopped, so the destructor after an
    // explicit stop() does not wait again.
    if (xvfb_.state() == QProcess::NotRunning) return;
    xvfb_.terminate();
    xvfb_.waitForFinished(kGuardMs);
}

}  // namespace quorl::desktop::testing
