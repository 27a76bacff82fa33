// Whether the application may post desktop notifications, asked of the desktop's notification
// service, and the way to that service's settings. Answers arrive on the main thread, possibly later
// (a D-Bus round trip). The null one answers "notDetermined" at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorl::app {

enum class NotificationStatus { granted, denied, notDetermined };

// "granted", "denied" or "notDetermined": the status of the capability "notifications".
std::string_view statusWord(NotificationStatus status);

struct NotificationAnswer {
    NotificationStatus status = NotificationStatus::notDetermined;
    std::string error;  // why asking failed; the status is still the one read afterwards
};

class NotificationService {
  public:
    virtual ~NotificationService() = default;
    // Asks for permission to show alerts with sound (a prompt only when the user has not decided yet),
    // then reads the status.
    virtual void requestAuthorization(std::function<void(NotificationAnswer)> then) = 0;
    virtual void readStatus(std::function<void(NotificationStatus)> then) = 0;
    // Shows the desktop's notification settings.
    virtual void openSettings() = 0;
};

class NullNotificationService final : public NotificationService {
  public:
    void requestAuthorization(std::function<void(NotificationAnswer)> then) override { then({}); }
    void readStatus(std::function<void(NotificationStatus)> then) override {
        then(NotificationStatus::notDetermined);
    }
    void openSettings() override {}
};

}  // namespace quorl::app
