/*
 * Checks the window background by recomputing the grain geometry with woodGrainLines and sampling
 * a rendered QuorlBackground at the same places. probes picks pixels far from every line, where
 * the exact background colour must show, and one point on the boldest line, where the colour must
 * lie between background and grain. The tests cover light and dark at pixel ratios 1 and 2, a
 * redraw after a resize and after an appearance change, and mouse presses passing through the
 * background to the widget beneath it.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <cmath>
#include <optional>

#include "PressCounter.h"
#include "Quorl/Windows/QuorlBackground.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WoodGrain.h"
#include "Screenshot.h"

namespace quorl::app {
namespace {

// The height of a grain line at x, between the two points around it.
double lineYAt(const GrainLine& line, double x) {
    for (std::size_t i = 2; i < line.points.size(); ++i) {
        const QPointF a = line.points[i - 1];
        const QPointF b = line.points[i];
        // Linear interpolation between the segment's ends, e.g. a=(0,10), b=(100,30), x=25 gives
        // 10 + 20*25/100 = 15.
        if (x >= a.x() && x <= b.x()) return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
    }
    // An x past every segment takes the last point's height.
    return line.points.back().y();
}

// Pixel centres that no line comes within two pixels of (beyond its half width), and the centre
// pixel of the boldest line at x: exact colours can be expected at the first.
struct Probes {
    std::vector<QPointF> clear;
    QPointF onLine;
};

Probes probes(QSizeF size) {
    Probes found;
    const auto lines = woodGrainLines(size);
    double boldest = 0;
    // Three sample columns, at pixel centres for x 30 and 150 and just inside the right edge for
    // 299.
    for (double x : {30.5, 150.5, 299.5}) {
        // Steps through pixel centres (y + 0.5), so a probe reads the middle of one pixel at ratio
        // 1.
        for (double y = 0.5; y < size.height(); y += 1) {
            double nearest = 1e9;
            for (const GrainLine& line : lines)
                nearest = std::min(nearest, std::abs(lineYAt(line, x) - y) - line.width / 2);
            // The two-pixel margin leaves room for antialiasing, so these pixels should carry the
            // plain background colour.
            if (nearest > 2) found.clear.emplace_back(x, y);
        }
        for (const GrainLine& line : lines) {
            const double y = lineYAt(line, x);
            // Boldness is width times opacity. Lines within 20 pixels of the top or bottom are
            // skipped, so the probe is not taken near an edge.
            if (line.width * line.opacity > boldest && y > 20 && y < size.height() - 20) {
                boldest = line.width * line.opacity;
                found.onLine = QPointF(x, y);
            }
        }
    }
    return found;
}

// Order-free, because the grain may be lighter or darker than the background in either appearance.
bool between(int value, int a, int b) {
    return value >= std::min(a, b) && value <= std::max(a, b);
}

class QuorlBackgroundTest : public testing::Test {
  protected:
    // Puts the application back to light, so a dark test leaves nothing behind for the next one.
    void TearDown() override { test::setAppearance(false); }
};

TEST_F(QuorlBackgroundTest, PaintsTheBackgroundColourWithTheGrainOverIt) {
    for (bool dark : {false, true}) {
        test::setAppearance(dark);
        for (int ratio : {1, 2}) {
            // A fresh widget for each appearance and ratio, so each screenshot is a first paint.
            QuorlBackground background;
            background.resize(420, 560);
            const QImage image = test::screenshot(
                background, QStringLiteral("background-%1").arg(dark ? "dark" : "light"), ratio);
            ASSERT_EQ(image.size(), QSize(420, 560) * ratio);
            const Probes probe = probes(QSizeF(420, 560));
            // With fewer than about a hundred clear probes the exact-colour check below would
            // prove little.
            ASSERT_GT(probe.clear.size(), 100u);
            const QColor colour = Theme::background.resolve(dark);
            for (const QPointF& point : probe.clear) {
                // ASSERT stops at the first wrong pixel and prints its coordinates.
                ASSERT_EQ(test::pixelAt(image, point.x(), point.y()), colour)
                    << point.x() << "," << point.y();
            }
            // On a line the colour lies between the background and the grain colour.
            const QColor grain = Theme::grain.resolve(dark);
            const QColor line = test::pixelAt(image, probe.onLine.x(), probe.onLine.y());
            // Guards the range check below: a probe that missed the line would also pass it, by
            // being exactly the background.
            EXPECT_NE(line, colour);
            EXPECT_TRUE(between(line.red(), colour.red(), grain.red()) &&
                        between(line.green(), colour.green(), grain.green()) &&
                        between(line.blue(), colour.blue(), grain.blue()))
                << line.name().toStdString();
        }
    }
}

TEST_F(QuorlBackgroundTest, RedrawsForANewSizeAndANewAppearance) {
    QuorlBackground background;
    background.resize(300, 200);
    // Paints once at the old size of 300 by 200 before the resize, so the check below shows a
    // repaint and not a first paint.
    test::screenshot(background, QStringLiteral("background-small"), 1);
    background.resize(300, 400);
    // grab() re-renders the already shown widget at its new size, without showing it again.
    QImage image = background.grab().toImage();
    const Probes probe = probes(QSizeF(300, 400));
    // Makes sure the geometry for the new size has lines at all before counting grain pixels.
    ASSERT_GT(probe.onLine.y(), 0);
    // Lines reach the new bottom: pixels below the old height are grain, not stretched or empty.
    int grainBelow = 0;
    // Column 150, from y 210 to 399: 190 pixels below the old height, of which more than 20 must
    // differ from the light background.
    for (int y = 210; y < 400; ++y)
        grainBelow += image.pixelColor(150, y) != Theme::background.resolve(false);
    EXPECT_GT(grainBelow, 20);

    // Same widget and size: only the palette changes, so a clear pixel must now take the dark
    // background colour.
    test::setAppearance(true);
    image = background.grab().toImage();
    const QPointF clear = probe.clear.front();
    EXPECT_EQ(test::pixelAt(image, clear.x(), clear.y()), Theme::background.resolve(true));
}

TEST_F(QuorlBackgroundTest, ClicksPassThroughToWhatLiesBelow) {
    QWidget window;
    window.resize(200, 200);
    auto* below = new test::PressCounter(&window);
    below->setGeometry(window.rect());
    auto* background = new QuorlBackground(&window);
    background->setGeometry(window.rect());
    // Puts the background above the counter, so the click lands on the background first.
    background->raise();
    ASSERT_TRUE(test::showOnScreen(window, 1));
    // Clicks at the window centre, inside both widgets; a count of 1 means the press went through
    // the background to the counter.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(below->presses, 1);
}

}  // namespace
}  // namespace quorl::app
