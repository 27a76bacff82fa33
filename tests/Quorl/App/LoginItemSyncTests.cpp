// The login item kept in step with "serverAlwaysOn": each setting against each state of the autostart
// file, and the one log line of a failed change.
#include "Quorl/App/LoginItemSync.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/FifoWatch.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace quorl::app::test {
namespace {

using Status = desktop::LoginItem::Status;

const QString kExecutable = QStringLiteral("/opt/Quorl App/quorl");

enum class Before { absent, registered, outdated };

struct Case {
    bool wanted;
    Before before;
    Status after;
    bool rewritten;  // a new file replaced the one that was there
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const before[] = {"Absent", "Registered", "Outdated"};
    return std::string(info.param.wanted ? "on" : "off") + "With" +
           before[static_cast<int>(info.param.before)];
}

class LoginItemSync : public ::testing::TestWithParam<Case> {};

TEST_P(LoginItemSync, bringsTheAutostartFileInStepWithTheSetting) {
    const Case& c = GetParam();
    quorl::test::TempDir dir;
    const auto path = dir / "autostart" / "quorl.desktop";
    desktop::LoginItem item(QString::fromStdString(path.string()));
    if (c.before != Before::absent) {
        // An outdated entry starts another executable, as after the program moved.
        ASSERT_FALSE(item.registerItem(
            c.before == Before::registered ? kExecutable : QStringLiteral("/usr/bin/old-quorl")));
    }
    const ino_t inodeBefore = c.before == Before::absent ? 0 : quorl::test::fileStatus(path).st_ino;

    QStringList logged;
    setLoginItem(item, c.wanted, kExecutable, [&](const QString& line) { logged << line; });

    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
    EXPECT_EQ(item.status(kExecutable), c.after);
    if (c.after == Status::registered && c.before != Before::absent) {
        EXPECT_EQ(quorl::test::fileStatus(path).st_ino != inodeBefore, c.rewritten);
    }
    if (c.after == Status::registered) {
        EXPECT_NE(quorl::test::readFile(path).find("Exec=\"/opt/Quorl App/quorl\"\n"), std::string::npos);
    } else {
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(SettingByFile, LoginItemSync,
                         ::testing::Values(Case{true, Before::absent, Status::registered, true},
                                           Case{true, Before::registered, Status::registered, false},
                                           Case{true, Before::outdated, Status::registered, true},
                                           Case{false, Before::absent, Status::notRegistered, false},
                                           Case{false, Before::registered, Status::notRegistered, false},
                                           Case{false, Before::outdated, Status::notRegistered, false}),
                         caseName);

TEST(LoginItemSyncFailure, isLoggedAsOneLineAndNothingElse) {
    quorl::test::TempDir dir;
    // A file where the autostart folder should be: the entry cannot be written.
    quorl::test::writeFile(dir / "autostart", "not a folder");
    desktop::LoginItem blocked(QString::fromStdString((dir / "autostart" / "quorl.desktop").string()));
    QStringList logged;
    setLoginItem(blocked, true, kExecutable, [&](const QString& line) { logged << line; });
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Quorl: login-item register failed: cannot "))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[0].endsWith("Not a directory")) << logged[0].toStdString();

    // A folder that is a link to itself: the entry can be neither read nor removed.
    std::filesystem::create_symlink("loop", dir / "loop");
    desktop::LoginItem stuck(QString::fromStdString((dir / "loop" / "quorl.desktop").string()));
    logged.clear();
    setLoginItem(stuck, false, kExecutable, [&](const QString& line) { logged << line; });
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Quorl: login-item unregister failed: cannot remove "))
        << logged[0].toStdString();
}

// A FIFO where the entry belongs is never opened (it would hold the main thread), replaced or removed;
// with the setting on, the refusal is logged.
TEST(LoginItemSyncFailure, aFifoIsLeftAlone) {
    quorl::test::TempDir dir;
    const auto path = dir / "quorl.desktop";
    quorl::test::FifoWatch fifo(path);
    desktop::LoginItem item(QString::fromStdString(path.string()));
    for (const bool wanted : {true, false}) {
        QStringList logged;
        setLoginItem(item, wanted, kExecutable, [&](const QString& line) { logged << line; });
        if (wanted) {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_EQ(logged[0],
                      "Quorl: login-item register failed: " + QString::fromStdString(path.string()) +
                          " is not a regular file; left as it is");
        } else {
            EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
        }
        EXPECT_TRUE(std::filesystem::is_fifo(path));
    }
    EXPECT_EQ(fifo.stop(), 0);
}

}  // namespace
}  // namespace quorl::app::test
