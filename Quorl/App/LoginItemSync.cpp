/*
 * Compares the login item's current status with the wanted state and registers or unregisters only
 * when they differ, sending any returned error to the log callback.
 */
#include "Quorl/App/LoginItemSync.h"

#include <syslog.h>

namespace quorl::app {

void logToSystem(const QString& line) {
    const QByteArray text = line.toUtf8();
    // Passed via %s so percent signs in the text are printed, not read as directives.
    syslog(LOG_ERR, "%s", text.constData());
}

void setLoginItem(desktop::LoginItem& item, bool wanted, const QString& executable, const LogLine& log) {
    using Status = desktop::LoginItem::Status;
    const Status status = item.status(executable);
    std::optional<QString> error;
    if (wanted) {
        if (status == Status::registered) return;
        error = item.registerItem(executable);
    } else {
        if (status == Status::notRegistered) return;
        error = item.unregisterItem();
    }
    if (error) {
        log(QStringLiteral("Quorl: login-item %1 failed: %2")
                .arg(wanted ? QStringLiteral("register") : QStringLiteral("unregister"), *error));
    }
}

}  // namespace quorl::app
