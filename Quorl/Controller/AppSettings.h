// The user's stored settings: the appearance style ("quorl.appearance") and whether the hub starts at
// login ("serverAlwaysOn", default true). One place reads and writes them; a failed write is logged.
// QSettings opens its file with a blocking open and reads it whole, so the file is checked first the
// way the hub opens its state files: something other than a regular file of at most 1 MiB (a FIFO, a
// device, a folder, or a link to one) is renamed to "NAME.corrupt-UNIXTIME", logged, and the defaults
// serve. Every save checks again, and first removes whatever stands where QSettings' lock goes
// ("NAME.lock"; a folder there is set aside), since QSettings could wait on a leftover for ever; Quorl is
// the only writer of its settings. Main thread only.
#pragma once

#include <QSettings>
#include <QString>

#include <cstddef>
#include <memory>

#include "Quorl/Controller/AppearanceStyle.h"

namespace quorl::app {

class AppSettings {
  public:
    // The user's settings, in userFile().
    AppSettings();
    // Settings kept in one INI file.
    explicit AppSettings(const QString& iniFile);

    // $XDG_CONFIG_HOME/Quorl/Quorl.conf: where QSettings keeps organisation and application "Quorl". It is
    // opened by its path, so the file QSettings reads is the file that was checked (and no other).
    static QString userFile();

    // The stored style; `automatic` when none is stored or the text is not one of the three words.
    AppearanceStyle appearance() const;
    void setAppearance(AppearanceStyle style);

    bool serverAlwaysOn() const;
    void setServerAlwaysOn(bool on);

    // A larger file is not one this application wrote.
    static constexpr std::size_t maxFileBytes = 1 << 20;

  private:
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void write(const QString& key, const QVariant& value);

    // nullptr when what stands at the file's path could not be set aside: then nothing is read or saved.
    std::unique_ptr<QSettings> settings_;
};

}  // namespace quorl::app
