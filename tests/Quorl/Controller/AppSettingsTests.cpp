// The stored settings: defaults and round trips through the settings file, what stands at the file's
// path when it is not a settings file, and leftovers where its lock goes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A save in a process of its own (settings-save, as the tray's switch saves), with `home` as its home and
// `home`/config as its configuration folder: as the ordinary user "nobody" when this test runs as root,
// else as this user. The program is copied into `home`, where that user can surely run it. Whether it
// ended, and ended well: a save that never returns is ended after a generous failsafe, so the test fails
// instead of hanging.
bool savedInAProcessOfItsOwn(const fs::path& home, bool asNobody) {
    const fs::path program = home / "settings-save";
    fs::copy_file(QUORL_SETTINGS_SAVE, program);
    QProcess save;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), qpath(home));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), qpath(home / "config"));
    save.setProcessEnvironment(environment);
    if (asNobody) {
        save.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), qpath(program)});
    } else {
        save.start(qpath(program), {});
    }
    if (!save.waitForFinished(60'000)) {
        save.kill();
        save.waitForFinished();
        ADD_FAILURE() << "the save had not ended after a minute";
        return false;
    }
    EXPECT_EQ(save.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(save.exitCode(), 0) << save.readAllStandardError().toStdString();
    return save.exitStatus() == QProcess::NormalExit && save.exitCode() == 0;
}

// Hands everything under `home` (links themselves, not what they name) to "nobody".
void giveToNobody(const fs::path& home) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::lchown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
    }
}

// QSettings saves under a lock file beside the settings file, "NAME.lock", and waits as long as one is
// there: it reads a lock it finds to judge whether its owner has ended, and removes a stale one only by
// opening it for writing, under a second lock, "NAME.lock.rmlock", judged the same way. Whatever a save
// finds there is a leftover, since Quorl is the only writer of its settings: it goes unopened (a folder
// is set aside), and the save goes through, keeping what was saved before.
TEST(AppSettings, aLeftoverWhereTheLockGoesNeverHoldsASave) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock)> make;
        bool ownedByRoot = false;  // left by a Quorl once run as root with this home
        // What the save leaves beside the lock's name; without it, nothing is set aside there.
        std::function<void(const fs::path& lock)> leftBeside = nullptr;
    };
    const auto readOnly = [](const fs::path& lock) {
        writeStaleLock(lock);
        fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    const auto rmlockChain = [](const fs::path& lock) {
        writeStaleLock(lock);
        writeStaleLock(lock.string() + ".rmlock");
        ASSERT_EQ(::mkfifo((lock.string() + ".rmlock.rmlock").c_str(), 0600), 0);
    };
    const Case cases[] = {
        {"a writable stale lock", writeStaleLock},
        {"a stale lock owned by root", writeStaleLock, true},
        {"a read-only stale lock", readOnly},
        {"stale locks on the .rmlock names, the last name a FIFO", rmlockChain},
        {"a folder", [](const fs::path& lock) { fs::create_directories(lock / "inside"); }, false,
         [](const fs::path& lock) {
             const auto kept = setAside(lock);
             ASSERT_EQ(kept.size(), 1u);
             EXPECT_TRUE(fs::is_directory(kept[0] / "inside"));
         }},
        {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        // The link goes, not what it names.
        {"a link to a FIFO",
         [](const fs::path& lock) {
             ASSERT_EQ(::mkfifo((lock.parent_path() / "fifo").c_str(), 0600), 0);
             fs::create_symlink("fifo", lock);
         },
         false, [](const fs::path& lock) { EXPECT_TRUE(fs::is_fifo(lock.parent_path() / "fifo")); }},
    };
    const bool root = ::geteuid() == 0;
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ownedByRoot && !root) {
            skipped.push_back(c.name);
            continue;
        }
        test::TempDir home;
        const fs::path file = home / "config" / "Quorl" / "Quorl.conf";
        const fs::path lock = file.string() + ".lock";
        fs::create_directories(file.parent_path());
        test::writeFile(file, "[General]\nquorl.appearance=dark\n");
        c.make(lock);
        if (root) giveToNobody(home.path());
        if (c.ownedByRoot) {
            ASSERT_EQ(::lchown(lock.c_str(), 0, 0), 0);
        }

        if (!savedInAProcessOfItsOwn(home.path(), root)) continue;
        AppSettings saved(qpath(file));
        EXPECT_FALSE(saved.serverAlwaysOn());
        EXPECT_EQ(saved.appearance(), AppearanceStyle::dark);
        EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));  // gone, and the save's own released
        if (c.leftBeside) {
            c.leftBeside(lock);
        } else {
            EXPECT_TRUE(setAside(lock).empty());
        }
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "not root, so not run: " << skipped.front()
                     << " (needs root to leave the lock and to save as the ordinary user nobody)";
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
