// quorl: the desktop application (tray icon, main window, the hub).
#include "Quorl/App/RunQuorl.h"
#include "Quorl/Windows/RootView.h"

int main(int argc, char** argv) {
    return quorl::app::runQuorl(argc, argv, [](quorl::app::HubController& hub, QWidget* parent) {
        return new quorl::app::RootView(hub, parent);
    });
}
