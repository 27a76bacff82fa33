// The controller's way to the main window: bringing it forward goes through the program's one show path
// (on the next turn of the event loop), and the application becoming active is reported. GUI thread
// only.
#pragma once

#include <functional>

#include "Quorl/Controller/WindowHost.h"

namespace quorl::app {

class AppWindowHost final : public WindowHost {
    Q_OBJECT
  public:
    explicit AppWindowHost(QObject* parent = nullptr);

    // What bringToFront() does; nothing until it is set.
    void setPresent(std::function<void()> present) { present_ = std::move(present); }
    void bringToFront() override;

  private:
    std::function<void()> present_;
};

}  // namespace quorl::app
