/*
 * Turns the capability checker's refreshed word into a notification status for everyone waiting.
 * Each request queues its callback, the first request in a batch starts one bus refresh, and the
 * refreshed signal answers and clears the whole batch. Any word other than granted reads as
 * notDetermined.
 */
#include "Quorl/App/DesktopNotifications.h"

#include "Platform/Desktop/NotificationSettings.h"
#include "QuorlServer/Log.h"

namespace quorl::app {

DesktopNotifications::DesktopNotifications(QDBusConnection bus, SettingsOpener openSettings)
    : capability_(std::move(bus)), openSettings_(std::move(openSettings)) {
    QObject::connect(&capability_, &desktop::NotificationCapability::refreshed, &capability_,
                     [this](const QString& word) { answerWaiting(word); });
    capability_.start();
}

DesktopNotifications::SettingsOpener DesktopNotifications::defaultSettingsOpener() {
    // A false return from the platform helper means no settings program was found.
    return [] { return desktop::openNotificationSettings(); };
}

NotificationStatus DesktopNotifications::statusOf(const QString& word) {
    return word == desktop::NotificationCapability::granted ? NotificationStatus::granted
                                                            : NotificationStatus::notDetermined;
}

void DesktopNotifications::requestAuthorization(std::function<void(NotificationAnswer)> then) {
    // The answer carries only the status; its second part is left default.
    readStatus([then = std::move(then)](NotificationStatus status) { then({status, {}}); });
}

void DesktopNotifications::readStatus(std::function<void(NotificationStatus)> then) {
    waiting_.push_back(std::move(then));
    // One question at a time: later askers share the answer to the one in flight.
    if (waiting_.size() == 1) capability_.refresh();
}

void DesktopNotifications::answerWaiting(const QString& word) {
    // Callbacks may ask again; those wait for the next answer.
    std::vector<std::function<void(NotificationStatus)>> answered;
    // Because waiting_ is empty after the swap, a callback that asks again becomes the first in a
    // new batch and starts its own refresh.
    answered.swap(waiting_);
    for (auto& then : answered) then(statusOf(word));
}

void DesktopNotifications::openSettings() {
    if (!openSettings_()) server::Log::info("notify", "no notification settings program is installed");
}

}  // namespace quorl::app
