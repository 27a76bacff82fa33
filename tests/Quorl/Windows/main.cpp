// The windows' tests run inside one QApplication on the offscreen platform (see Screenshot.h), with
// Qt's test paths so that nothing reaches the user's own folders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "Screenshot.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    quorl::test::prepareOffscreenPlatform();
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    quorl::test::prepareApplication();
    return RUN_ALL_TESTS();
}
