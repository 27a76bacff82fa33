// The views' tests drive a real HubController (a real hub on loopback, a temporary data folder, fakes
// for the desktop services) and show the views on Qt's offscreen platform with a stepped clock.
#pragma once

#include <QCoreApplication>
#include <QMenu>
#include <string>

#include "Quorl/Controller/HubController.h"
#include "SteppedFrameClock.h"
#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {

class ViewHarness {
  public:
    ViewHarness() { h.host->addresses = {"192.168.1.20"}; }

    // Makes the controller and starts its hub; the QR code exists once it listens.
    HubController& start() {
        h.make();
        h.startAndListen();
        return hub();
    }
    HubController& hub() { return *h.controller; }

    // A paired phone, shown after the controller's next refresh.
    void pair(const std::string& deviceId, const std::string& name) {
        h.pairPhone(deviceId, name);
        hub().refresh();
    }

    // A widget published straight into the store (the way an assistant's publish lands), listed after
    // a refresh.
    std::string publish(const std::string& name, std::optional<kit::WidgetIcon> icon = std::nullopt) {
        std::string id = hub().store().publish(name, "<p>" + name + "</p>", std::nullopt, std::move(icon));
        hub().refresh();
        return id;
    }

    // Runs what is posted (deferred deletions, palette events).
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    Harness h;
    quorl::test::SteppedFrameClock clock;
};

// The action of a menu (or of its submenus) with this text, or null.
inline QAction* findAction(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
        if (action->menu()) {
            if (QAction* found = findAction(*action->menu(), text)) return found;
        }
    }
    return nullptr;
}

}  // namespace quorl::app::test
