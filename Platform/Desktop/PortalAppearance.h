// The desktop's light or dark preference, read from the XDG desktop portal's Settings interface
// ("org.freedesktop.appearance" "color-scheme", where 1 means "prefer dark") and followed through its
// SettingChanged signal. No portal, or an error, means light. Lives on the thread that made it; every
// D-Bus call is asynchronous.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace quorl::desktop {

class PortalAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)

  public:
    explicit PortalAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Subscribes to the change signal and to the portal's (re)appearance, then reads once. Connect to the
    // signals first.
    void start();
    // Reads the preference again (a portal that is not running yet is started by D-Bus activation).
    void refresh();

    bool prefersDark() const { return prefersDark_; }

    // Whether a "color-scheme" value means dark: 1, possibly wrapped in variants (the older Read method
    // adds one). Any other value or type is light.
    static bool isDarkColorScheme(const QVariant& value);

  Q_SIGNALS:
    void prefersDarkChanged(bool dark);
    // After every reading, answered or not, with the preference it left; also when nothing changed.
    void refreshed(bool dark);

  private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void read(const QString& method);
    void onReadFinished(QDBusPendingCallWatcher* call, const QString& method);
    void finishReading(bool dark);
    bool setPrefersDark(bool dark);

    QDBusConnection bus_;
    QDBusServiceWatcher* portalWatcher_ = nullptr;
    bool prefersDark_ = false;
};

}  // namespace quorl::desktop
