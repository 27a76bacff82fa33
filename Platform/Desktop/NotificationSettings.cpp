/*
 * Starts a desktop's notification settings program. The fixed table of known commands is reordered
 * so that entries for a desktop named in XDG_CURRENT_DESKTOP come first, and the first program
 * found on PATH is launched.
 */
#include "Platform/Desktop/NotificationSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace quorl::desktop {

namespace {

// The candidates for this desktop first, then the rest, each group in table order.
QList<SettingsCommand> candidatesFor(const QStringList& desktops) {
    QList<SettingsCommand> ordered;
    QList<SettingsCommand> others;
    for (const SettingsCommand& command : notificationSettingsCommands()) {
        (desktops.contains(command.desktop, Qt::CaseInsensitive) ? ordered : others).append(command);
    }
    // Neither group is re-sorted. For "ubuntu:GNOME" the order is gnome-control-center, both KDE
    // entries, then XFCE.
    return ordered + others;
}

}  // namespace

const QList<SettingsCommand>& notificationSettingsCommands() {
    static const QList<SettingsCommand> commands = {
        {QStringLiteral("GNOME"), QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}},
        {QStringLiteral("KDE"), QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}},
        {QStringLiteral("KDE"), QStringLiteral("systemsettings5"), {QStringLiteral("kcm_notifications")}},
        {QStringLiteral("XFCE"), QStringLiteral("xfce4-notifyd-config"), {}},
    };
    return commands;
}

bool openNotificationSettings() {
    // The value is a colon-separated list. When it is unset or empty, no entry matches and the
    // table order is used unchanged.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    for (const SettingsCommand& command : candidatesFor(desktops)) {
        const QString path = QStandardPaths::findExecutable(command.program);
        if (path.isEmpty()) continue;
        // When a found program fails to start, the loop moves on to the next candidate instead of
        // giving up.
        if (QProcess::startDetached(path, command.arguments)) return true;
    }
    return false;
}

}  // namespace quorl::desktop
