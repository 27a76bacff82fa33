// The stored settings: defaults and round trips through the settings file, and what stands at the
// file's path when it is not a settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "Quorl/Controller/AppSettings.h"
#include "tests/Platform/Desktop/FifoWatch.h"
#include "tests/Platform/Desktop/ScopedEnvironment.h"
#include "tests/Quorl/Controller/OpenTripwire.h"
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

// A lock as QSettings' own lock file writes it, left by a process that has ended: the kernel's largest
// process id is never given to a process.
void writeStaleLock(const fs::path& path) {
    std::string pidMax;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_FALSE(pidMax.empty());
    test::writeFile(path, pidMax + "\nquorl\n\n");
}

// QSettings saves under a lock file beside the settings file, "NAME.lock", and waits as long as one is
// there: it opens it to read whether its owner has ended, and removes it only by opening it for
// writing. Whatever stands there but such a lock is set aside before each save, unopened.
TEST(AppSettings, whatStandsWhereTheLockGoesIsSetAsideUnopenedBeforeASave) {
    struct Case {
        const char* name;
        const char* obstacle;  // what is set aside, or (a stale lock) left for QSettings to remove
        const char* fifo;      // a FIFO made first and answered by a FifoWatch, or nullptr
        std::function<void(const fs::path& dir)> make;
        const char* mustNotOpen;  // the file or folder whose opening trips the wire, or nullptr
        std::optional<fs::file_type> setAsideAs;
    };
    const auto anHourOld = [](const fs::path& path) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    const Case cases[] = {
        {"a FIFO", "settings.ini.lock", "settings.ini.lock", [](const fs::path&) {}, "settings.ini.lock",
         fs::file_type::fifo},
        {"a link to a FIFO", "settings.ini.lock", "fifo",
         [](const fs::path& dir) { fs::create_symlink("fifo", dir / "settings.ini.lock"); }, "fifo",
         fs::file_type::symlink},
        // Neither removed as a stale lock nor replaced by a new one.
        {"a folder", "settings.ini.lock", nullptr,
         [](const fs::path& dir) { fs::create_directories(dir / "settings.ini.lock" / "inside"); },
         "settings.ini.lock", fs::file_type::directory},
        // Without a wire (every process opens /dev/null): QSettings, once it read the device, would find
        // it older than its stale-lock time and remove the link.
        {"a link to a device", "settings.ini.lock", nullptr,
         [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "settings.ini.lock"); }, nullptr,
         fs::file_type::symlink},
        // Opening a regular file cannot block, and the check does it; aged, so that QSettings, were it to
        // read it, would remove it as stale.
        {"a file over the limit", "settings.ini.lock", nullptr,
         [&](const fs::path& dir) {
             test::writeFile(dir / "settings.ini.lock", std::string(AppSettings::maxLockFileBytes + 1, 'x'));
             anHourOld(dir / "settings.ini.lock");
         },
         nullptr, fs::file_type::regular},
        // The lock that guards a stale lock's removal is read the same way.
        {"a FIFO where a stale lock's removal is guarded", "settings.ini.lock.rmlock",
         "settings.ini.lock.rmlock", [](const fs::path& dir) { writeStaleLock(dir / "settings.ini.lock"); },
         "settings.ini.lock.rmlock", fs::file_type::fifo},
        // QSettings removes a lock whose owner has ended, as it always did.
        {"a stale lock", "settings.ini.lock", nullptr,
         [](const fs::path& dir) { writeStaleLock(dir / "settings.ini.lock"); }, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "settings.ini";
        const fs::path obstacle = dir / c.obstacle;
        std::optional<test::FifoWatch> fifo;
        if (c.fifo) fifo.emplace(dir / c.fifo);
        c.make(dir.path());

        {
            std::optional<test::OpenTripwire> tripwire;
            if (c.mustNotOpen) tripwire.emplace(dir / c.mustNotOpen, obstacle);
            AppSettings settings(qpath(file));
            settings.setServerAlwaysOn(false);
            if (tripwire) {
                EXPECT_EQ(tripwire->stop(), 0);
            }
        }
        if (fifo) {
            EXPECT_EQ(fifo->stop(), 0);
        }
        EXPECT_NE(test::readFile(file).find("serverAlwaysOn=false"), std::string::npos);
        const auto kept = setAside(obstacle);
        EXPECT_EQ(kept.size(), c.setAsideAs ? 1u : 0u);
        if (c.setAsideAs && kept.size() == 1) {
            EXPECT_EQ(fs::symlink_status(kept[0]).type(), *c.setAsideAs);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "settings.ini.lock")));  // released after the save

        AppSettings later(qpath(file));
        later.setAppearance(AppearanceStyle::dark);
        const std::string saved = test::readFile(file);
        EXPECT_NE(saved.find("serverAlwaysOn=false"), std::string::npos);
        EXPECT_NE(saved.find("quorl.appearance=dark"), std::string::npos);
        EXPECT_EQ(setAside(obstacle).size(), kept.size());
    }
}

// QSettings reads its file again at a save when it changed on disk since it was read.
TEST(AppSettings, aFifoThatReplacedTheFileSinceItWasReadIsSetAsideUnopened) {
    test::TempDir dir;
    const fs::path file = dir / "settings.ini";
    test::writeFile(file, "[General]\nquorl.appearance=light\n");
    AppSettings settings(qpath(file));
    ASSERT_EQ(settings.appearance(), AppearanceStyle::light);
    fs::remove(file);
    test::FifoWatch fifo(file);
    {
        test::OpenTripwire tripwire(file, file);
        settings.setServerAlwaysOn(false);
        EXPECT_EQ(tripwire.stop(), 0);
    }
    EXPECT_EQ(fifo.stop(), 0);
    EXPECT_NE(test::readFile(file).find("serverAlwaysOn=false"), std::string::npos);
    const auto kept = setAside(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::is_fifo(kept[0]));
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
