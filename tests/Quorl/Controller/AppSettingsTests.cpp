// The stored settings: defaults and round trips through the settings file.
#include <gtest/gtest.h>

#include "Quorl/Controller/AppSettings.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::app {
namespace {

TEST(AppSettings, defaultsAreAutoAndServerAlwaysOn) {
    test::TempDir dir;
    AppSettings settings(QString::fromStdString((dir / "settings.ini").string()));
    EXPECT_EQ(settings.appearance(), AppearanceStyle::automatic);
    EXPECT_TRUE(settings.serverAlwaysOn());
}

TEST(AppSettings, valuesSurviveANewReader) {
    test::TempDir dir;
    const QString file = QString::fromStdString((dir / "settings.ini").string());
    {
        AppSettings settings(file);
        settings.setAppearance(AppearanceStyle::dark);
        settings.setServerAlwaysOn(false);
    }
    AppSettings again(file);
    EXPECT_EQ(again.appearance(), AppearanceStyle::dark);
    EXPECT_FALSE(again.serverAlwaysOn());
    EXPECT_NE(test::readFile(dir / "settings.ini").find("quorl.appearance=dark"), std::string::npos);
}

}  // namespace
}  // namespace quorl::app
