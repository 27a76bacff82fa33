// The application's look on this desktop: switching the palette for a chosen style, and the desktop's
// own light or dark preference. Main thread only. The null one applies nothing and reads "light".
#pragma once

#include <QObject>

#include "Quorl/Controller/AppearanceStyle.h"

namespace quorl::app {

class AppearanceService : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // `automatic` follows the desktop's preference.
    virtual void apply(AppearanceStyle style) = 0;
    virtual bool desktopPrefersDark() const = 0;

  Q_SIGNALS:
    // The desktop's preference changed.
    void desktopAppearanceChanged();
};

class NullAppearanceService final : public AppearanceService {
    Q_OBJECT
  public:
    using AppearanceService::AppearanceService;
    void apply(AppearanceStyle) override {}
    bool desktopPrefersDark() const override { return false; }
};

}  // namespace quorl::app
