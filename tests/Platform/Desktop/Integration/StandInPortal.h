// The desktop portal's Settings interface (org.freedesktop.portal.Settings) as a test controls it: the
// colour scheme it answers, whether it has ReadOne (portals before version 2 have only Read), and the
// SettingChanged signal on demand.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace quorl::desktop::testing {

class StandInPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    // An invalid colour scheme answers "not found", as a portal without the key does.
    explicit StandInPortal(QVariant colorScheme, bool hasReadOne = true);

    // Takes the portal's name and object path on the connection.
    bool serveOn(QDBusConnection connection);
    void changeSetting(const QString& group, const QString& key, const QVariant& value);

    int reads() const { return reads_; }

  public Q_SLOTS:
    QDBusVariant ReadOne(const QString& group, const QString& key);
    QDBusVariant Read(const QString& group, const QString& key);

  Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    bool answers(const QString& group, const QString& key);

    QVariant colorScheme_;
    bool hasReadOne_;
    int reads_ = 0;
};

}  // namespace quorl::desktop::testing
