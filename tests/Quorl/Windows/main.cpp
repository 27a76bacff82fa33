// The windows' tests run inside one QApplication on the offscreen platform (see Screenshot.h).
#include <gtest/gtest.h>

#include <QApplication>

#include "Screenshot.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    quorl::test::prepareOffscreenPlatform();
    QApplication app(argc, argv);
    quorl::test::prepareApplication();
    return RUN_ALL_TESTS();
}
