#include <gtest/gtest.h>

#include <QPainter>

#include "Quorl/Windows/Bird.h"
#include "Quorl/Windows/BirdView.h"
#include "Quorl/Windows/Theme.h"
#include "Screenshot.h"

namespace quorl::app {
namespace {

// Points of the drawing (61 by 46 units) scaled into an image of that size times scale.
QColor at(const QImage& image, double unitX, double unitY, double scale) {
    return image.pixelColor(static_cast<int>(unitX * scale), static_cast<int>(unitY * scale));
}

TEST(Bird, IsOneColourWithTransparentSurroundingsAndEye) {
    const QColor accent = Theme::accent.resolve(false);
    const QImage image = Bird::image(QSize(122, 92), 1, accent);
    EXPECT_NEAR(Bird::aspectRatio(), 61.0 / 46.0, 1e-9);
    EXPECT_EQ(at(image, 29, 30, 2), accent);     // the body
    EXPECT_EQ(at(image, 39, 11, 2).alpha(), 0);  // the eye
    EXPECT_EQ(at(image, 2, 44, 2).alpha(), 0);   // outside, bottom left
    EXPECT_EQ(at(image, 59, 2, 2).alpha(), 0);   // outside, top right
    // Every pixel is the tint at some coverage: premultiplied, each channel is alpha times the tint's.
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = premultiplied.pixel(x, y);
            const double coverage = qAlpha(pixel) / 255.0;
            ASSERT_NEAR(qRed(pixel), accent.red() * coverage, 1) << x << "," << y;
            ASSERT_NEAR(qGreen(pixel), accent.green() * coverage, 1) << x << "," << y;
            ASSERT_NEAR(qBlue(pixel), accent.blue() * coverage, 1) << x << "," << y;
        }
    }
}

TEST(Bird, RendersAtThePixelRatio) {
    const QImage image = Bird::image(QSize(61, 46), 2, Qt::black);
    EXPECT_EQ(image.size(), QSize(122, 92));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    EXPECT_EQ(at(image, 29, 30, 2), QColor(Qt::black));
}

TEST(Bird, TrayIconIsAMaskAtTheTraySizes) {
    const QIcon icon = Bird::trayIcon(Qt::white);
    EXPECT_TRUE(icon.isMask());
    for (int side : {16, 22, 24, 32}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
        const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
        EXPECT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.pixelColor(side / 2 - 1, side / 2 + side / 8), QColor(Qt::white)) << side;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

// The bird at the sizes it is used at, on both backgrounds, and the tray icon on a dark and a light
// panel.
class BirdSheet : public QWidget {
  public:
    BirdSheet() { setFixedSize(420, 200); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (bool dark : {false, true}) {
            const int top = dark ? 100 : 0;
            painter.fillRect(0, top, width(), 100, Theme::background.resolve(dark));
            double x = 10;
            for (double height : {16.0, 22.0, 30.0, 60.0, 90.0}) {
                Bird::paint(painter, QRectF(x, top + 5, height * Bird::aspectRatio(), height),
                            Theme::accent.resolve(dark));
                x += height * Bird::aspectRatio() + 10;
            }
            const QIcon tray = Bird::trayIcon(dark ? Qt::white : Qt::black);
            painter.fillRect(10, top + 70, 60, 26, dark ? QColor(32, 32, 32) : QColor(236, 236, 236));
            tray.paint(&painter, QRect(14, top + 72, 22, 22));
            tray.paint(&painter, QRect(44, top + 75, 16, 16));
        }
    }
};

TEST(Bird, Screenshot) {
    BirdSheet sheet;
    for (int ratio : {1, 2}) {
        const QImage image = test::screenshot(sheet, QStringLiteral("bird"), ratio);
        // The 90-high bird's body in the light half, and in the dark half.
        const double x =
            10 + (16 + 22 + 30 + 60) * Bird::aspectRatio() + 40 + 29.0 / 61 * 90 * Bird::aspectRatio();
        EXPECT_EQ(test::pixelAt(image, x, 5 + 30.0 / 46 * 90), Theme::accent.resolve(false));
        EXPECT_EQ(test::pixelAt(image, x, 105 + 30.0 / 46 * 90), Theme::accent.resolve(true));
    }
}

TEST(BirdView, LeavesRoomForItsLargestScale) {
    BirdView bird(30, 1.12);
    EXPECT_EQ(bird.height(), 34);  // ceil(30 * 1.12)
    EXPECT_EQ(bird.width(), static_cast<int>(std::ceil(30 * 1.12 * Bird::aspectRatio())));
    bird.setScale(1.12);
    const QImage image = test::screenshot(bird, QStringLiteral("bird-view-enlarged"), 2);
    // The body, enlarged around the middle of the widget.
    EXPECT_EQ(test::pixelAt(image, bird.width() / 2.0 - 1, bird.height() / 2.0 + 6),
              Theme::accent.resolve(false));
}

}  // namespace
}  // namespace quorl::app
