// The tray icon "Quorl" (the bird) and its menu, built once: "Keep server running in background" (a
// check item showing the stored setting), a separator, "Open Quorl", "Quit Quorl". A thin view: the items
// only emit signals; clicking the icon itself opens the window, as tray icons do on Linux desktops. GUI
// thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace quorl::app {

class TrayMenu : public QObject {
    Q_OBJECT

  public:
    explicit TrayMenu(bool serverAlwaysOn, QObject* parent = nullptr);

    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return menu_; }

  Q_SIGNALS:
    void serverAlwaysOnChanged(bool on);
    void openRequested();
    void quitRequested();

  private:
    QMenu menu_;
    QSystemTrayIcon icon_;
};

}  // namespace quorl::app
