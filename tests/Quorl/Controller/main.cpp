// The controller's tests run inside a QCoreApplication (queued hops, timers) with user state isolated:
// Qt's test paths, the C locale and UTC.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
