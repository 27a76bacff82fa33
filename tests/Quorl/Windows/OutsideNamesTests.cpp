// Names from outside (a phone's, a widget's) of any size and content: a huge one costs the window no
// more than a short one once shown, and characters that steer a line show as escapes wherever a name
// appears.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>

#include "Quorl/Windows/DeviceTile.h"
#include "Quorl/Windows/StatusView.h"
#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/WidgetIconBadge.h"
#include "Quorl/Windows/WidgetRow.h"
#include "Screenshot.h"
#include "SteppedFrameClock.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using test::ViewHarness;

constexpr std::size_t kHugeName = 900 * 1024;
const QChar kEllipsis(0x2026);

// Each of these in a name would reorder or break the row it is shown in.
constexpr char kHostile[] = "Ann\u202Eenohp \u2066x\u2069 \x1b[31mred\nnext\tcol";
const QStringList kEscapes{"\\u{202E}", "\\u{2066}", "\\u{2069}", "\\u{1B}", "\\u{A}", "\\u{9}"};

bool steersTheLine(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x202E || u == 0x2066 || u == 0x2069) return true;
    }
    return false;
}

TEST(OutsideNames, ATileElidesAHugeNameOnceNotOnEveryPaint) {
    DeviceTile tile;
    tile.setName(QString(kHugeName, QLatin1Char('W')));
    ASSERT_TRUE(quorl::test::showOnScreen(tile, 1));
    tile.grab();
    const int elisions = tile.nameElisions();
    EXPECT_EQ(elisions, 1);
    tile.grab();
    tile.setName(QString(kHugeName, QLatin1Char('W')));  // a refresh with the same name
    tile.grab();
    EXPECT_EQ(tile.nameElisions(), elisions);
    EXPECT_TRUE(tile.shownName().endsWith(kEllipsis));
    EXPECT_LT(tile.shownName().size(), 40);

    tile.setName(QStringLiteral("Desk"));
    tile.grab();
    EXPECT_EQ(tile.nameElisions(), elisions + 1);
    EXPECT_EQ(tile.shownName(), "Desk");
}

TEST(OutsideNames, ARowShowsABoundedPartOfAHugeNameAndLaysItOutOnce) {
    quorl::test::SteppedFrameClock clock;
    WidgetRow row(clock);
    kit::WidgetManifest widget;
    widget.id = "w1";
    while (widget.name.size() < kHugeName) widget.name += "Weather ";
    row.setWidget(widget);
    row.resize(400, row.heightForWidth(400));
    ASSERT_TRUE(quorl::test::showOnScreen(row, 1));
    row.grab();
    const TextLabel& name = row.nameLabel();
    EXPECT_LE(name.text().size(), 201);
    EXPECT_TRUE(name.text().endsWith(kEllipsis));
    EXPECT_LT(row.height(), 200);

    // Another paint, the questions a layout asks, and a refresh with the same manifest: nothing is laid
    // out again.
    const int passes = name.layoutPasses();
    row.grab();
    name.sizeHint();
    name.heightForWidth(name.width());
    row.setWidget(widget);
    row.grab();
    EXPECT_EQ(name.layoutPasses(), passes);
}

// What a person sees of such names in the window, light and dark, at both pixel ratios; the escapes
// are checked in every place a name appears.
TEST(OutsideNamesInTheView, ShowEscapesInTilesRowsMenusBadgesAndTheRenameField) {
    ViewHarness v;
    v.start();
    v.pair("phone-1", kHostile);
    v.pair("phone-2", std::string(kHugeName, 'W'));
    const std::string hostileId =
        v.publish(kHostile, kit::WidgetIcon{kit::WidgetIcon::Kind::emoji, "\u202E\U0001F525"});
    std::string words;
    while (words.size() < kHugeName) words += "Weather ";
    v.publish(words);
    v.publish("\u05e9\u05dc\u05d5\u05dd \u202Dforced\u202C 42");
    StatusView view(v.hub(), v.clock);
    view.resize(420, 507);
    auto screens = [&view](const QString& state) {
        for (bool dark : {false, true}) {
            quorl::test::setAppearance(dark);
            for (int ratio : {1, 2}) {
                ViewHarness::settle();
                quorl::test::screenshot(view, QStringLiteral("%1-%2").arg(state, dark ? "dark" : "light"),
                                        ratio);
                view.hide();
            }
        }
        quorl::test::setAppearance(false);
    };
    screens(QStringLiteral("outside-names"));

    const QString tile = view.tile("phone-1")->shownName();
    EXPECT_FALSE(steersTheLine(tile));
    EXPECT_TRUE(tile.startsWith("Ann\\u{202E}")) << tile.toStdString();

    const QString row = view.row(hostileId)->nameLabel().text();
    EXPECT_FALSE(steersTheLine(row));
    for (const QString& escape : kEscapes) EXPECT_TRUE(row.contains(escape)) << escape.toStdString();
    EXPECT_EQ(view.row(hostileId)->badge().content().value, QString::fromUtf8("\\u{202E}\U0001F525"));

    const std::unique_ptr<QMenu> menu(view.deviceMenu("phone-1"));
    const QString forget = menu->actions().last()->text();
    EXPECT_TRUE(forget.startsWith("Forget Ann\\u{202E}enohp")) << forget.toStdString();
    EXPECT_FALSE(steersTheLine(forget));
    const std::unique_ptr<QMenu> hugeMenu(view.deviceMenu("phone-2"));
    EXPECT_LT(hugeMenu->actions().last()->text().size(), 60);
    EXPECT_LT(hugeMenu->sizeHint().width(), 400);

    view.beginRename(v.hub().pairedDevices().front());
    screens(QStringLiteral("outside-names-rename"));
    const QString field = view.renameField()->text();
    EXPECT_FALSE(steersTheLine(field));
    for (const QString& escape : kEscapes) EXPECT_TRUE(field.contains(escape)) << escape.toStdString();
}

}  // namespace
}  // namespace quorl::app
