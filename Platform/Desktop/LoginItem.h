// The application's login item: the XDG autostart entry $XDG_CONFIG_HOME/autostart/quorl.desktop
// (~/.config/autostart without the variable). Plain file operations on the caller's thread, none of which
// blocks on what stands at the path. The entry is written atomically with mode 0644: it holds no secret,
// and desktop files are readable by convention. Something other than a regular file at the path (a FIFO,
// a device, a folder, or a link to one) counts as no entry and is never replaced or removed.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorl::desktop {

class LoginItem {
  public:
    enum class Status {
        notRegistered,  // no entry, or something other than a regular file where it belongs
        registered,     // the entry starts exactly this executable with these arguments
        outdated,       // an entry exists but starts something else (a moved executable, an edited file)
    };

    // The entry in the user's autostart folder.
    LoginItem();
    explicit LoginItem(QString filePath);

    const QString& filePath() const { return filePath_; }

    Status status(const QString& executablePath, const QStringList& arguments = {}) const;
    // Writes the entry, replacing any other file; the error's text when it could not.
    std::optional<QString> registerItem(const QString& executablePath, const QStringList& arguments = {});
    // Removes the entry file; nothing to remove is no error.
    std::optional<QString> unregisterItem();

    // The whole file for this command line; empty when it cannot be written as a desktop entry (a
    // control character other than tab, line feed or carriage return).
    static QByteArray entryText(const QString& executablePath, const QStringList& arguments = {});
    // The Exec value for a command line, quoted and escaped as desktop entries require.
    static QString execValue(const QStringList& commandLine);

  private:
    QString filePath_;
};

}  // namespace quorl::desktop
