/*
 * Tests WidgetRow, one list entry for a widget manifest, and the publishedText formatter.
 * publishedText turns an optional epoch time into a month, a day and a twelve-hour time, or a dash
 * for absent or unusable values. Rows take a SteppedFrameClock, so the open mark's fade moves only
 * when a test steps the clock. Pointer moves and clicks are sent through the window to check where
 * hover and play apply and what counts as the button. The screenshot test stacks three rows using
 * heightForWidth and checks the open row's border and that a long name adds a line.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <limits>

#include "IconFixtures.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WidgetIconBadge.h"
#include "Quorl/Windows/WidgetRow.h"
#include "Screenshot.h"
#include "SteppedFrameClock.h"

namespace quorl::app {
namespace {

// One formatter case: a name for printing, the optional seconds since the epoch, and the expected
// UTF-8 text.
struct DateCase {
    const char* name;
    std::optional<double> publishedAt;
    const char* text;

    friend void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }
};

class PublishedText : public testing::TestWithParam<DateCase> {};

// The tests run in UTC with the C locale's English month names.
TEST_P(PublishedText, ReadsAsMonthDayAndTwelveHourTime) {
    EXPECT_EQ(publishedText(GetParam().publishedAt), QString::fromUtf8(GetParam().text));
}

// secondsDropped is 59.9 seconds after evening and reads the same, so seconds are cut off, not
// rounded. 43200 is twelve hours after midnight and reads as 12 PM. -60 falls on the previous day
// at 11:59 PM. NaN, infinity and 1e300 all give the same dash as an absent time.
INSTANTIATE_TEST_SUITE_P(
    Dates, PublishedText,
    testing::Values(DateCase{"absent", std::nullopt, "\u2014"},
                    DateCase{"evening", 1702319700.0, "Dec 11 \u00b7 6:35 PM"},
                    DateCase{"secondsDropped", 1702319759.9, "Dec 11 \u00b7 6:35 PM"},
                    DateCase{"midnight", 0.0, "Jan 1 \u00b7 12:00 AM"},
                    DateCase{"noon", 43200.0, "Jan 1 \u00b7 12:00 PM"},
                    DateCase{"beforeEpoch", -60.0, "Dec 31 \u00b7 11:59 PM"},
                    DateCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), "\u2014"},
                    DateCase{"infinite", std::numeric_limits<double>::infinity(), "\u2014"},
                    DateCase{"pastAnyCalendar", 1e300, "\u2014"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses a fixed published time so every row here shows the same date text. The icon is absent
// unless given.
kit::WidgetManifest manifest(const std::string& id, const std::string& name,
                             std::optional<kit::WidgetIcon> icon = std::nullopt) {
    kit::WidgetManifest widget;
    widget.id = id;
    widget.name = name;
    widget.publishedAt = 1702319700.0;
    widget.icon = std::move(icon);
    return widget;
}

class WidgetRowTest : public testing::Test {
  protected:
    // The height is taken from sizeHint after the manifest is set, so the row fits its content at
    // a width of 400.
    void SetUp() override {
        row.setWidget(manifest("w1", "Weather"));
        row.resize(400, row.sizeHint().height());
    }

    // Declared before row. Members are built in declaration order, so the clock exists when row is
    // constructed from it, and it is destroyed after row.
    test::SteppedFrameClock clock;
    WidgetRow row{clock};
};

// Without animation the check is fully shown at once. An enter event marks the row as hovered, yet
// an open row still does not show play.
TEST_F(WidgetRowTest, AnOpenRowShowsTheCheckAndHoverAddsNothing) {
    row.setActive(true, false);
    EXPECT_EQ(row.checkOpacity(), 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovering());
    EXPECT_FALSE(row.showsPlay());
}

// Animated, the check starts at 0, is partway after 0.15 seconds and reaches 1 at 0.3, when the
// row no longer holds frames on the clock. Deactivating without animation drops it to 0 at once.
TEST_F(WidgetRowTest, TheOpenMarkFadesWhenAnimated) {
    row.setActive(true, true);
    EXPECT_EQ(row.checkOpacity(), 0);
    clock.advance(0.15);
    EXPECT_GT(row.checkOpacity(), 0.3);
    EXPECT_LT(row.checkOpacity(), 0.7);
    clock.advance(0.15);
    EXPECT_EQ(row.checkOpacity(), 1);
    EXPECT_EQ(clock.frameHolders(), 0);
    row.setActive(false, false);
    EXPECT_EQ(row.checkOpacity(), 0);
}

// The row sits at y 30 in a 400 by 120 parent, so the pointer can be above it. Half of kSideMargin
// from the left is beside the card, and hover and play cover that margin as well as the card.
TEST(WidgetRow, ThePointerOverTheRowOrItsMarginsShowsPlay) {
    test::SteppedFrameClock clock;
    QWidget list;
    list.resize(400, 120);
    WidgetRow row(clock, &list);
    row.setWidget(manifest("w1", "Weather"));
    row.setGeometry(0, 30, 400, row.sizeHint().height());
    ASSERT_TRUE(test::showOnScreen(list, 1));
    QWindow* window = list.windowHandle();
    const int middle = row.geometry().center().y();
    QTest::mouseMove(window, QPoint(200, 10));  // above the row
    EXPECT_FALSE(row.isHovering());
    QTest::mouseMove(window, QPoint(WidgetRow::kSideMargin / 2, middle));  // the margin beside the card
    EXPECT_TRUE(row.isHovering());
    EXPECT_TRUE(row.showsPlay());
    QTest::mouseMove(window, QPoint(200, middle));  // on the card
    EXPECT_TRUE(row.showsPlay());
    QTest::mouseMove(window, QPoint(200, 10));
    EXPECT_FALSE(row.isHovering());
    EXPECT_FALSE(row.showsPlay());
}

// Clicks on the name, in the empty middle and on the status slot each emit clicked once. A click
// in the side margin emits nothing, although that area counts for hover.
TEST_F(WidgetRowTest, AClickAnywhereOnTheCardRunsTheActionOnce) {
    ASSERT_TRUE(test::showOnScreen(row, 1));
    QSignalSpy clicks(&row, &WidgetRow::clicked);
    const QRect card = row.card().geometry();
    // On the name, in the empty space between the texts and the status slot, and on the slot.
    for (QPoint point : {card.topLeft() + QPoint(60, card.height() / 2), card.center(),
                         QPoint(card.right() - 20, card.center().y())}) {
        QTest::mouseClick(row.windowHandle(), Qt::LeftButton, {}, point);
    }
    EXPECT_EQ(clicks.count(), 3);
    QTest::mouseClick(row.windowHandle(), Qt::LeftButton, {},
                      QPoint(WidgetRow::kSideMargin / 2, card.center().y()));
    EXPECT_EQ(clicks.count(), 3);  // the margins are not the button
}

// A second setWidget with the same PNG icon and a new name emits no new pngWanted and keeps the
// loaded image.
TEST_F(WidgetRowTest, ShowsTheManifestAndAsksForAPngOnlyWhenItsIconChanges) {
    QSignalSpy wanted(&row, &WidgetRow::pngWanted);
    row.setWidget(manifest("w1", "Weather", kit::WidgetIcon{kit::WidgetIcon::Kind::png, "abc"}));
    ASSERT_EQ(wanted.count(), 1);
    row.badge().setPngBytes("abc", test::solidPng(QSize(16, 16), Qt::blue));
    row.setWidget(manifest("w1", "Weather (renamed)", kit::WidgetIcon{kit::WidgetIcon::Kind::png, "abc"}));
    EXPECT_EQ(wanted.count(), 1);
    EXPECT_EQ(row.badge().content().kind, BadgeContent::Kind::image);
}

TEST(WidgetRowScreens, OpenHoveredAndPlainRowsInLightAndDark) {
    for (bool dark : {false, true}) {
        test::setAppearance(dark);
        test::SteppedFrameClock clock;
        QWidget list;
        list.setFixedSize(420, 200);
        list.setAutoFillBackground(true);
        WidgetRow open(clock, &list);
        WidgetRow hovered(clock, &list);
        WidgetRow plain(clock, &list);
        open.setWidget(
            manifest("a", "System",
                     kit::WidgetIcon{kit::WidgetIcon::Kind::sfSymbol, "gauge.with.dots.needle.67percent"}));
        hovered.setWidget(
            manifest("b", "Coffee timer", kit::WidgetIcon{kit::WidgetIcon::Kind::emoji, "\u2615"}));
        auto unpublished = manifest("c", "A widget with a name long enough to wrap onto a second line");
        // Clearing publishedAt makes the plain row show the absent-date text.
        unpublished.publishedAt.reset();
        plain.setWidget(unpublished);
        // Rows are stacked from y 4 with 10 pixels between them, each as tall as heightForWidth
        // gives at 420.
        int y = 4;
        for (WidgetRow* row : {&open, &hovered, &plain}) {
            row->setGeometry(0, y, 420, row->heightForWidth(420));
            y += row->height() + 10;
        }
        open.setActive(true, false);
        // Sent straight to hovered, with no pointer move, so only that row enters the hover state.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&hovered, &enter);
        const QImage image =
            test::screenshot(list, QStringLiteral("widget-rows-%1").arg(dark ? "dark" : "light"), 2);

        // The open row's green border runs along the card's left edge, inside the shape.
        const QRect card = open.card().geometry().translated(open.pos());
        EXPECT_EQ(test::pixelAt(image, card.left() + 0.75, card.center().y()), Theme::green.resolve(dark));
        // The row was sized from heightForWidth, so its height must equal that value.
        EXPECT_EQ(plain.height(), plain.heightForWidth(420));
        EXPECT_GT(plain.height(), open.height());  // its name took two lines
    }
    // Restores the light appearance for later tests.
    test::setAppearance(false);
}

}  // namespace
}  // namespace quorl::app
