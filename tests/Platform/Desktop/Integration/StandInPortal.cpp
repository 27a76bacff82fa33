/*
 * Serves a fixed colour scheme over the portal Settings interface on a test's bus and emits
 * SettingChanged when the test asks. ReadOne and Read both go through answers, which counts every
 * call it sees and replies NotFound for any other group or key or for an invalid scheme. ReadOne
 * on a portal made without it replies UnknownMethod before that, so it is not counted.
 */
#include "tests/Platform/Desktop/Integration/StandInPortal.h"

#include <QDBusError>

namespace quorl::desktop::testing {

StandInPortal::StandInPortal(QVariant colorScheme, bool hasReadOne)
    : colorScheme_(std::move(colorScheme)), hasReadOne_(hasReadOne) {}

bool StandInPortal::serveOn(QDBusConnection connection) {
    // The object is exported before the name is taken, so a client that sees the name can call it
    // at once.
    return connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void StandInPortal::changeSetting(const QString& group, const QString& key, const QVariant& value) {
    Q_EMIT SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant StandInPortal::ReadOne(const QString& group, const QString& key) {
    if (!hasReadOne_) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method \"ReadOne\""));
        // Once sendErrorReply is called, Qt sends the error instead of the return value, so this
        // empty variant never reaches the caller.
        return {};
    }
    if (!answers(group, key)) return {};
    return QDBusVariant(colorScheme_);
}

// The deprecated method wraps the value in one more variant.
QDBusVariant StandInPortal::Read(const QString& group, const QString& key) {
    if (!answers(group, key)) return {};
    // For 1u the reply holds variant(variant(1)) rather than variant(1).
    return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme_)));
}

bool StandInPortal::answers(const QString& group, const QString& key) {
    ++reads_;
    if (group == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme") &&
        colorScheme_.isValid()) {
        return true;
    }
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("Requested setting not found"));
    return false;
}

}  // namespace quorl::desktop::testing
