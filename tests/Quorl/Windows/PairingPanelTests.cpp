#include <gtest/gtest.h>

#include "Quorl/Windows/ActivityIndicator.h"
#include "Quorl/Windows/PairingCodeArea.h"
#include "Quorl/Windows/PairingPanel.h"
#include "ScannedCode.h"
#include "Screenshot.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using Mode = PairingCodeArea::Mode;
using test::ViewHarness;

struct ModeCase {
    bool hasCode;
    bool hostAvailable;
    Mode mode;
};

class CodeAreaMode : public testing::TestWithParam<ModeCase> {};

TEST_P(CodeAreaMode, TheCodeComesFirstThenAHostOnItsWay) {
    EXPECT_EQ(PairingCodeArea::modeFor(GetParam().hasCode, GetParam().hostAvailable), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Panel, CodeAreaMode,
                         testing::Values(ModeCase{true, true, Mode::code}, ModeCase{true, false, Mode::code},
                                         ModeCase{false, true, Mode::waiting},
                                         ModeCase{false, false, Mode::noNetwork}));

class PairingPanelTest : public testing::Test {
  protected:
    PairingPanel& show(int topInset = 53) {
        panel = std::make_unique<PairingPanel>(v.hub(), "Pair your iPhone", topInset, v.clock);
        panel->resize(420, 507);
        EXPECT_TRUE(quorl::test::showOnScreen(*panel, 1));
        ViewHarness::settle();
        return *panel;
    }
    // The next refresh pass reads the addresses again.
    void addresses(std::vector<std::string> addresses, std::vector<std::string> pointToPoint = {}) {
        v.h.host->addresses = std::move(addresses);
        v.h.host->pointToPoint = std::move(pointToPoint);
        v.hub().refreshPairingQR();
    }

    ViewHarness v;
    std::unique_ptr<PairingPanel> panel;
};

TEST_F(PairingPanelTest, FollowsTheCodeTheHostAndTheHotspotFlag) {
    v.start();
    show();
    EXPECT_EQ(panel->codeArea().mode(), Mode::code);
    EXPECT_FALSE(panel->showsHotspotAdvice());

    addresses({"172.20.10.2"}, {"172.20.10.2"});  // through the phone's hotspot
    EXPECT_EQ(panel->codeArea().mode(), Mode::code);
    EXPECT_TRUE(panel->showsHotspotAdvice());

    addresses({});
    EXPECT_EQ(panel->codeArea().mode(), Mode::noNetwork);
    EXPECT_FALSE(panel->showsHotspotAdvice());

    addresses({"192.168.1.20"});
    EXPECT_EQ(panel->codeArea().mode(), Mode::code);
}

TEST_F(PairingPanelTest, TheCodeOnScreenScansToThePairingPayload) {
    v.start();
    show();
    for (int ratio : {1, 2}) {
        const QImage screen = quorl::test::screenshot(*panel, QStringLiteral("pairing-panel"), ratio);
        EXPECT_EQ(quorl::test::scannedCode(screen), v.hub().qrCode().payload) << "at pixel ratio " << ratio;
        // The card is white right up to its margin; the code's own quiet zone lies inside it.
        const QRect card = panel->codeArea().geometry();
        EXPECT_EQ(quorl::test::pixelAt(screen, card.left() + 12, card.top() + 12), QColor(Qt::white));
        panel->hide();
    }
}

TEST_F(PairingPanelTest, TheInsetBelowRaisesTheContentByHalfOfIt) {
    v.start();
    show(0);
    const int lowered = panel->codeArea().y();
    show(53);
    EXPECT_NEAR(lowered - panel->codeArea().y(), 26.5, 0.5);
}

TEST(PairingCodeArea, SpinsOnlyWhileTheCodeIsOnItsWay) {
    quorl::test::SteppedFrameClock clock;
    PairingCodeArea area(clock);
    area.setContent(QrCode(), true);
    ASSERT_TRUE(quorl::test::showOnScreen(area, 1));
    auto* spinner = area.findChild<ActivityIndicator*>();
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_EQ(clock.frameHolders(), 1);
    const int before = spinner->leadingSpoke();
    clock.advance(0.25);
    EXPECT_EQ(spinner->leadingSpoke(), (before + 3) % ActivityIndicator::kSpokes);

    area.setContent(*QrCode::encode("{}"), true);
    EXPECT_EQ(area.mode(), Mode::code);
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_EQ(clock.frameHolders(), 0);
}

}  // namespace
}  // namespace quorl::app
