#include "Quorl/App/AppWindowHost.h"

#include <QGuiApplication>

namespace quorl::app {

AppWindowHost::AppWindowHost(QObject* parent) : WindowHost(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) Q_EMIT activated();
    });
}

void AppWindowHost::bringToFront() {
    if (present_) present_();
}

}  // namespace quorl::app
