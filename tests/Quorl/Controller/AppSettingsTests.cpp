// The stored settings: defaults and round trips through the settings file, and what stands at the
// file's path when it is not a settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "Quorl/Controller/AppSettings.h"
#include "tests/Platform/Desktop/FifoWatch.h"
#include "tests/Platform/Desktop/ScopedEnvironment.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::app {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// What was set aside next to `file`: "NAME.corrupt-UNIXTIME".
std::vector<fs::path> setAside(const fs::path& file) {
    const std::regex name(std::regex_replace(file.filename().string(), std::regex(R"([.])"), R"(\.)") +
                          R"(\.corrupt-\d+)");
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
    }
    return found;
}

// The defaults serve, and the next save makes a settings file of its own.
void expectDefaultsAndAWorkingSave(const fs::path& file) {
    {
        AppSettings settings(qpath(file));
        EXPECT_EQ(settings.appearance(), AppearanceStyle::automatic);
        EXPECT_TRUE(settings.serverAlwaysOn());
        settings.setServerAlwaysOn(false);
    }
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(AppSettings(qpath(file)).serverAlwaysOn());
}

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

// A FIFO would block the start in QSettings' open until something wrote to it. The FIFO answers any
// reader at once, so code that opens it fails this test instead of hanging.
TEST(AppSettings, aFifoIsSetAsideUnopened) {
    test::TempDir dir;
    const fs::path file = dir / "settings.ini";
    test::FifoWatch fifo(file);
    expectDefaultsAndAWorkingSave(file);
    EXPECT_EQ(fifo.stop(), 0);
    const auto kept = setAside(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::is_fifo(kept[0]));
}

TEST(AppSettings, whatIsNoSettingsFileIsSetAside) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& path) { fs::create_directories(path / "inside"); },
         fs::file_type::directory},
        {"a link to a device", [](const fs::path& path) { fs::create_symlink("/dev/null", path); },
         fs::file_type::character},
        {"a file over the limit",
         [](const fs::path& path) {
             test::writeFile(path, "[General]\nserverAlwaysOn=false\n");
             fs::resize_file(path, AppSettings::maxFileBytes + 1);
         },
         fs::file_type::regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "settings.ini";
        c.make(file);
        expectDefaultsAndAWorkingSave(file);
        const auto kept = setAside(file);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(fs::status(kept[0]).type(), c.type);
    }
}

TEST(AppSettings, aLinkToASettingsFileIsFollowed) {
    test::TempDir dir;
    test::writeFile(dir / "dotfiles.ini", "[General]\nserverAlwaysOn=false\n");
    fs::create_symlink("dotfiles.ini", dir / "settings.ini");
    EXPECT_FALSE(AppSettings(qpath(dir / "settings.ini")).serverAlwaysOn());
    EXPECT_TRUE(setAside(dir / "settings.ini").empty());
}

// The user's file is the one QSettings keeps for organisation and application "Quorl" (with Qt's test
// paths, under $HOME/.qttest/config), and it is checked before it is opened.
TEST(AppSettings, theUsersFileIsCheckedBeforeItIsOpened) {
    EXPECT_EQ(AppSettings::userFile(),
              QSettings(QStringLiteral("Quorl"), QStringLiteral("Quorl")).fileName());

    test::TempDir home;
    desktop::testing::ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(home.path().string()));
    const fs::path file = home / ".qttest" / "config" / "Quorl" / "Quorl.conf";
    ASSERT_EQ(AppSettings::userFile(), qpath(file));
    fs::create_directories(file.parent_path());
    {
        test::FifoWatch fifo(file);
        EXPECT_TRUE(AppSettings().serverAlwaysOn());
        EXPECT_EQ(fifo.stop(), 0);
    }
    ASSERT_EQ(setAside(file).size(), 1u);  // a FIFO left in place would block the save below
    AppSettings().setServerAlwaysOn(false);
    EXPECT_NE(test::readFile(file).find("serverAlwaysOn=false"), std::string::npos);
}

}  // namespace
}  // namespace quorl::app
