// The main window: its fixed frame, what counts as an appearance, and closing with and without a tray.
#include "Quorl/App/MainWindow.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorl::app::test {
namespace {

TEST(MainWindow, isTheFixedFramelessQuorlWindowWithTheContentOverTheBackground) {
    MainWindow window([] { return true; });
    auto* content = new QWidget;
    window.setContent(content);
    window.present();
    EXPECT_EQ(window.objectName(), "quorl-main");
    EXPECT_EQ(window.windowTitle(), "Quorl");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.minimumSize(), QSize(420, 560));
    EXPECT_EQ(window.maximumSize(), QSize(420, 560));
    EXPECT_EQ(content->parentWidget(), &window);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 420, 560));
    // The background lets clicks through to the content everywhere.
    EXPECT_EQ(window.childAt(10, 10), content);
    EXPECT_EQ(window.childAt(410, 550), content);
}

TEST(MainWindow, anAppearanceIsShowingAHiddenWindowNotRaisingOrUnminimisingIt) {
    MainWindow window([] { return true; });
    QSignalSpy appeared(&window, &MainWindow::appeared);
    QSignalSpy presented(&window, &MainWindow::presented);

    window.present();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(appeared.count(), 1);

    window.present();  // "Open Quorl" while it is open: brought forward only
    EXPECT_EQ(appeared.count(), 1);

    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());
    window.present();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(appeared.count(), 1);

    window.close();  // hidden, not destroyed
    EXPECT_FALSE(window.isVisible());
    window.present();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(appeared.count(), 2);
    EXPECT_EQ(presented.count(), 4);
}

TEST(MainWindow, closingHidesItAndQuitsOnlyWithoutATray) {
    for (bool tray : {true, false}) {
        MainWindow window([tray] { return tray; });
        QSignalSpy quit(&window, &MainWindow::quitRequested);
        window.present();
        EXPECT_TRUE(window.close());
        EXPECT_FALSE(window.isVisible()) << "tray " << tray;
        EXPECT_EQ(quit.count(), tray ? 0 : 1) << "tray " << tray;
    }
}

// Qt's warnings while a test body runs.
QStringList qtWarnings;
void recordWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    qtWarnings << text;
}

// A headless start prints only Quorl's own lines: where the platform cannot stack windows (offscreen,
// here), presenting does not ask it to raise one, which would only print a warning.
TEST(MainWindow, presentingOnAPlatformWithoutStackingWarnsOfNothing) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    MainWindow window([] { return false; });
    qtWarnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    window.present();
    window.setWindowState(Qt::WindowMinimized);
    window.present();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(qtWarnings, QStringList());
}

}  // namespace
}  // namespace quorl::app::test
