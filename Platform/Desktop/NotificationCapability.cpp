/*
 * Decides "granted" or "notDetermined" by asking the bus asynchronously. refresh() first asks
 * whether the Notifications name has an owner and, only if it has none, asks for the names the bus
 * can activate. Each answer sets running_ or activatable_, and updateStatus() emits statusChanged
 * only when the combined word changes. Every refresh path ends in finishRefresh(), which always
 * emits refreshed. After start(), owner changes from the service watcher update running_ between
 * refreshes as well.
 */
#include "Platform/Desktop/NotificationCapability.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>

namespace quorl::desktop {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage busCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

}  // namespace

NotificationCapability::NotificationCapability(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void NotificationCapability::start() {
    // A second call does nothing, so no duplicate watcher or connections.
    if (serviceWatcher_) return;
    serviceWatcher_ =
        new QDBusServiceWatcher(kNotificationsService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { setRunning(true); });
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        setRunning(false);
        askActivatable();  // a service that stopped may still be startable on demand
    });
    refresh();
}

void NotificationCapability::refresh() {
    // A call on a connection that never reached a bus would never finish.
    if (!bus_.isConnected()) {
        // Queued so that refreshed arrives from the event loop, as it does after a real answer,
        // and not inside this call.
        QMetaObject::invokeMethod(this, &NotificationCapability::finishRefresh, Qt::QueuedConnection);
        return;
    }
    QDBusMessage message = busCall(QStringLiteral("NameHasOwner"));
    message << kNotificationsService;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &NotificationCapability::onOwnerAnswered);
}

void NotificationCapability::askActivatable() {
    auto* call =
        new QDBusPendingCallWatcher(bus_.asyncCall(busCall(QStringLiteral("ListActivatableNames"))), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &NotificationCapability::onActivatableAnswered);
}

void NotificationCapability::onOwnerAnswered(QDBusPendingCallWatcher* call) {
    // Deferred because the watcher is the sender of the signal being handled.
    call->deleteLater();
    QDBusPendingReply<bool> reply = *call;
    if (reply.isError()) {  // no session bus at all
        setRunning(false);
        finishRefresh();
        return;
    }
    setRunning(reply.value());
    if (running_) {
        finishRefresh();
    } else {
        // The service is not running, so whether it can be activated now decides the status.
        askActivatable();
    }
}

void NotificationCapability::onActivatableAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<QStringList> reply = *call;
    // An error reply counts as not activatable.
    activatable_ = !reply.isError() && reply.value().contains(kNotificationsService);
    updateStatus();
    finishRefresh();
}

void NotificationCapability::setRunning(bool running) {
    running_ = running;
    updateStatus();
}

void NotificationCapability::finishRefresh() {
    Q_EMIT refreshed(status_);
}

void NotificationCapability::updateStatus() {
    // A running service or an activatable one is enough: running false and activatable true still
    // give "granted".
    const QString& status = running_ || activatable_ ? granted : notDetermined;
    if (status == status_) return;
    status_ = status;
    Q_EMIT statusChanged(status_);
}

}  // namespace quorl::desktop
