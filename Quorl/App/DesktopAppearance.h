// The application's look on this desktop: the light or dark palette for the chosen style, applied to the
// whole application, and the desktop's own preference read from the desktop portal. A change of that
// preference repaints an application that follows it and is reported, so the controller can tell the
// phones. GUI thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/Desktop/PortalAppearance.h"
#include "Quorl/Controller/AppearanceService.h"

namespace quorl::app {

class DesktopAppearance final : public AppearanceService {
    Q_OBJECT
  public:
    // Without a portal (no session bus) the desktop reads as light. The portal is started here.
    explicit DesktopAppearance(std::unique_ptr<desktop::PortalAppearance> portal, QObject* parent = nullptr);

    void apply(AppearanceStyle style) override;
    bool desktopPrefersDark() const override;

    // The appearance last applied: dark, or light (also before the first apply()).
    bool isDark() const { return dark_; }
    static bool effectiveDark(AppearanceStyle style, bool desktopPrefersDark);

  private:
    void onDesktopPreferenceChanged();
    void applyPalette();

    std::unique_ptr<desktop::PortalAppearance> portal_;
    std::optional<AppearanceStyle> style_;
    bool dark_ = false;
};

}  // namespace quorl::app
