#include "Quorl/Controller/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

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

std::int64_t unixNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

// Sets aside what QSettings must not open as its file; whether it may open the path afterwards.
bool setAsideUnsafe(const fs::path& file, std::string_view afterwards) {
    const auto problem = settingsFileProblem(file);
    if (!problem) return true;
    server::StateFile::setAside(file, unixNow(), "settings", *problem, afterwards);
    return !settingsFileProblem(file);
}

// QSettings saves under QLockFile "FILE.lock", and a lock it finds there it reads, to judge whether its
// owner has ended, then removes only through an open for writing and under a second lock,
// "FILE.lock.rmlock", judged the same way: a stale lock this user cannot open for writing (root's,
// read-only), a FIFO, or a chain of ".rmlock" names ending in one held the save for ever. Quorl is the
// only writer of its settings (one instance per user), so whatever stands there is a leftover: it goes
// unopened (a folder is set aside with what it holds), QLockFile makes the lock afresh, and no other
// lock is read. Whether nothing stands there now.
bool removeLeftoverLock(const fs::path& lock) {
    if (::unlink(lock.c_str()) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) {
        server::Log::error("settings", lock.filename().string() + " could not be removed: " +
                                           std::generic_category().message(errno));
        return false;
    }
    server::StateFile::setAside(lock, unixNow(), "settings", "a folder", "taking a new lock");
    return !fs::exists(fs::symlink_status(lock));
}

// A save reads the settings file again when it changed on disk, by name and with a blocking open, so
// whatever was put there since must not hold the main thread either.
bool clearForSave(const QString& fileName) {
    const fs::path file = QFile::encodeName(fileName).toStdString();
    return setAsideUnsafe(file, "saving the settings anew") && removeLeftoverLock(file.string() + ".lock");
}

}  // namespace

AppSettings::AppSettings() : AppSettings(userFile()) {}

AppSettings::AppSettings(const QString& iniFile) {
    if (setAsideUnsafe(QFile::encodeName(iniFile).toStdString(), "using the default settings")) {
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
                                           " or its lock file is unusable and could not be cleared away");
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
