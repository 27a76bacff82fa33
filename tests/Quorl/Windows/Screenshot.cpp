/*
 * Test support that makes Qt rendering the same from machine to machine. prepareOffscreenPlatform
 * must run before the QApplication exists, because it sets the environment the platform plugin
 * reads; prepareApplication runs after that, loading the DejaVu fonts and setting the light
 * appearance. showOnScreen puts a widget on the offscreen screen with the requested pixel ratio,
 * and screenshot builds on it to grab and save a PNG. pixelAt reads a grabbed image in logical
 * coordinates.
 */
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "Quorl/Windows/Appearance.h"

namespace quorl::test {
namespace {

constexpr auto kTextFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr auto kBoldTextFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Rounds each screen's ratio before comparing, so 2.0 matches 2. Returns null if no screen has
// that ratio.
QScreen* screenWithRatio(int ratio) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (qRound(screen->devicePixelRatio()) == ratio) return screen;
    }
    return nullptr;
}

}  // namespace

void prepareOffscreenPlatform() {
    // The offscreen plugin takes its screens from the config file named by
    // QUORL_OFFSCREEN_SCREENS.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QUORL_OFFSCREEN_SCREENS);
    // Pixel ratios come from the screens above, not from the environment of whoever runs the tests.
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    // The locale and time zone are fixed as well, so text and times do not depend on the machine.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
}

void prepareApplication() {
    for (const char* path : {kTextFont, kBoldTextFont}) {
        // addApplicationFont returns -1 when the file cannot be loaded; without the font, text
        // would render differently, so the run stops with qFatal.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) < 0) {
            qFatal("test font %s is missing (scripts/setup installs fonts-dejavu-core)", path);
        }
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    // A 13-pixel size in pixels rather than points, so text size does not depend on the screen's
    // DPI.
    font.setPixelSize(13);
    QApplication::setFont(font);
    // Every test starts from the light palette.
    setAppearance(false);
}

void setAppearance(bool dark) {
    app::applyAppearance(dark);
    // Qt hands the new palette to existing widgets through posted events.
    QCoreApplication::sendPostedEvents();
}

bool showOnScreen(QWidget& widget, int ratio) {
    QScreen* screen = screenWithRatio(ratio);
    if (!screen) {
        ADD_FAILURE() << "no offscreen screen with pixel ratio " << ratio;
        return false;
    }
    // Without this call windowHandle() could still be null on the next line.
    widget.winId();  // makes the native window, so it can be placed on the screen
    widget.windowHandle()->setScreen(screen);
    // Places the window 20 pixels inside the chosen screen's top-left corner, so it lies on that
    // screen.
    widget.move(screen->geometry().topLeft() + QPoint(20, 20));
    widget.show();
    // qWaitForWindowExposed returns false if the window is not exposed in time.
    if (QTest::qWaitForWindowExposed(&widget)) return true;
    ADD_FAILURE() << "window never exposed";
    return false;
}

QImage screenshot(QWidget& widget, const QString& name, int ratio) {
    if (!showOnScreen(widget, ratio)) return {};
    QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(QUORL_SCREENSHOT_DIR);
    // mkpath creates the folder and any missing parents, and succeeds if they already exist.
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(ratio);
    // A save that fails marks the test as failed but still returns the picture, so pixel checks
    // can go on.
    if (!image.save(file)) ADD_FAILURE() << "could not save " << file.toStdString();
    return image;
}

QColor pixelAt(const QImage& image, double x, double y) {
    const double ratio = image.devicePixelRatio();
    // Scales and truncates: (10.5, 3) at ratio 2 reads physical pixel (21, 6).
    return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

}  // namespace quorl::test
