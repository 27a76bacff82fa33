// The window in its main states, light and dark, rendered into build/screenshots/ for a person to look
// at, with a few exact checks of colours and of the code on screen.
#include <gtest/gtest.h>

#include <QMenu>
#include <map>

#include "IconFixtures.h"
#include "Quorl/Windows/BirdBeatView.h"
#include "Quorl/Windows/BuiltInGallery.h"
#include "Quorl/Windows/DeviceTile.h"
#include "Quorl/Windows/HeaderMenu.h"
#include "Quorl/Windows/PairingCodeArea.h"
#include "Quorl/Windows/PairingPanel.h"
#include "Quorl/Windows/PushButton.h"
#include "Quorl/Windows/RootView.h"
#include "Quorl/Windows/SequentialFade.h"
#include "Quorl/Windows/Sheet.h"
#include "Quorl/Windows/StatusView.h"
#include "Quorl/Windows/Theme.h"
#include "Quorl/Windows/WidgetRow.h"
#include "ScannedCode.h"
#include "Screenshot.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using test::ViewHarness;

// The colour most pixels of a region have: on the window's background, the background colour itself
// (the grain's lines cover less than half of it).
QColor commonColour(const QImage& image, const QRectF& logical) {
    // The screenshot's device pixel ratio, used to turn the logical region into physical pixels.
    const double ratio = image.devicePixelRatio();
    std::map<QRgb, int> counts;
    // Rows in physical pixels: at ratio 2 the region (0, 500, 60, 60) covers rows 1000 to 1119.
    for (int y = static_cast<int>(logical.top() * ratio); y < static_cast<int>(logical.bottom() * ratio);
         ++y) {
        for (int x = static_cast<int>(logical.left() * ratio); x < static_cast<int>(logical.right() * ratio);
             ++x) {
            // Counts each distinct RGB value; at ratio 2 the 60 by 60 region gives 14400 samples.
            ++counts[image.pixel(x, y)];
        }
    }
    // Picks the most frequent value. If two values tie, max_element keeps the first, which is the
    // lower QRgb.
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return QColor::fromRgb(most->first);
}

// Parameterised on the appearance: true runs every test in dark, false in light.
class RootViewScreens : public testing::TestWithParam<bool> {
  protected:
    // The appearance is set before the view is built, so the view starts out in the right palette.
    void SetUp() override { quorl::test::setAppearance(dark()); }
    void TearDown() override {
        // The view is destroyed before the palette goes back to light.
        view.reset();
        quorl::test::setAppearance(false);
    }
    bool dark() const { return GetParam(); }
    RootView& make() {
        // Each test makes the view only after setting up the harness, so the view starts in the
        // state the test prepared.
        view = std::make_unique<RootView>(v.hub(), v.clock);
        return *view;
    }
    QImage screenshot(const QString& state) {
        // Lets pending work finish before the picture is taken.
        ViewHarness::settle();
        return quorl::test::screenshot(*view,
                                       QStringLiteral("root-%1-%2").arg(state, dark() ? "dark" : "light"), 2);
    }
    // The bird's body, a little below and left of its middle, is solid accent.
    QColor birdBody(const QImage& image) {
        const QPoint origin = view->bird().pos();
        // A point 38 right and 44 down from the bird's top-left corner, in view coordinates.
        return quorl::test::pixelAt(image, origin.x() + 38, origin.y() + 44);
    }
    QColor centreOf(const QImage& image, const QWidget& widget, QPoint offset = {}) {
        // Maps into the view's coordinates, because the screenshot is of the whole view.
        const QPoint point = widget.mapTo(view.get(), widget.rect().center() + offset);
        return quorl::test::pixelAt(image, point.x(), point.y());
    }
    // These casts trust the body's content type; each test calls only the one that matches the
    // state it set up.
    StatusView& status() { return *static_cast<StatusView*>(view->body().content()); }
    PairingPanel& panel() { return *static_cast<PairingPanel*>(view->body().content()); }

    ViewHarness v;
    std::unique_ptr<RootView> view;
};

TEST_P(RootViewScreens, UnpairedWithTheCode) {
    v.start();
    make();
    const QImage image = screenshot("unpaired");
    // The bottom-left 60 by 60 square is mostly bare background, so its commonest colour must be
    // the theme background.
    EXPECT_EQ(commonColour(image, QRectF(0, 500, 60, 60)), Theme::background.resolve(dark()));
    EXPECT_EQ(birdBody(image), Theme::accent.resolve(dark()));
    // The QR code on screen must scan back to exactly the hub's payload.
    EXPECT_EQ(quorl::test::scannedCode(image), v.hub().qrCode().payload);
}

TEST_P(RootViewScreens, NoNetwork) {
    // With no host addresses the code area shows its no-network mode, and no hotspot advice.
    v.h.host->addresses = {};
    v.start();
    make();
    screenshot("no-network");
    EXPECT_EQ(panel().codeArea().mode(), PairingCodeArea::Mode::noNetwork);
    EXPECT_FALSE(panel().showsHotspotAdvice());
}

TEST_P(RootViewScreens, ThroughAPhoneHotspot) {
    // An address that is also listed as point-to-point makes the panel show hotspot advice, while
    // the code stays scannable.
    v.h.host->addresses = {"172.20.10.2"};
    v.h.host->pointToPoint = {"172.20.10.2"};
    v.start();
    make();
    const QImage image = screenshot("hotspot");
    EXPECT_TRUE(panel().showsHotspotAdvice());
    EXPECT_EQ(quorl::test::scannedCode(image), v.hub().qrCode().payload);
}

TEST_P(RootViewScreens, PairedWithWidgetsOneOpenOnThePhone) {
    v.start();
    v.pair("phone-1", "Ann's iPhone");
    v.pair("phone-2", "Kitchen & Hall");
    auto phone = v.h.recordControl();
    const auto& catalog = v.hub().builtInCatalog();
    // Installs catalog entries 1 and 2.
    for (std::size_t i = 1; i < 3; ++i) v.hub().installBuiltIn(catalog[i]);
    // The icon is a 32 by 32 solid PNG, published as base64.
    const QByteArray png = quorl::test::solidPng(QSize(32, 32), QColor(40, 120, 220));
    v.publish("Build status", kit::WidgetIcon{kit::WidgetIcon::Kind::png, png.toBase64().toStdString()});
    v.publish("Coffee timer", kit::WidgetIcon{kit::WidgetIcon::Kind::emoji, "\u2615"});
    // The second widget in the hub's list is the one that will be opened.
    const std::string open = v.hub().widgets()[1].id;
    make();
    // The view runs for 0.1 s before the widget opens, and for 0.4 s after it.
    v.clock.advance(0.1);
    v.hub().openWidget(open);
    v.clock.advance(0.4);
    const QImage image = screenshot("paired");

    EXPECT_EQ(status().tile("phone-1")->statusText(), "Connected");
    const WidgetRow& row = *status().row(open);
    const QPoint card = row.card().mapTo(view.get(), QPoint(0, row.card().height() / 2));
    // pixelAt scales by the ratio of 2: x + 0.75 becomes 2x + 1.5, truncated to 2x + 1, the second
    // physical pixel of the card's first column. That pixel must be green.
    EXPECT_EQ(quorl::test::pixelAt(image, card.x() + 0.75, card.y()), Theme::green.resolve(dark()));
    EXPECT_EQ(birdBody(image), Theme::accent.resolve(dark()));
}

TEST_P(RootViewScreens, TheGalleryAtTheWidgetLimit) {
    v.start();
    v.pair("phone-1", "Ann's iPhone");
    const auto& catalog = v.hub().builtInCatalog();
    v.hub().installBuiltIn(catalog[1]);
    v.hub().store().publish("System", "<p>old</p>", std::nullopt, std::nullopt, "system", 1);  // older copy
    while (v.hub().widgets().size() < kWidgetLimit) v.publish("Notes");
    make();
    // 0.6 s covers both 0.3 s legs of the body's fade from the pairing panel to the status view.
    v.clock.advance(0.6);
    view->setGalleryShown(true);
    const QImage image = screenshot("gallery-limit");
    auto* gallery = view->findChild<BuiltInGallery*>();
    EXPECT_TRUE(gallery->showsLimitNote());
    // Centre plus -width/2 + 4 lands near the button's left edge; for a width of 80, centre 39
    // gives x = 3. That pixel must be the accent fill.
    EXPECT_EQ(centreOf(image, gallery->doneButton(), QPoint(-gallery->doneButton().width() / 2 + 4, 0)),
              Theme::accent.resolve(dark()));
}

TEST_P(RootViewScreens, ThePairingSheet) {
    v.start();
    v.pair("phone-1", "Ann's iPhone");
    make();
    v.clock.advance(0.6);
    view->setPairingSheetShown(true);
    const QImage image = screenshot("pairing-sheet");
    auto* done = view->findChild<Sheet*>("pairingSheet")->findChild<PushButton*>("doneButton");
    EXPECT_EQ(centreOf(image, *done, QPoint(-done->width() / 2 + 4, 0)), Theme::accent.resolve(dark()));
    EXPECT_EQ(quorl::test::scannedCode(image), v.hub().qrCode().payload);
}

TEST_P(RootViewScreens, TheRenameAlert) {
    v.start();
    v.pair("phone-1", "Ann's iPhone");
    make();
    v.clock.advance(0.6);
    // Starts a rename of the first paired device, which opens the alert this test photographs.
    status().beginRename(v.hub().pairedDevices().front());
    const QImage image = screenshot("rename");
    auto* save = status().renameAlert()->findChild<PushButton*>("saveButton");
    EXPECT_EQ(centreOf(image, *save, QPoint(-save->width() / 2 + 4, 0)), Theme::accent.resolve(dark()));
}

TEST_P(RootViewScreens, TheHeaderMenu) {
    v.start();
    make();
    // The menu pops up relative to the view's global position, so the view must be on screen
    // first, at ratio 2.
    ASSERT_TRUE(quorl::test::showOnScreen(*view, 2));
    QMenu& menu = view->headerMenu().menu();
    menu.popup(view->headerMenu().mapToGlobal(QPoint(0, view->headerMenu().height())));
    ViewHarness::settle();
    // The menu is its own window, so it is grabbed and saved directly rather than through
    // screenshot().
    const QImage image = menu.grab().toImage();
    image.save(QStringLiteral(QUORL_SCREENSHOT_DIR "/root-menu-%1@2x.png").arg(dark() ? "dark" : "light"));
    // Hides the menu before the checks, so no open popup is left behind.
    menu.hide();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(view->headerMenu().onlineAction().isChecked());
}

// Names each instance dark or light, after its parameter.
INSTANTIATE_TEST_SUITE_P(Appearance, RootViewScreens, testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace quorl::app
