// quorl: the desktop application (tray icon, main window, the hub).
#include "Quorl/App/RunQuorl.h"

int main(int argc, char** argv) {
    // The window's views are not part of this build yet: the window shows its background only.
    return quorl::app::runQuorl(argc, argv, {});
}
