#include "Platform/Desktop/LoginItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <QDir>
#include <QFile>

#include "Platform/Files/RegularFile.h"

namespace quorl::desktop {

namespace {

constexpr mode_t kEntryMode = 0644;
// Folders we create in the user's configuration folder are private, as the XDG base directories ask.
constexpr mode_t kFolderMode = 0700;
// Our entry is a few hundred bytes; a larger file is not ours as written.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// Characters that make an argument need quotes in an Exec value. Carriage return is not on the list of
// the desktop entry rules but is whitespace to some readers, so it is quoted too.
constexpr std::u16string_view kReserved = u" \t\n\r\"'\\><~|&;$*?#()`";

QString configHome() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(fromEnvironment)) return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString quoteArgument(const QString& argument) {
    QString text;
    const bool quoted = argument.isEmpty() || std::any_of(argument.begin(), argument.end(), [](QChar c) {
                            return kReserved.find(c.unicode()) != std::u16string_view::npos;
                        });
    for (QChar c : argument) {
        if (c == u'%') {
            text += QStringLiteral("%%");
            continue;
        }
        if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) text += u'\\';
        text += c;
    }
    return quoted ? u'"' + text + u'"' : text;
}

// The escapes of a string value, applied to the whole Exec value after quoting.
QString escapeStringValue(const QString& value) {
    QString text;
    for (QChar c : value) {
        switch (c.unicode()) {
            case u'\\':
                text += QStringLiteral("\\\\");
                break;
            case u'\n':
                text += QStringLiteral("\\n");
                break;
            case u'\t':
                text += QStringLiteral("\\t");
                break;
            case u'\r':
                text += QStringLiteral("\\r");
                break;
            default:
                text += c;
        }
    }
    return text;
}

bool hasUnwritableCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f;
    });
}

QString errnoText(const QString& what, const std::string& path, int error) {
    return QStringLiteral("cannot %1 %2: %3")
        .arg(what, QString::fromStdString(path), QString::fromUtf8(std::strerror(error)));
}

// Something other than a file (a FIFO, a device, a folder, or a link to one) where the entry belongs
// is not ours to replace or delete: the user or another program put it there.
std::optional<QString> refuseNonRegular(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    return QStringLiteral("%1 is not a regular file; left as it is")
        .arg(QString::fromStdString(target.string()));
}

// Creates the missing folders of the path, each private.
std::optional<QString> makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), kFolderMode) == 0 || errno == EEXIST) continue;
        return errnoText(QStringLiteral("create folder"), partial.string(), errno);
    }
    return std::nullopt;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes the bytes to a temporary file in the same folder and renames it over the target, so a reader
// sees the old entry or the new one, never a part.
std::optional<QString> writeAtomically(const std::filesystem::path& target, const QByteArray& bytes) {
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return errnoText(QStringLiteral("create a file in"), target.parent_path().string(), errno);
    int error = 0;
    if (::fchmod(fd, kEntryMode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error == 0) return std::nullopt;
    ::unlink(temporary.c_str());
    return errnoText(QStringLiteral("write"), target.string(), error);
}

}  // namespace

LoginItem::LoginItem() : LoginItem(configHome() + QStringLiteral("/autostart/quorl.desktop")) {}

LoginItem::LoginItem(QString filePath) : filePath_(std::move(filePath)) {}

LoginItem::Status LoginItem::status(const QString& executablePath, const QStringList& arguments) const {
    using files::RegularFile;
    // Read without blocking: a FIFO put where the entry belongs would otherwise hold the main thread.
    auto bytes = RegularFile::read(QFile::encodeName(filePath_).toStdString(), kMaxEntryBytes,
                                   RegularFile::Links::follow);
    if (!bytes) {
        // Something other than a file starts nothing at login. An entry that cannot be read, or is too
        // large to be ours, counts as outdated, so registering again replaces it or reports what is wrong.
        const auto kind = bytes.error().kind;
        const bool absent =
            kind == RegularFile::Error::Kind::missing || kind == RegularFile::Error::Kind::notRegular;
        return absent ? Status::notRegistered : Status::outdated;
    }
    const QByteArray expected = entryText(executablePath, arguments);
    return !expected.isEmpty() && QByteArray::fromStdString(*bytes) == expected ? Status::registered
                                                                                : Status::outdated;
}

std::optional<QString> LoginItem::registerItem(const QString& executablePath, const QStringList& arguments) {
    const QByteArray text = entryText(executablePath, arguments);
    if (text.isEmpty())
        return QStringLiteral("cannot write a command line with control characters in %1").arg(filePath_);
    const std::filesystem::path target = QFile::encodeName(filePath_).toStdString();
    if (auto error = refuseNonRegular(target)) return error;
    if (auto error = makeFolders(target.parent_path())) return error;
    return writeAtomically(target, text);
}

std::optional<QString> LoginItem::unregisterItem() {
    const QByteArray path = QFile::encodeName(filePath_);
    if (auto error = refuseNonRegular(path.toStdString())) return error;
    if (::unlink(path.constData()) == 0 || errno == ENOENT) return std::nullopt;
    return errnoText(QStringLiteral("remove"), path.toStdString(), errno);
}

QByteArray LoginItem::entryText(const QString& executablePath, const QStringList& arguments) {
    const QStringList commandLine = QStringList{executablePath} + arguments;
    if (std::any_of(commandLine.begin(), commandLine.end(), hasUnwritableCharacter)) return {};
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Quorl\n"
               "Exec=%1\n"
               "Terminal=false\n")
        .arg(execValue(commandLine))
        .toUtf8();
}

QString LoginItem::execValue(const QStringList& commandLine) {
    QStringList quoted;
    for (const QString& argument : commandLine) quoted.append(quoteArgument(argument));
    return escapeStringValue(quoted.join(u' '));
}

}  // namespace quorl::desktop
