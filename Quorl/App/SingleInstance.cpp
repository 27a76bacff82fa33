/*
 * Decides whether this process is the one running instance. It first exports its scriptable slots
 * at kObjectPath, then asks the session bus for the service name, neither queueing for it nor
 * allowing replacement. The owner turns each ShowWindow call from a later launch into
 * showWindowRequested. A process that finds the name held uses askToShowWindow to reach that
 * owner.
 */
#include "Quorl/App/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {
// Must match the Q_CLASSINFO interface, since askToShowWindow addresses the owner's ShowWindow
// through this name.
const QString kInterface = QStringLiteral("org.quorl.Quorl.Application");
}

SingleInstance::SingleInstance(QDBusConnection bus, QString serviceName, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), serviceName_(std::move(serviceName)) {}

SingleInstance::Claim SingleInstance::claim() {
    if (!bus_.isConnected() || !bus_.interface()) return Claim::noBus;
    // A failure to export is only logged: the name can still be claimed, so only one instance
    // runs.
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        server::Log::warning("instance", "cannot serve " + kObjectPath.toStdString() + " on the session bus");
    }
    auto reply = bus_.interface()->registerService(serviceName_, QDBusConnectionInterface::DontQueueService,
                                                   QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Claim::owned;
    // This process does not own the name, so it withdraws its object and leaves ShowWindow to the
    // owner.
    bus_.unregisterObject(kObjectPath);
    // An invalid reply means the bus call itself failed, which is reported as noBus rather than as
    // another owner.
    if (!reply.isValid()) {
        server::Log::warning("instance",
                             "cannot take the session-bus name: " + reply.error().message().toStdString());
        return Claim::noBus;
    }
    return Claim::heldByAnother;
}

std::optional<QString> SingleInstance::askToShowWindow(int timeoutMs) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName_, kObjectPath, kInterface, QStringLiteral("ShowWindow"));
    QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs);
    // A timeout or an absent owner also comes back as an error message, whose text becomes the
    // reason; any other reply counts as answered.
    if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage();
    return std::nullopt;
}

void SingleInstance::ShowWindow() {
    Q_EMIT showWindowRequested();
}

}  // namespace quorl::app
