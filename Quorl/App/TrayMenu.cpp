#include "Quorl/App/TrayMenu.h"

#include "Quorl/Windows/Bird.h"
#include "Quorl/Windows/Theme.h"

namespace quorl::app {

TrayMenu::TrayMenu(bool serverAlwaysOn, QObject* parent) : QObject(parent) {
    QAction* keepRunning = menu_.addAction(QStringLiteral("Keep server running in background"));
    keepRunning->setCheckable(true);
    keepRunning->setChecked(serverAlwaysOn);
    connect(keepRunning, &QAction::toggled, this, &TrayMenu::serverAlwaysOnChanged);
    menu_.addSeparator();
    connect(menu_.addAction(QStringLiteral("Open Quorl")), &QAction::triggered, this,
            &TrayMenu::openRequested);
    connect(menu_.addAction(QStringLiteral("Quit Quorl")), &QAction::triggered, this,
            &TrayMenu::quitRequested);

    // A mask icon: panels that tint monochrome icons do; the others show the accent, which reads on light
    // and dark panels alike.
    icon_.setIcon(Bird::trayIcon(Theme::accent.resolve(false)));
    icon_.setToolTip(QStringLiteral("Quorl"));
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) Q_EMIT openRequested();
    });
}

}  // namespace quorl::app
