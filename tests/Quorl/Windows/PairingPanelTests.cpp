/*
 * Tests the pairing panel and its code area. A table of cases covers modeFor, which chooses
 * between showing the code, waiting for it, or reporting no network. The fixture builds the panel
 * over the harness hub, rewrites the fake host's addresses and asks the hub to remake the QR.
 * Screenshot tests scan the drawn code back to the hub's payload. They also check that the code is
 * pure black and white, square, centred and sized with its quiet zone to kCodeSide. Further tests
 * check the Wi-Fi line break, the bottom inset, and that the spinner holds the frame clock only
 * while waiting.
 */
#include <gtest/gtest.h>

#include <QTextLayout>

#include "Quorl/Controller/QrImage.h"
#include "Quorl/Windows/ActivityIndicator.h"
#include "Quorl/Windows/PairingCodeArea.h"
#include "Quorl/Windows/PairingPanel.h"
#include "Quorl/Windows/TextLabel.h"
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

// A code present wins whatever the host, and only without a code does host availability choose
// waiting or no network.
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
        // Each call replaces the previous panel, so a test can build it again with another inset
        // or appearance.
        panel = std::make_unique<PairingPanel>(v.hub(), "Pair your iPhone", topInset, v.clock);
        panel->resize(420, 507);
        EXPECT_TRUE(quorl::test::showOnScreen(*panel, 1));
        ViewHarness::settle();
        return *panel;
    }
    // The next refresh pass reads the addresses again.
    void addresses(std::vector<std::string> addresses, std::vector<std::string> pointToPoint = {}) {
        v.h.host->addresses = std::move(addresses);
        // Addresses also listed as point-to-point are what the panel treats as a hotspot
        // connection in the first test.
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

    // The same address in both lists shows the hotspot advice while the code stays up.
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
        // A pixel 12 in from the card's corner must be pure white, so the card's own background
        // holds no tint there.
        EXPECT_EQ(quorl::test::pixelAt(screen, card.left() + 12, card.top() + 12), QColor(Qt::white));
        panel->hide();
    }
}

// The code as drawn on the card, in device pixels of a screenshot: the box its dark modules fill, and
// whether the card's inside holds anything but pure black and pure white (smoothing makes greys).
struct DrawnCode {
    // The union of every pure black pixel's one-pixel rectangle, so the bounding box of the code's
    // dark modules.
    QRect dark;
    bool onlyBlackAndWhite = true;
};

DrawnCode drawnCode(const QImage& screen, const QRect& card) {
    const double ratio = screen.devicePixelRatio();
    // Inside the rounded corners, whose edge is smoothed.
    const int inset = 6;
    // The card is converted to device pixels after the inset. For example, a card at x 100 and 240
    // wide gives, at ratio 2, a left edge of 212 and a width of 456.
    const QRect inside(static_cast<int>((card.left() + inset) * ratio),
                       static_cast<int>((card.top() + inset) * ratio),
                       static_cast<int>((card.width() - 2 * inset) * ratio),
                       static_cast<int>((card.height() - 2 * inset) * ratio));
    DrawnCode drawn;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            // Exact comparison: any grey from smoothing, even one level off, clears
            // onlyBlackAndWhite.
            const bool black = pixel == qRgb(0, 0, 0);
            if (!black && pixel != qRgb(255, 255, 255)) drawn.onlyBlackAndWhite = false;
            if (black) drawn.dark |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

struct CodeCase {
    const char* name;
    const char* hostName;
    bool macAddress;

    friend void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.name; }
};

// The fixture's panel and harness are combined with a code case as parameter.
class PairingCodeSize : public PairingPanelTest, public testing::WithParamInterface<CodeCase> {};

// The code with its four-module quiet zone fills the card's 200-point square, within a few percent, at
// both pixel ratios, sharp, centred, and a scanner reads it.
TEST_P(PairingCodeSize, FillsTwoHundredPointsSharpAndScans) {
    v.h.host->name = GetParam().hostName;
    // Host name and MAC are set before start, so the first code the hub makes already uses them.
    if (GetParam().macAddress) v.h.host->macs = {{"192.168.1.20", "0a:1b:2c:3d:4e:5f"}};
    v.start();
    const int modules = v.hub().qrCode().width;
    for (bool dark : {false, true}) {
        quorl::test::setAppearance(dark);
        for (int ratio : {1, 2}) {
            show();
            const QString name =
                QStringLiteral("pairing-code-%1-%2").arg(GetParam().name, dark ? "dark" : "light");
            const QImage screen = quorl::test::screenshot(*panel, name, ratio);
            const QRect card = panel->codeArea().geometry();
            const DrawnCode drawn = drawnCode(screen, card);
            SCOPED_TRACE(testing::Message() << modules << " modules, pixel ratio " << ratio << ", "
                                            << (dark ? "dark" : "light"));
            EXPECT_TRUE(drawn.onlyBlackAndWhite);
            EXPECT_EQ(drawn.dark.width(), drawn.dark.height());
            // The dark box spans the modules only; adding 4 quiet modules per side scales it by
            // (modules+8)/modules. For example, 25 modules drawn 330 pixels wide give 330 × 33 /
            // 25 = 435.6.
            const double withQuietZone = drawn.dark.width() * (modules + 8.0) / modules;
            EXPECT_NEAR(withQuietZone, PairingCodeArea::kCodeSide * ratio,
                        kWholePixelTolerance * PairingCodeArea::kCodeSide * ratio + 1);
            const int left = drawn.dark.left() - card.left() * ratio;
            // The card's last device column is right()·ratio + ratio − 1. For example, at ratio 2
            // a card whose right() is 299 ends at column 599. The margins on the two sides must
            // differ by at most one pixel.
            const int right = card.right() * ratio + ratio - 1 - drawn.dark.right();
            EXPECT_LE(std::abs(left - right), 1);
            EXPECT_EQ(quorl::test::scannedCode(screen), v.hub().qrCode().payload);
        }
    }
    quorl::test::setAppearance(false);
}

INSTANTIATE_TEST_SUITE_P(Panel, PairingCodeSize,
                         testing::Values(CodeCase{"short", "Desk", false},
                                         CodeCase{"long", "Ann's ThinkPad X1 Carbon", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Wi-Fi" is one word to a reader: the message never breaks a line after its hyphen, whatever the width.
TEST_F(PairingPanelTest, TheNoNetworkMessageKeepsWiFiTogether) {
    // With no addresses before start, the panel opens straight into the no-network mode.
    v.h.host->addresses = {};
    v.start();
    for (bool dark : {false, true}) {
        quorl::test::setAppearance(dark);
        for (int ratio : {1, 2}) {
            show();
            quorl::test::screenshot(
                *panel, QStringLiteral("pairing-no-network-%1").arg(dark ? "dark" : "light"), ratio);
            panel->hide();
        }
    }
    quorl::test::setAppearance(false);
    ASSERT_EQ(panel->codeArea().mode(), Mode::noNetwork);
    const TextLabel* message = nullptr;
    // The message is found by its text containing "Ethernet", and the last such label wins.
    for (const TextLabel* label : panel->codeArea().findChildren<TextLabel*>()) {
        if (label->text().contains(QStringLiteral("Ethernet"))) message = label;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("Connect this computer to Wi-")));
    // The label's text is laid out directly in its callout font, with breaks allowed anywhere, at
    // every width from 40 to 400. This checks that the string itself never leaves "Wi-" at a
    // line's end.
    for (int width = 40; width <= 400; width += 4) {
        QTextLayout layout(message->text(), textFont(TextStyle::callout));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimming drops the space a line ends with, so a line ending "Wi- " is still caught.
            const QString text = message->text().mid(line.textStart(), line.textLength()).trimmed();
            EXPECT_FALSE(text.endsWith(QStringLiteral("Wi-"))) << "at width " << width;
        }
        layout.endLayout();
    }
}

TEST_F(PairingPanelTest, TheInsetBelowRaisesTheContentByHalfOfIt) {
    v.start();
    show(0);
    const int lowered = panel->codeArea().y();
    show(53);
    // Going from inset 0 to 53 must raise the code area by half, 26.5, within 0.5 for rounding to
    // whole points.
    EXPECT_NEAR(lowered - panel->codeArea().y(), 26.5, 0.5);
}

TEST(PairingCodeArea, SpinsOnlyWhileTheCodeIsOnItsWay) {
    quorl::test::SteppedFrameClock clock;
    PairingCodeArea area(clock);
    // An empty code with a host available puts the area in waiting, where the spinner runs.
    area.setContent(QrCode(), true);
    ASSERT_TRUE(quorl::test::showOnScreen(area, 1));
    auto* spinner = area.findChild<ActivityIndicator*>();
    EXPECT_TRUE(spinner->isSpinning());
    // While spinning, the indicator is the one holder of frames from the stepped clock.
    EXPECT_EQ(clock.frameHolders(), 1);
    const int before = spinner->leadingSpoke();
    clock.advance(0.25);
    // A quarter second advances the leading spoke by three, wrapping at kSpokes.
    EXPECT_EQ(spinner->leadingSpoke(), (before + 3) % ActivityIndicator::kSpokes);

    // Once a code arrives the mode becomes code, the spinner stops and it releases the clock,
    // leaving no frame holders.
    area.setContent(*QrCode::encode("{}"), true);
    EXPECT_EQ(area.mode(), Mode::code);
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_EQ(clock.frameHolders(), 0);
}

}  // namespace
}  // namespace quorl::app
