/*
 * Adapts the desktop Avahi advertiser to the controller's interface, passing the name and port
 * through as Qt types and turning its failure signal into a logged warning.
 */
#include "Quorl/App/AvahiServiceAdvertiser.h"

#include "QuorlServer/Log.h"

namespace quorl::app {

AvahiServiceAdvertiser::AvahiServiceAdvertiser() {
    QObject::connect(&avahi_, &desktop::AvahiAdvertiser::failed, &avahi_, [](const QString& reason) {
        server::Log::warning("advertise", "cannot announce the hub: " + reason.toStdString());
    });
}

void AvahiServiceAdvertiser::publish(const std::string& name, std::uint16_t port) {
    avahi_.publish(QString::fromStdString(name), port);
}

void AvahiServiceAdvertiser::stop() {
    avahi_.stop();
}

}  // namespace quorl::app
