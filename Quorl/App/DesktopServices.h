// The controller's services bound to this desktop, each chosen once at start: the portal's appearance
// and the Notifications service only with a session bus, the X11 hot keys only when the application runs
// on X11 and the X server answers, Avahi always (it waits for a daemon that is not there yet). A service
// that is absent gets its null version, so nothing fails on Wayland, offscreen or without a bus. The
// scheduler, settings, secrets, host facts and widget documents keep the controller's defaults. GUI
// thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include "Quorl/Controller/ControllerServices.h"

namespace quorl::app {

struct DesktopContext {
    QString platformName;  // QGuiApplication::platformName(): "xcb", "wayland", "offscreen" ...
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    QByteArray display = qgetenv("DISPLAY");
    std::filesystem::path homeFolder;  // the assistants' files and the usage file live under it
    std::filesystem::path dataFolder;  // the usage history
    std::filesystem::path executable;  // this program; quorl-mcp is beside it
    std::uint16_t adminPort = 8444;
    std::function<std::string()> writeToken;  // the hub's write token, for the assistants' entries
};

// `window` is the controller's way to the main window.
ControllerServices desktopServices(const DesktopContext& context, std::unique_ptr<WindowHost> window);

}  // namespace quorl::app
