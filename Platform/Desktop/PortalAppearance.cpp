#include "Platform/Desktop/PortalAppearance.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace quorl::desktop {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kReadOne = QStringLiteral("ReadOne");
const QString kRead = QStringLiteral("Read");

constexpr unsigned kPreferDark = 1;
// A value nests one variant in ReadOne's answer and two in Read's; more than a few is not a colour scheme.
constexpr int kMaxVariantDepth = 4;

}  // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void PortalAppearance::start() {
    if (portalWatcher_) return;
    // The slot is found by its signature text, which needs the argument types registered by name.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // A portal that starts after us (or restarts) is read again. One that goes away leaves the last
    // preference it reported: the desktop's choice did not change because the portal ended.
    portalWatcher_ =
        new QDBusServiceWatcher(kPortalService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(portalWatcher_, &QDBusServiceWatcher::serviceRegistered, this, &PortalAppearance::refresh);
    refresh();
}

void PortalAppearance::refresh() {
    read(kReadOne);
}

bool PortalAppearance::isDarkColorScheme(const QVariant& value) {
    QVariant inner = value;
    for (int depth = 0; depth < kMaxVariantDepth && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    switch (inner.typeId()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::LongLong:
            return inner.toLongLong() == kPreferDark;
        default:
            return false;
    }
}

void PortalAppearance::read(const QString& method) {
    // A call on a connection that never reached a bus would never finish.
    if (!bus_.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { finishReading(false); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    message << kAppearanceGroup << kColorSchemeKey;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) { onReadFinished(finished, method); });
}

void PortalAppearance::onReadFinished(QDBusPendingCallWatcher* call, const QString& method) {
    call->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *call;
    if (!reply.isError()) {
        finishReading(isDarkColorScheme(QVariant::fromValue(reply.value())));
    } else if (method == kReadOne && reply.error().type() == QDBusError::UnknownMethod) {
        read(kRead);  // portals before version 2 only have Read
    } else {
        finishReading(false);
    }
}

void PortalAppearance::finishReading(bool dark) {
    setPrefersDark(dark);
    Q_EMIT refreshed(prefersDark_);
}

void PortalAppearance::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != kAppearanceGroup || key != kColorSchemeKey) return;
    setPrefersDark(isDarkColorScheme(value.variant()));
}

bool PortalAppearance::setPrefersDark(bool dark) {
    if (dark == prefersDark_) return false;
    prefersDark_ = dark;
    Q_EMIT prefersDarkChanged(dark);
    return true;
}

}  // namespace quorl::desktop
