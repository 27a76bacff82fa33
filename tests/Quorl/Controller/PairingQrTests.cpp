// The pairing QR code: what it holds, when it is rebuilt, and that the drawn image scans back to the
// exact payload bytes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>

#include "Quorl/Controller/QrCode.h"
#include "Quorl/Controller/QrImage.h"
#include "QuorlKit/Models/PairingPayload.h"
#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

using std::chrono::seconds;

class PairingQrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.host->addresses = {"192.168.1.20", "10.0.0.7"};
        h.host->macs = {{"192.168.1.20", "0a:1b:2c:3d:4e:5f"}};
        h.make();
        h.startAndListen();
        rebuilds = std::make_unique<QSignalSpy>(&hub(), &HubController::qrCodeChanged);
    }
    HubController& hub() { return *h.controller; }
    kit::PairingPayload payload() { return *kit::PairingPayload::fromQrData(hub().qrCode().payload); }
    void refreshPass() { h.scheduler->advance(seconds(2)); }

    Harness h;
    std::unique_ptr<QSignalSpy> rebuilds;
};

TEST_F(PairingQrTest, theCodeHoldsEverythingAPhoneNeedsToPair) {
    ASSERT_FALSE(hub().qrCode().isNull());
    auto shown = payload();
    EXPECT_EQ(shown.schemaVersion, 1);
    EXPECT_EQ(shown.host, "192.168.1.20");
    EXPECT_EQ(shown.port, hub().boundPort());
    EXPECT_EQ(shown.pairingToken, hub().pairingService()->currentPairingToken(h.scheduler->now()));
    EXPECT_EQ(shown.certFingerprint, hub().credential()->fingerprint);
    EXPECT_EQ(shown.macName, "Desk");
    EXPECT_EQ(shown.macAddress, "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(shown.macKind, "desktop");
    EXPECT_TRUE(hub().pairingHostAvailable());
    EXPECT_FALSE(hub().pairingHostTethered());
    EXPECT_EQ(hub().addresses(), (QStringList{"192.168.1.20", "10.0.0.7"}));
}

TEST_F(PairingQrTest, theCodeIsRebuiltOnlyWhenHostTokenOrFingerprintChange) {
    refreshPass();
    refreshPass();
    EXPECT_EQ(rebuilds->count(), 0);

    // The token lives 120 s; the first pass after that shows a new one.
    auto firstToken = payload().pairingToken;
    h.scheduler->advance(seconds(120));
    EXPECT_EQ(rebuilds->count(), 1);
    EXPECT_NE(payload().pairingToken, firstToken);

    // A successful pairing uses the token up.
    h.pairPhone("phone-1", "Phone");
    refreshPass();
    EXPECT_EQ(rebuilds->count(), 2);

    // A new first address: new host, and the tethered flag follows it on the same pass.
    h.host->addresses = {"192.0.0.2"};
    h.host->pointToPoint = {"192.0.0.2"};
    refreshPass();
    EXPECT_EQ(rebuilds->count(), 3);
    EXPECT_EQ(payload().host, "192.0.0.2");
    EXPECT_EQ(payload().macAddress, std::nullopt);
    EXPECT_EQ(hub().qrCode().payload.find("macAddress"), std::string::npos);
    EXPECT_TRUE(hub().pairingHostTethered());
}

TEST_F(PairingQrTest, losingEveryAddressRemovesTheCodeAndRegainingOneBuildsItAgain) {
    auto before = hub().qrCode();
    h.host->addresses = {};
    refreshPass();
    EXPECT_TRUE(hub().qrCode().isNull());
    EXPECT_FALSE(hub().pairingHostAvailable());
    EXPECT_FALSE(hub().pairingHostTethered());
    EXPECT_TRUE(hub().addresses().isEmpty());

    h.host->addresses = {"192.168.1.20"};
    refreshPass();
    EXPECT_EQ(rebuilds->count(), 2);
    EXPECT_EQ(hub().qrCode(), before);  // same host, token and fingerprint: same code, built again
    EXPECT_TRUE(hub().pairingHostAvailable());
}

TEST(QrImage, theDrawnCodeScansBackToThePayloadBytes) {
    const std::string bytes =
        R"({"schemaVersion":1,"host":"192.168.1.20","port":8443,"pairingToken":"Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFiY2RlZmdoaWo","certFingerprint":"4f1c9e0d6a2b7c3e8f5a1d9b0c4e7f2a6b3d8c1e5f9a0b4c7d2e6f1a3b8c5d9e","macName":"Desk","macKind":"desktop"})";
    auto code = QrCode::encode(bytes);
    ASSERT_TRUE(code);
    QImage image = renderQrCode(*code);
    const int side = (code->width + 8) * 10;
    ASSERT_EQ(image.width(), side);
    ASSERT_EQ(image.height(), side);
    for (int i = 0; i < side; ++i) {  // the quiet zone is white all round
        ASSERT_EQ(qGray(image.pixel(i, 39)), 255);
        ASSERT_EQ(qGray(image.pixel(39, i)), 255);
        ASSERT_EQ(qGray(image.pixel(side - 40, i)), 255);
    }

    quorl::test::TempDir dir;
    const QString file = QString::fromStdString((dir / "pairing.png").string());
    ASSERT_TRUE(image.save(file, "PNG"));
    QProcess zbar;
    // QR codes only: with every symbology on, zbarimg now and then also reads a stretch of the picture as
    // a linear barcode and prints a second line.
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                QStringLiteral("-Sqrcode.enable"), file});
    ASSERT_TRUE(zbar.waitForFinished(60'000));
    EXPECT_EQ(zbar.exitCode(), 0);
    EXPECT_EQ(zbar.readAllStandardOutput().toStdString(), bytes + "\n");
}

TEST(QrImage, aNullCodeDrawsNothing) {
    EXPECT_TRUE(renderQrCode(QrCode{}).isNull());
    EXPECT_TRUE(renderQrCodeAtSide(QrCode{}, 200).isNull());
}

// A made-up module pattern of any width: the drawing does not care what the modules mean.
QrCode patternCode(int width) {
    QrCode code;
    code.width = width;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) code.dark.push_back((x * 7 + y * 3) % 5 < 2 ? 1 : 0);
    }
    return code;
}

struct SideCase {
    int modules;    // of the code, without its quiet zone
    int side;       // asked for
    int drawn;      // the image's side
    int perModule;  // whole pixels per module, or 0 when scaled to the side

    friend void PrintTo(const SideCase& c, std::ostream* out) {
        *out << c.modules << " modules at " << c.side << " pixels";
    }
};

class QrImageAtSide : public testing::TestWithParam<SideCase> {};

TEST_P(QrImageAtSide, WholePixelsPerModuleWhenCloseElseTheExactSideNeverSmoothed) {
    const SideCase c = GetParam();
    const QrCode code = patternCode(c.modules);
    const QImage image = renderQrCodeAtSide(code, c.side);
    ASSERT_EQ(image.width(), c.drawn);
    ASSERT_EQ(image.height(), c.drawn);
    const int withQuietZone = c.modules + 8;
    auto darkAt = [&](int mx, int my) {
        const int x = mx - 4;
        const int y = my - 4;
        return x >= 0 && y >= 0 && x < c.modules && y < c.modules && code.isDark(x, y);
    };
    for (int y = 0; y < c.drawn; ++y) {
        for (int x = 0; x < c.drawn; ++x) {
            const int grey = qGray(image.pixel(x, y));
            ASSERT_TRUE(grey == 0 || grey == 255) << "smoothed at " << x << "," << y;
            // With whole pixels, every pixel of a module has that module's colour.
            if (c.perModule > 0) {
                ASSERT_EQ(grey == 0, darkAt(x / c.perModule, y / c.perModule));
            }
        }
    }
    // Scaled or not, the middle of each module shows that module.
    const double pitch = static_cast<double>(c.drawn) / withQuietZone;
    for (int my = 0; my < withQuietZone; ++my) {
        for (int mx = 0; mx < withQuietZone; ++mx) {
            const int grey = qGray(
                image.pixel(static_cast<int>((mx + 0.5) * pitch), static_cast<int>((my + 0.5) * pitch)));
            ASSERT_EQ(grey == 0, darkAt(mx, my)) << "module " << mx << "," << my;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    QrImage, QrImageAtSide,
    testing::Values(SideCase{21, 200, 203, 7},   // 29 modules: 7 pixels each is 1.5 % over
                    SideCase{61, 200, 207, 3},   // 69 modules: 3 pixels each is 3.5 % over
                    SideCase{61, 400, 414, 6},   // the same at a pixel ratio of 2
                    SideCase{65, 200, 200, 0},   // 73 modules: 3 pixels is 9.5 % over, 2 is 27 % under
                    SideCase{65, 400, 400, 0},   // 5 pixels is 8.8 % under, 6 is 9.5 % over
                    SideCase{45, 300, 300, 0}),  // 53 modules at a pixel ratio of 1.5
    [](const auto& info) {
        return std::to_string(info.param.modules) + "ModulesAt" + std::to_string(info.param.side) + "Pixels";
    });

}  // namespace
}  // namespace quorl::app::test
