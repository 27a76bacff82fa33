#include "Quorl/App/AppWindowHost.h"

#include <QGuiApplication>

namespace quorl::app {

AppWindowHost::AppWindowHost(QObject* parent) : WindowHost(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) Q_EMIT activated();
    });
}

// Queued: showing the window can start the controller again, which must not happen inside the
// controller's own call.
void AppWindowHost::bringToFront() {
    if (present_) QMetaObject::invokeMethod(this, present_, Qt::QueuedConnection);
}

}  // namespace quorl::app
