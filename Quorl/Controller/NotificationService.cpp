/*
 * Maps a notification status to the word sent to phones as the value of the notifications
 * capability.
 */
#include "Quorl/Controller/NotificationService.h"

namespace quorl::app {

std::string_view statusWord(NotificationStatus status) {
    switch (status) {
        case NotificationStatus::granted:
            return "granted";
        case NotificationStatus::denied:
            return "denied";
        case NotificationStatus::notDetermined:
            break;
    }
    // Reached for notDetermined and for any value outside the enum.
    return "notDetermined";
}

}  // namespace quorl::app
