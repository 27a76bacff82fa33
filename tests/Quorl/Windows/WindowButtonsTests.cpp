// The window's own close and minimise buttons: their symbols, shown while the pointer is over them,
// are drawn in the text colour on the grey dots, light and dark.
#include <gtest/gtest.h>

#include <QEnterEvent>

#include "Quorl/Windows/RootView.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WindowButtons.h"
#include "Screenshot.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using test::ViewHarness;

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(WindowButtons, HoverSymbolsAreDrawnInTheTextColour) {
    ViewHarness v;
    v.start();
    RootView view(v.hub(), v.clock);
    auto* buttons = view.findChild<WindowButtons*>();
    ASSERT_NE(buttons, nullptr);
    for (bool dark : {false, true}) {
        quorl::test::setAppearance(dark);
        const QColor text = Theme::foreground(view.palette(), Theme::Foreground::primary);
        for (int ratio : {1, 2}) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark" : "light") << " at pixel ratio " << ratio);
            ASSERT_TRUE(quorl::test::showOnScreen(view, ratio));
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QCoreApplication::sendEvent(buttons, &enter);
            ViewHarness::settle();
            const QImage image = quorl::test::screenshot(
                view, QStringLiteral("root-window-buttons-%1").arg(dark ? "dark" : "light"), ratio);
            for (WindowButton* button : {&buttons->closeButton(), &buttons->minimizeButton()}) {
                // The middle of the dot lies on the cross and on the bar. At a pixel ratio of 1 the
                // strokes do not cover a whole pixel there, so it is only nearer the text than the dot.
                const QPointF middle = QRectF(button->mapTo(&view, QPoint(0, 0)), button->size()).center();
                const QColor drawn = quorl::test::pixelAt(image, middle.x(), middle.y());
                const QColor dot = quorl::test::pixelAt(image, middle.x() - WindowButton::kDiameter / 2.0 + 2,
                                                        middle.y() + 2.5);
                if (ratio == 2) {
                    EXPECT_LE(distance(drawn, text), 6) << button->objectName().toStdString();
                } else {
                    EXPECT_LT(distance(drawn, text), distance(drawn, dot))
                        << button->objectName().toStdString();
                }
            }
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(buttons, &leave);
            view.hide();
        }
    }
    quorl::test::setAppearance(false);
}

}  // namespace
}  // namespace quorl::app
