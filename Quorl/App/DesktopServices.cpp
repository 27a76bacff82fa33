/*
 * Assembles the controller's service set for this desktop, choosing each service once from the
 * context. Hot keys depend on the platform and display, and appearance and notifications depend on
 * the session bus. The remaining services are made unconditionally. Where the real service cannot
 * work, the helpers fall back to null services, and the caller's window host is moved in as given.
 */
#include "Quorl/App/DesktopServices.h"

#include "Quorl/App/AssistantConfigSetup.h"
#include "Quorl/App/AvahiServiceAdvertiser.h"
#include "Quorl/App/CollectorSources.h"
#include "Quorl/App/DesktopAppearance.h"
#include "Quorl/App/DesktopNotifications.h"
#include "Quorl/App/X11HotKeyService.h"

namespace quorl::app {

namespace {

std::unique_ptr<HotKeys> hotKeys(const DesktopContext& context) {
    // Offscreen and on Wayland a key grab on some X server would act on a screen the user is not at.
    if (context.platformName != QLatin1String("xcb") || context.display.isEmpty()) {
        return std::make_unique<NullHotKeys>();
    }
    auto keys = std::make_unique<desktop::X11HotKeys>(context.display);
    // An X11 connection that reports itself unavailable also falls back to the null hot keys, so
    // the controller never has to check.
    if (!keys->isAvailable()) return std::make_unique<NullHotKeys>();
    return std::make_unique<X11HotKeyService>(std::move(keys));
}

std::unique_ptr<AppearanceService> appearance(const DesktopContext& context) {
    std::unique_ptr<desktop::PortalAppearance> portal;
    if (context.sessionBus.isConnected())
        portal = std::make_unique<desktop::PortalAppearance>(context.sessionBus);
    // Even without a portal the chosen style still sets the application's palette.
    return std::make_unique<DesktopAppearance>(std::move(portal));
}

std::unique_ptr<NotificationService> notifications(const DesktopContext& context) {
    // Without a connected session bus there is no Notifications service to ask, so the null
    // service answers instead.
    if (!context.sessionBus.isConnected()) return std::make_unique<NullNotificationService>();
    return std::make_unique<DesktopNotifications>(context.sessionBus);
}

}  // namespace

ControllerServices desktopServices(const DesktopContext& context, std::unique_ptr<WindowHost> window) {
    ControllerServices services;
    services.advertiser = std::make_unique<AvahiServiceAdvertiser>();
    services.hotKeys = hotKeys(context);
    services.appearance = appearance(context);
    services.notifications = notifications(context);
    services.window = std::move(window);
    services.stats = std::make_unique<CollectorStatsSource>();
    services.usage = std::make_unique<CollectorUsageSource>(context.homeFolder, context.dataFolder);
    // The token provider is passed on uncalled, so each entry written later reads the token that
    // is current then.
    services.assistants = std::make_unique<AssistantConfigSetup>(context.homeFolder, context.executable,
                                                                 context.adminPort, context.writeToken);
    return services;
}

}  // namespace quorl::app
