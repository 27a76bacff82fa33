// Opens the desktop's notification settings, when a settings program for them is installed.
#pragma once

#include <QString>
#include <QStringList>

namespace quorl::desktop {

// The program to start and its fixed arguments; the desktop is a name as XDG_CURRENT_DESKTOP lists it.
struct SettingsCommand {
    QString desktop;
    QString program;
    QStringList arguments;
};

// The known notification settings programs, in the order they are tried when the current desktop
// names none of them.
const QList<SettingsCommand>& notificationSettingsCommands();

// Starts the first program of notificationSettingsCommands() found on PATH, preferring those of the
// desktops named in XDG_CURRENT_DESKTOP. The program runs detached, with its fixed arguments and never
// through a shell. Returns whether one was started.
bool openNotificationSettings();

}  // namespace quorl::desktop
