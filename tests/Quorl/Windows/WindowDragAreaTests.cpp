#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "PressCounter.h"
#include "Quorl/Windows/WindowDragArea.h"
#include "Screenshot.h"

namespace quorl::app {
namespace {

class WindowDragAreaTest : public testing::Test {
  protected:
    void SetUp() override {
        window.resize(200, 120);
        area = new WindowDragArea(&window);
        area->setGeometry(0, 0, 200, 52);
        ASSERT_TRUE(test::showOnScreen(window, 1));
    }

    test::PressCounter window;
    WindowDragArea* area = nullptr;
};

// The offscreen platform cannot move windows itself (startSystemMove fails there, as on a window
// manager without the move protocol), so this drives the drag that follows the pointer.
TEST_F(WindowDragAreaTest, ALeftPressDragsTheWindowAndIsNotHandedOn) {
    const QPoint start = window.pos();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(window.presses, 0);
    QTest::mouseMove(window.windowHandle(), QPoint(70, 45));
    EXPECT_EQ(window.pos(), start + QPoint(40, 25));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(70, 45));
    const QPoint after = window.pos();
    QTest::mouseMove(window.windowHandle(), QPoint(10, 10));
    EXPECT_EQ(window.pos(), after);  // released: the window stays
}

TEST_F(WindowDragAreaTest, OtherButtonsAndPressesOutsideReachTheWidgetsBelow) {
    const QPoint start = window.pos();
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, QPoint(30, 20));
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, QPoint(30, 20));
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 80));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 80));
    EXPECT_EQ(window.presses, 2);
    EXPECT_EQ(window.pos(), start);
}

}  // namespace
}  // namespace quorl::app
