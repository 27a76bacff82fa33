// openNotificationSettings with stand-in settings programs on PATH that report how they were started.
#include "Platform/Desktop/NotificationSettings.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

using quorl::desktop::openNotificationSettings;
using quorl::desktop::testing::ScopedEnvironment;
using quorl::test::TempDir;

namespace {

// A program that writes "NAME|ARGUMENTS" to the pipe named by QUORL_TEST_PIPE.
void installStandIn(const std::filesystem::path& folder, const std::string& name) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|%s\\n' \"${0##*/}\" \"$*\" > \"$QUORL_TEST_PIPE\"\n";
    ::chmod(path.c_str(), 0755);
}

}  // namespace

TEST(NotificationSettings, startsTheProgramOfTheCurrentDesktopFirst) {
    struct Case {
        const char* what;
        std::vector<std::string> installed;
        QByteArray desktop;
        std::string started;  // empty: nothing is started
    };
    // The current desktop's program is expected first even when another one is also installed, a
    // desktop list such as "ubuntu:GNOME" counts as GNOME, and another desktop's program is used
    // when the own one is missing.
    const Case cases[] = {
        {"none installed", {}, "GNOME", ""},
        {"GNOME's, no desktop named", {"gnome-control-center"}, "", "gnome-control-center|notifications"},
        {"KDE on KDE", {"gnome-control-center", "systemsettings"}, "KDE", "systemsettings|kcm_notifications"},
        {"GNOME on a GNOME flavour",
         {"systemsettings", "gnome-control-center"},
         "ubuntu:GNOME",
         "gnome-control-center|notifications"},
        {"another desktop's when the own is missing",
         {"systemsettings5"},
         "GNOME",
         "systemsettings5|kcm_notifications"},
        {"XFCE's takes no arguments", {"xfce4-notifyd-config"}, "XFCE", "xfce4-notifyd-config|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        for (const std::string& program : c.installed) installStandIn(folder.path(), program);
        const auto pipe = folder / "started";
        // Opening a FIFO for reading blocks until a writer opens it, which lets the test wait for
        // the started program without polling.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        ScopedEnvironment path("PATH", QByteArray::fromStdString(folder.path().string()));
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        ScopedEnvironment pipeName("QUORL_TEST_PIPE", QByteArray::fromStdString(pipe.string()));

        const bool started = openNotificationSettings();
        EXPECT_EQ(started, !c.started.empty());
        // With nothing started no writer would ever open the pipe, so reading it would block for
        // ever.
        if (!started) continue;
        // Opening the pipe waits for the program to open it for writing.
        std::ifstream report(pipe);
        std::string line;
        std::getline(report, line);
        EXPECT_EQ(line, c.started);
    }
}
