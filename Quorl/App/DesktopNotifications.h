// Notification permission on this desktop: the freedesktop Notifications service on the session bus,
// "granted" when it runs or can be started, "notDetermined" otherwise (there is no permission prompt,
// so nothing is ever "denied" here). Every question asks the bus again; answers come back on the GUI
// thread after the round trip. Opening the settings starts the desktop's notification settings program
// when one is installed.
#pragma once

#include <functional>
#include <vector>

#include <QDBusConnection>

#include "Platform/Desktop/NotificationCapability.h"
#include "Quorl/Controller/NotificationService.h"

namespace quorl::app {

class DesktopNotifications final : public NotificationService {
  public:
    using SettingsOpener = std::function<bool()>;

    explicit DesktopNotifications(QDBusConnection bus, SettingsOpener openSettings = defaultSettingsOpener());

    // A desktop has no prompt: asking is reading the status again.
    void requestAuthorization(std::function<void(NotificationAnswer)> then) override;
    void readStatus(std::function<void(NotificationStatus)> then) override;
    void openSettings() override;

    static NotificationStatus statusOf(const QString& word);
    static SettingsOpener defaultSettingsOpener();

  private:
    void answerWaiting(const QString& word);

    desktop::NotificationCapability capability_;
    SettingsOpener openSettings_;
    // Everyone who asked since the last answer; one round trip answers them all.
    std::vector<std::function<void(NotificationStatus)>> waiting_;
};

}  // namespace quorl::app
