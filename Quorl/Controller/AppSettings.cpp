#include "Quorl/Controller/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>

#include "Platform/Files/RegularFile.h"
#include "QuorlServer/Log.h"
#include "QuorlServer/StateFile.h"

namespace quorl::app {

namespace {

const QString kAppearanceKey = QStringLiteral("quorl.appearance");
const QString kServerAlwaysOnKey = QStringLiteral("serverAlwaysOn");

using files::RegularFile;

// Whether QSettings may open the file: it is missing, or a regular file (a link to one is fine) within
// the size limit, or it cannot be opened at all (QSettings then reports an error instead of blocking).
bool isSafeToOpen(const std::filesystem::path& file, std::string* problem = nullptr) {
    auto bytes = RegularFile::read(file, AppSettings::maxFileBytes, RegularFile::Links::follow);
    if (bytes) return true;
    const auto kind = bytes.error().kind;
    if (problem) *problem = bytes.error().description();
    return kind != RegularFile::Error::Kind::notRegular && kind != RegularFile::Error::Kind::tooLarge;
}

// Sets aside what QSettings must not open; whether the path is safe to open afterwards.
bool setAsideUnsafe(const QString& fileName) {
    const std::filesystem::path file = QFile::encodeName(fileName).toStdString();
    std::string problem;
    if (isSafeToOpen(file, &problem)) return true;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    server::StateFile::setAside(file, std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                                "settings", problem, "using the default settings");
    return isSafeToOpen(file);
}

}  // namespace

AppSettings::AppSettings() : AppSettings(userFile()) {}

AppSettings::AppSettings(const QString& iniFile) {
    if (setAsideUnsafe(iniFile)) settings_ = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

QString AppSettings::userFile() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/Quorl/Quorl.conf");
}

QVariant AppSettings::value(const QString& key, const QVariant& fallback) const {
    return settings_ ? settings_->value(key, fallback) : fallback;
}

AppearanceStyle AppSettings::appearance() const {
    QByteArray text = value(kAppearanceKey).toString().toUtf8();
    return appearanceStyleFromRawValue(std::string_view(text.constData(), text.size()))
        .value_or(AppearanceStyle::automatic);
}

void AppSettings::setAppearance(AppearanceStyle style) {
    write(kAppearanceKey, QString::fromUtf8(rawValue(style)));
}

bool AppSettings::serverAlwaysOn() const {
    return value(kServerAlwaysOnKey, true).toBool();
}

void AppSettings::setServerAlwaysOn(bool on) {
    write(kServerAlwaysOnKey, on);
}

void AppSettings::write(const QString& key, const QVariant& value) {
    if (!settings_) {
        server::Log::error("settings",
                           "could not save " + key.toStdString() + ": the settings file is unusable");
        return;
    }
    settings_->setValue(key, value);
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        server::Log::error(
            "settings", "could not save " + key.toStdString() + " to " + settings_->fileName().toStdString());
    }
}

}  // namespace quorl::app
