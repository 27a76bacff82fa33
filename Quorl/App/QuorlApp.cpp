#include "Quorl/App/QuorlApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>

#include "Quorl/App/AppWindowHost.h"
#include "Quorl/App/DesktopServices.h"
#include "Quorl/App/LoginItemSync.h"
#include "Quorl/App/WindowScreenshots.h"
#include "Quorl/Controller/DataFolder.h"

namespace quorl::app {

QuorlApp::QuorlApp(const ContentFactory& content, QObject* parent)
    : QObject(parent), executable_(QCoreApplication::applicationFilePath()) {
    HubConfig config;
    DesktopContext context;
    context.platformName = QGuiApplication::platformName();
    context.homeFolder = QDir::homePath().toStdString();
    context.dataFolder = appSupportDirectory();
    context.executable = executable_.toStdString();
    context.adminPort = config.adminPort;
    // The entry written for the assistants carries the token this hub accepts, also when the stored
    // one could not be read and the hub runs on a fresh one.
    context.writeToken = [this] {
        auto pairing = hub_ ? hub_->pairingService() : nullptr;
        return pairing ? pairing->writeToken() : std::string();
    };
    auto windowHost = std::make_unique<AppWindowHost>();
    AppWindowHost* host = windowHost.get();
    hub_ = std::make_unique<HubController>(config, desktopServices(context, std::move(windowHost)));

    window_ = std::make_unique<MainWindow>([this] { return trayShown(); });
    if (content) window_->setContent(content(*hub_, window_.get()));
    host->setPresent([window = QPointer<MainWindow>(window_.get())] {
        if (window) window->present();
    });
    connect(window_.get(), &MainWindow::appeared, this, &QuorlApp::onAppeared);
    connect(window_.get(), &MainWindow::quitRequested, this, &QuorlApp::quit);

    trayShown();
}

QuorlApp::~QuorlApp() = default;

void QuorlApp::present() {
    if (!quitting_) window_->present();
}

void QuorlApp::onAppeared() {
    hub_->start();
    setLoginItem(loginItem_, settings_.serverAlwaysOn(), executable_);
}

void QuorlApp::setServerAlwaysOn(bool on) {
    settings_.setServerAlwaysOn(on);
    setLoginItem(loginItem_, on, executable_);
}

// At start and when the window closes. No icon is made while the desktop has no tray: Qt's stand-in
// would only warn. A panel that appeared after start-up gets the icon at the next close, so a hidden
// window can always be brought back.
bool QuorlApp::trayShown() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    if (!tray_) {
        tray_ = std::make_unique<TrayMenu>(settings_.serverAlwaysOn());
        connect(tray_.get(), &TrayMenu::serverAlwaysOnChanged, this, &QuorlApp::setServerAlwaysOn);
        connect(tray_.get(), &TrayMenu::openRequested, this, &QuorlApp::present);
        connect(tray_.get(), &TrayMenu::quitRequested, this, &QuorlApp::quit);
    }
    tray_->icon().show();
    return true;
}

void QuorlApp::quit() {
    if (quitting_) return;
    quitting_ = true;
    hub_->shutdown(kQuitWait);
    QCoreApplication::quit();
}

void QuorlApp::captureWindowTo(const QString& file) {
    if (!screenshots_) screenshots_ = new WindowScreenshots(*window_, *hub_, file);
}

}  // namespace quorl::app
