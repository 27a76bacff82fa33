// Whether the desktop can show notifications: the freedesktop Notifications service on the session bus,
// running or startable by D-Bus activation, gives "granted"; without it the word is "notDetermined" (a
// Linux desktop has no permission prompt, so nothing is ever "denied" here). Follows the service as it
// appears and vanishes. Lives on the thread that made it; every D-Bus call is asynchronous.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace quorl::desktop {

class NotificationCapability : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

  public:
    static inline const QString granted = QStringLiteral("granted");
    static inline const QString notDetermined = QStringLiteral("notDetermined");

    explicit NotificationCapability(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

    // Starts following the service, then asks the bus once. Connect to the signals first.
    void start();
    // Asks the bus again whether the service is there.
    void refresh();

    // "granted" or "notDetermined".
    const QString& status() const { return status_; }

  Q_SIGNALS:
    void statusChanged(const QString& status);
    // After every question to the bus, answered or not, with the status it left; also when unchanged.
    void refreshed(const QString& status);

  private:
    void askActivatable();
    void onOwnerAnswered(QDBusPendingCallWatcher* call);
    void onActivatableAnswered(QDBusPendingCallWatcher* call);
    void setRunning(bool running);
    void finishRefresh();
    void updateStatus();

    QDBusConnection bus_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    // Kept apart because the answers and the owner changes arrive in separate messages: an owner change
    // that lands between the two questions of a refresh must not be undone by the second answer.
    bool running_ = false;
    bool activatable_ = false;
    QString status_ = notDetermined;
};

}  // namespace quorl::desktop
