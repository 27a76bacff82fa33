#include "Quorl/Controller/AppSettings.h"

#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {
const QString kAppearanceKey = QStringLiteral("quorl.appearance");
const QString kServerAlwaysOnKey = QStringLiteral("serverAlwaysOn");
}  // namespace

AppSettings::AppSettings()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Quorl"), QStringLiteral("Quorl"))) {}

AppSettings::AppSettings(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

AppearanceStyle AppSettings::appearance() const {
    QByteArray text = settings_->value(kAppearanceKey).toString().toUtf8();
    return appearanceStyleFromRawValue(std::string_view(text.constData(), text.size()))
        .value_or(AppearanceStyle::automatic);
}

void AppSettings::setAppearance(AppearanceStyle style) {
    write(kAppearanceKey, QString::fromUtf8(rawValue(style)));
}

bool AppSettings::serverAlwaysOn() const {
    return settings_->value(kServerAlwaysOnKey, true).toBool();
}

void AppSettings::setServerAlwaysOn(bool on) {
    write(kServerAlwaysOnKey, on);
}

void AppSettings::write(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        server::Log::error(
            "settings", "could not save " + key.toStdString() + " to " + settings_->fileName().toStdString());
    }
}

}  // namespace quorl::app
