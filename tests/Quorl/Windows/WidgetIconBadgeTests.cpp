/*
 * Tests how a widget's icon becomes badge content and how WidgetIconBadge fetches PNG bytes.
 * badgeContent maps an optional icon, plus whether an image is ready, to a kind, a value, a number
 * and a tone, and is checked over a table of cases. The badge tests call setIcon, which emits
 * pngWanted for a PNG it has no image for, and then setPngBytes, whose bytes are used only when
 * their key matches the icon now shown and they decode. The screenshot test draws five badges in
 * light and dark at pixel ratios 1 and 2 and samples the fitted image.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>

#include "IconFixtures.h"
#include "Quorl/Windows/WidgetIconBadge.h"
#include "Screenshot.h"

namespace quorl::app {
namespace {

using Kind = BadgeContent::Kind;
using Tone = Theme::Foreground;
using kit::WidgetIcon;

// One row of the badgeContent table: the icon, whether an image is ready, and the content expected
// back.
struct ChoiceCase {
    const char* name;
    std::optional<WidgetIcon> icon;
    bool hasImage;
    BadgeContent content;

    // Lets googletest print a failing case by its name instead of its bytes.
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

class BadgeChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(BadgeChoice, FollowsTheIconKind) {
    EXPECT_EQ(badgeContent(GetParam().icon, GetParam().hasImage), GetParam().content);
}

// The lambda names each instance after its case. A symbol ignores the ready flag: unknownSymbol
// passes true and still gets a symbol. Text is kept verbatim, markup included.
INSTANTIATE_TEST_SUITE_P(
    Icons, BadgeChoice,
    testing::Values(
        ChoiceCase{"none", std::nullopt, false, {Kind::symbol, "square.dashed", 14, Tone::tertiary}},
        ChoiceCase{"symbol",
                   WidgetIcon{WidgetIcon::Kind::sfSymbol, "cpu"},
                   false,
                   {Kind::symbol, "cpu", 16, Tone::secondary}},
        // A name the table lacks is passed on unchanged; it draws nothing.
        ChoiceCase{"unknownSymbol",
                   WidgetIcon{WidgetIcon::Kind::sfSymbol, "x.y.z"},
                   true,
                   {Kind::symbol, "x.y.z", 16, Tone::secondary}},
        ChoiceCase{
            "emoji", WidgetIcon{WidgetIcon::Kind::emoji, "🔥"}, false, {Kind::text, "🔥", 17, Tone::primary}},
        ChoiceCase{"markup",
                   WidgetIcon{WidgetIcon::Kind::emoji, "<b>x</b>"},
                   false,
                   {Kind::text, "<b>x</b>", 17, Tone::primary}},
        ChoiceCase{"pngLoaded",
                   WidgetIcon{WidgetIcon::Kind::png, "ab12"},
                   true,
                   {Kind::image, "", 2, Tone::primary}},
        ChoiceCase{"pngPending",
                   WidgetIcon{WidgetIcon::Kind::png, "ab12"},
                   false,
                   {Kind::symbol, "photo", 14, Tone::tertiary}}),
    [](const auto& info) { return std::string(info.param.name); });

WidgetIcon png(const char* value) {
    return {WidgetIcon::Kind::png, value};
}

// The first setIcon asks for "aaa" and shows the "photo" placeholder until the bytes arrive.
// Setting the same icon again once the image is in emits nothing more.
TEST(WidgetIconBadge, AsksOnceForThePngOfANewIconAndShowsIt) {
    WidgetIconBadge badge;
    QSignalSpy wanted(&badge, &WidgetIconBadge::pngWanted);
    badge.setIcon(png("aaa"));
    ASSERT_EQ(wanted.count(), 1);
    EXPECT_EQ(wanted.at(0).at(0).toString(), "aaa");
    EXPECT_EQ(badge.content().value, "photo");
    badge.setPngBytes("aaa", test::solidPng(QSize(32, 32), Qt::blue));
    EXPECT_EQ(badge.content().kind, Kind::image);
    badge.setIcon(png("aaa"));  // a redraw with the same icon: nothing is fetched again
    EXPECT_EQ(wanted.count(), 1);
}

// Bytes for "old" are ignored both after an emoji replaced it and after another PNG did. Only the
// "new" bytes turn the badge into an image.
TEST(WidgetIconBadge, ALoadForAnIconNoLongerShownIsDiscarded) {
    WidgetIconBadge badge;
    badge.setIcon(png("old"));
    badge.setIcon(WidgetIcon{WidgetIcon::Kind::emoji, "🐦"});
    badge.setPngBytes("old", test::solidPng(QSize(8, 8), Qt::blue));
    EXPECT_EQ(badge.content().kind, Kind::text);

    badge.setIcon(png("new"));
    badge.setPngBytes("old", test::solidPng(QSize(8, 8), Qt::blue));
    EXPECT_EQ(badge.content().value, "photo");
    badge.setPngBytes("new", test::solidPng(QSize(8, 8), Qt::blue));
    EXPECT_EQ(badge.content().kind, Kind::image);
}

// Switching from one loaded PNG to another asks again, so there are two signals, but keeps drawing
// the first image meanwhile. A nullopt answer for the new key falls back to the placeholder rather
// than the old image.
TEST(WidgetIconBadge, TheOldImageStaysUntilTheNewPngArrives) {
    WidgetIconBadge badge;
    QSignalSpy wanted(&badge, &WidgetIconBadge::pngWanted);
    badge.setIcon(png("first"));
    badge.setPngBytes("first", test::solidPng(QSize(8, 8), Qt::blue));
    badge.setIcon(png("second"));
    EXPECT_EQ(wanted.count(), 2);
    EXPECT_EQ(badge.content().kind, Kind::image);
    badge.setPngBytes("second", std::nullopt);  // the store holds no bytes
    EXPECT_EQ(badge.content().value, "photo");
}

// Unlike a switch between PNGs, a symbol replaces the image at once and forgets it. Returning to
// "first" therefore asks again and shows the placeholder.
TEST(WidgetIconBadge, AnotherKindOfIconDropsTheImageAtOnce) {
    WidgetIconBadge badge;
    QSignalSpy wanted(&badge, &WidgetIconBadge::pngWanted);
    badge.setIcon(png("first"));
    badge.setPngBytes("first", test::solidPng(QSize(8, 8), Qt::blue));
    badge.setIcon(WidgetIcon{WidgetIcon::Kind::sfSymbol, "tv"});
    EXPECT_EQ(badge.content().value, "tv");
    badge.setIcon(png("first"));
    EXPECT_EQ(wanted.count(), 2);  // fetched again
    EXPECT_EQ(badge.content().value, "photo");
}

// Neither bytes that are not a PNG nor a PNG declaring 50000 by 50000 pixels produce an image.
TEST(WidgetIconBadge, BytesThatDoNotDecodeKeepThePlaceholder) {
    WidgetIconBadge badge;
    badge.setIcon(png("bad"));
    badge.setPngBytes("bad", QByteArray("not a png"));
    EXPECT_EQ(badge.content().value, "photo");
    badge.setPngBytes("bad", test::withDeclaredSize(test::solidPng(QSize(8, 8), Qt::blue), 50000, 50000));
    EXPECT_EQ(badge.content().value, "photo");
}

// The five cases side by side on the window background.
class BadgeStrip : public QWidget {
  public:
    // One badge per case, in layout order. Only index 3 gets bytes, so index 4 stays pending.
    BadgeStrip() {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);
        const std::optional<WidgetIcon> icons[] = {
            std::nullopt, WidgetIcon{WidgetIcon::Kind::sfSymbol, "gauge.with.dots.needle.67percent"},
            WidgetIcon{WidgetIcon::Kind::emoji, "☕"}, png("loaded"), png("pending")};
        for (const auto& icon : icons) {
            auto* badge = new WidgetIconBadge(this);
            badge->setIcon(icon);
            layout->addWidget(badge);
            badges.push_back(badge);
        }
        // A wide image: fitted with its aspect kept inside the 2-pixel inset.
        badges[3]->setPngBytes("loaded", test::solidPng(QSize(200, 100), QColor(20, 120, 220)));
    }
    // Kept in the order of icons, so the loaded PNG is always at index 3.
    std::vector<WidgetIconBadge*> badges;
};

// In each appearance and ratio, the centre and row 7.5 show the image colour. Row 5.5, above the
// image, and column 0.5, in the left inset, show the window background.
TEST(WidgetIconBadge, Screenshot) {
    for (bool dark : {false, true}) {
        test::setAppearance(dark);
        for (int ratio : {1, 2}) {
            BadgeStrip strip;
            const QImage image =
                test::screenshot(strip, QStringLiteral("badges-%1").arg(dark ? "dark" : "light"), ratio);
            // Samples are offset from the badge's top-left. The half-pixel offsets land on pixel
            // centres.
            const QPoint image4 = strip.badges[3]->geometry().topLeft();
            EXPECT_EQ(test::pixelAt(image, image4.x() + 12, image4.y() + 12), QColor(20, 120, 220));
            // 20 wide and 10 high, centred: rows 7 and 16 are inside, 6 and 17 outside.
            EXPECT_EQ(test::pixelAt(image, image4.x() + 12, image4.y() + 7.5), QColor(20, 120, 220));
            EXPECT_EQ(test::pixelAt(image, image4.x() + 12, image4.y() + 5.5),
                      Theme::background.resolve(dark));
            EXPECT_EQ(test::pixelAt(image, image4.x() + 0.5, image4.y() + 12),
                      Theme::background.resolve(dark));
        }
    }
    // Restores the light appearance so later tests do not start in dark.
    test::setAppearance(false);
}

}  // namespace
}  // namespace quorl::app
