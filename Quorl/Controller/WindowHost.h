// What the controller needs of the application's main window: bringing it forward, and hearing when
// the application becomes active. Main thread only. The null one does nothing.
#pragma once

#include <QObject>

namespace quorl::app {

class WindowHost : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual void bringToFront() = 0;

  Q_SIGNALS:
    void activated();
};

class NullWindowHost final : public WindowHost {
    Q_OBJECT
  public:
    using WindowHost::WindowHost;
    void bringToFront() override {}
};

}  // namespace quorl::app
