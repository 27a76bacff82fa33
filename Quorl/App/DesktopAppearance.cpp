#include "Quorl/App/DesktopAppearance.h"

#include "Quorl/Windows/Appearance.h"

namespace quorl::app {

DesktopAppearance::DesktopAppearance(std::unique_ptr<desktop::PortalAppearance> portal, QObject* parent)
    : AppearanceService(parent), portal_(std::move(portal)) {
    if (!portal_) return;
    connect(portal_.get(), &desktop::PortalAppearance::prefersDarkChanged, this,
            &DesktopAppearance::onDesktopPreferenceChanged);
    portal_->start();
}

bool DesktopAppearance::effectiveDark(AppearanceStyle style, bool desktopPrefersDark) {
    return style == AppearanceStyle::dark || (style == AppearanceStyle::automatic && desktopPrefersDark);
}

void DesktopAppearance::apply(AppearanceStyle style) {
    style_ = style;
    applyPalette();
}

bool DesktopAppearance::desktopPrefersDark() const {
    return portal_ && portal_->prefersDark();
}

// The portal answers after start-up and on every change of the desktop's setting; only an application
// that follows the desktop repaints, but the phones hear about it either way.
void DesktopAppearance::onDesktopPreferenceChanged() {
    if (style_ == AppearanceStyle::automatic) applyPalette();
    Q_EMIT desktopAppearanceChanged();
}

void DesktopAppearance::applyPalette() {
    dark_ = effectiveDark(style_.value_or(AppearanceStyle::automatic), desktopPrefersDark());
    applyAppearance(dark_);
}

}  // namespace quorl::app
