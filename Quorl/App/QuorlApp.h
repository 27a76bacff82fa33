// The application as a person runs it: the one HubController bound to this desktop, the main window with
// the content the program gives it, the tray icon and its menu, and the login item kept in step with
// "serverAlwaysOn". Every appearance of the window starts the controller and syncs the login item;
// quitting stops the hub (waiting a bounded time) before the event loop ends. GUI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "Platform/Desktop/LoginItem.h"
#include "Quorl/App/MainWindow.h"
#include "Quorl/App/TrayMenu.h"
#include "Quorl/Controller/AppSettings.h"
#include "Quorl/Controller/HubController.h"

namespace quorl::app {

class WindowScreenshots;

// Makes the window's content for the controller; null gives a window with the background only.
using ContentFactory = std::function<QWidget*(HubController& hub, QWidget* parent)>;

class QuorlApp : public QObject {
    Q_OBJECT

  public:
    // How long quitting waits for the hub to let go of its ports and connections.
    static constexpr std::chrono::seconds kQuitWait{5};

    explicit QuorlApp(const ContentFactory& content, QObject* parent = nullptr);
    ~QuorlApp() override;

    HubController& hub() { return *hub_; }
    MainWindow& window() { return *window_; }

    // Shows the window (an appearance when it was hidden) and brings it forward.
    void present();
    // Stops the hub, then ends the event loop.
    void quit();
    // Writes a picture of the window to `file` on every presentation and pairing-code change.
    void captureWindowTo(const QString& file);

  private:
    void onAppeared();
    void setServerAlwaysOn(bool on);
    // Shows the tray icon, made on first need; false when the desktop has no tray.
    bool trayShown();

    AppSettings settings_;
    desktop::LoginItem loginItem_;
    QString executable_;
    // Declared in this order so that the window and the tray go before the controller they show.
    std::unique_ptr<HubController> hub_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<TrayMenu> tray_;            // none while the desktop has no tray
    WindowScreenshots* screenshots_ = nullptr;  // owned by the window
    bool quitting_ = false;
};

}  // namespace quorl::app
