// One Quorl per user session. The first process owns the session-bus name "org.quorl.Quorl" and answers
// ShowWindow() on /org/quorl/Quorl (interface org.quorl.Quorl.Application); a later launch finds the name
// taken and asks that process to show its window instead of running a second hub. The bus releases the
// name when its owner dies, so it can never go stale as a lock file can. GUI thread only.
#pragma once

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quorl::app {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorl.Quorl.Application")

  public:
    static inline const QString kServiceName = QStringLiteral("org.quorl.Quorl");
    static inline const QString kObjectPath = QStringLiteral("/org/quorl/Quorl");
    static constexpr int kAskTimeoutMs = 10'000;

    enum class Claim {
        owned,          // this process is the one instance
        heldByAnother,  // another process owns the name
        noBus,          // no session bus: there is no way to know
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QString serviceName = kServiceName, QObject* parent = nullptr);

    // Serves the object first, then takes the name, so a caller that sees the name finds the object.
    Claim claim();
    // Asks the owner of the name to show its window; the reason when it did not answer.
    std::optional<QString> askToShowWindow(int timeoutMs = kAskTimeoutMs);

  public Q_SLOTS:
    Q_SCRIPTABLE void ShowWindow();

  Q_SIGNALS:
    void showWindowRequested();

  private:
    QDBusConnection bus_;
    QString serviceName_;
};

}  // namespace quorl::app
