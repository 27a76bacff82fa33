#include "Quorl/Controller/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/RegularFile.h"
#include "QuorlServer/Log.h"
#include "QuorlServer/StateFile.h"

namespace quorl::app {

namespace {

const QString kAppearanceKey = QStringLiteral("quorl.appearance");
const QString kServerAlwaysOnKey = QStringLiteral("serverAlwaysOn");

using files::RegularFile;
using Kind = RegularFile::Error::Kind;
namespace fs = std::filesystem;

// Why QSettings must not open the settings file, or nothing when it may: it is missing, a regular file
// (a link to one is fine) within the size limit, or it cannot be opened at all (QSettings then reports
// an error instead of blocking).
std::optional<std::string> settingsFileProblem(const fs::path& file) {
    auto bytes = RegularFile::read(file, AppSettings::maxFileBytes, RegularFile::Links::follow);
    if (bytes) return std::nullopt;
    const auto kind = bytes.error().kind;
    if (kind != Kind::notRegular && kind != Kind::tooLarge) return std::nullopt;
    return bytes.error().description();
}

// Why QSettings must not meet this as its lock file, or nothing when it may. Only a lock as QLockFile
// writes one, or none, will do: it opens a lock it finds with a blocking open to read who holds it, and
// removes a stale one only through an open for writing, so it waits for ever on a FIFO, and on a folder,
// a dangling link or a lock it cannot read. A link is never QLockFile's own.
std::optional<std::string> lockFileProblem(const fs::path& file) {
    auto bytes = RegularFile::read(file, AppSettings::maxLockFileBytes, RegularFile::Links::refuse);
    if (bytes || bytes.error().kind == Kind::missing) return std::nullopt;
    return bytes.error().description();
}

using Problem = std::optional<std::string> (*)(const fs::path&);

// Sets aside what QSettings must not open at `fileName`; whether it may open the path afterwards.
bool setAsideUnsafe(const QString& fileName, Problem problemAt, std::string_view afterwards) {
    const fs::path file = QFile::encodeName(fileName).toStdString();
    const auto problem = problemAt(file);
    if (!problem) return true;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    server::StateFile::setAside(file, std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                                "settings", *problem, afterwards);
    return !problemAt(file);
}

// A save takes QLockFile "FILE.lock" (and, to remove a stale one, "FILE.lock.rmlock") and then reads
// the settings file again when it changed on disk, all by name and with blocking opens; whatever was put
// there since must not hold the main thread.
bool clearForSave(const QString& fileName) {
    const QString lock = fileName + QStringLiteral(".lock");
    return setAsideUnsafe(fileName, settingsFileProblem, "saving the settings anew") &&
           setAsideUnsafe(lock, lockFileProblem, "taking a new lock") &&
           setAsideUnsafe(lock + QStringLiteral(".rmlock"), lockFileProblem, "taking a new lock");
}

}  // namespace

AppSettings::AppSettings() : AppSettings(userFile()) {}

AppSettings::AppSettings(const QString& iniFile) {
    if (setAsideUnsafe(iniFile, settingsFileProblem, "using the default settings")) {
        settings_ = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
    }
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
    // Nothing is handed to QSettings unless the save can go ahead: a change it holds is written at its
    // next sync, which would meet what could not be cleared away.
    if (!clearForSave(settings_->fileName())) {
        server::Log::error("settings", "could not save " + key.toStdString() + ": " +
                                           settings_->fileName().toStdString() +
                                           " or its lock file is unusable and could not be set aside");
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
