// The user's stored settings: the appearance style ("quorl.appearance") and whether the hub starts at
// login ("serverAlwaysOn", default true). One place reads and writes them; a failed write is logged.
// Main thread only.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

#include "Quorl/Controller/AppearanceStyle.h"

namespace quorl::app {

class AppSettings {
  public:
    // The user's settings: organisation and application "Quorl".
    AppSettings();
    // Settings kept in one INI file, for tests.
    explicit AppSettings(const QString& iniFile);

    // The stored style; `automatic` when none is stored or the text is not one of the three words.
    AppearanceStyle appearance() const;
    void setAppearance(AppearanceStyle style);

    bool serverAlwaysOn() const;
    void setServerAlwaysOn(bool on);

  private:
    void write(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

}  // namespace quorl::app
