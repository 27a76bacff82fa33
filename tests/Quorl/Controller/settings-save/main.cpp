// settings-save: turns "serverAlwaysOn" off in the user's settings ($XDG_CONFIG_HOME/Quorl/Quorl.conf)
// as the tray's "Keep server running in background" does, then exits 0. A test runs it as another
// user, or where a save might never end, and waits for it with a failsafe of its own.
#include <QCoreApplication>

#include "Quorl/Controller/AppSettings.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorl::app::AppSettings().setServerAlwaysOn(false);
    return 0;
}
