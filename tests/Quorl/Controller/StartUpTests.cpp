// Start-up: preparing the store, the TLS identity and write token in the secrets store, the server task
// and its bounded retries.
#include <gtest/gtest.h>

#include "QuorlKit/Json/Codec.h"
#include "QuorlServer/SelfSignedCertificate.h"
#include "tests/Quorl/Controller/Harness.h"
#include "tests/QuorlServer/TerminalCapture.h"

namespace quorl::app::test {
namespace {

constexpr const char* kServerTask = "quorl::app::ServerTask";

server::QuorlTLSCredential makeIdentity(const std::string& name) {
    auto made = server::SelfSignedCertificate::generate(name, {}, {"localhost"}, 30,
                                                        std::chrono::system_clock::now());
    EXPECT_TRUE(made);
    return made ? *made : server::QuorlTLSCredential{};
}

TEST(StartUp, anEmptyStoreGetsTheTapDemoBeforeTheHubIsMarkedRunning) {
    Harness h;
    auto& hub = h.make();
    std::vector<std::string> namesWhenRunning;
    QObject::connect(&hub, &HubController::runningChanged, [&](bool running) {
        if (running) {
            for (const auto& widget : hub.store().list().widgets) namesWhenRunning.push_back(widget.name);
        }
    });
    h.startAndListen();

    EXPECT_EQ(namesWhenRunning, std::vector<std::string>{"Tap demo"});
    auto listed = hub.store().list();
    ASSERT_EQ(listed.widgets.size(), 1u);
    const auto& demo = listed.widgets.front();
    EXPECT_EQ(demo.builtInSlug, "tap-demo");
    EXPECT_EQ(demo.builtInVersion, 1);
    EXPECT_EQ(demo.icon, (kit::WidgetIcon{kit::WidgetIcon::Kind::sfSymbol, "hand.rays.fill"}));
    EXPECT_EQ(hub.store().html(demo.id), "<p>interactive-widget</p>");
    EXPECT_EQ(listed.activeWidgetId, demo.id);
    EXPECT_TRUE(hub.running());
    EXPECT_EQ(h.advertiser->calls, std::vector<std::string>{"publish Desk 0"});
}

TEST(StartUp, aStoreWithWidgetsGetsNoTapDemoAndItsBuiltInNamesAreAdopted) {
    Harness h;
    {
        std::filesystem::create_directories(h.dir / "data");
        server::HubStore earlier(h.dir / "data");
        earlier.publish("System", "<p>mine</p>");
        earlier.publish("Notes", "<p>notes</p>");
        earlier.publish("System", "<p>second</p>");
    }
    auto& hub = h.make();
    h.startAndListen();

    auto widgets = hub.store().list().widgets;
    ASSERT_EQ(widgets.size(), 3u);
    EXPECT_EQ(widgets[0].builtInSlug, "system");
    EXPECT_EQ(widgets[0].builtInVersion, 2);
    EXPECT_EQ(widgets[1].builtInSlug, std::nullopt);
    EXPECT_EQ(widgets[2].builtInSlug, std::nullopt);  // only the first of a name is adopted
}

TEST(StartUp, aMissingTapDemoDocumentLeavesTheStoreEmpty) {
    Harness h;
    h.resources->missing = {"interactive-widget"};
    auto& hub = h.make();
    h.startAndListen();
    EXPECT_EQ(hub.store().widgetCount(), 0u);
    EXPECT_TRUE(hub.running());
}

TEST(StartUp, aSecondStartWhileTheTaskExistsKeepsTheHubAndRepeatsOnlyTheDesktopSteps) {
    Harness h;
    auto& hub = h.make();
    h.startAndListen();
    auto server = hub.hubServer();
    auto pairing = hub.pairingService();
    hub.start();
    EXPECT_EQ(hub.hubServer(), server);
    EXPECT_EQ(hub.pairingService(), pairing);
    EXPECT_EQ(h.hotKeys->registrations, 2);
    EXPECT_EQ(h.hotKeys->monitorInstalls, 2);
    EXPECT_EQ(h.notifications->authorizationRequests, 2);
    EXPECT_EQ(h.advertiser->calls.size(), 1u);
}

TEST(StartUp, theCertificateNamesTheHostItsAddressesAndLocalhostForTenYears) {
    struct Case {
        std::vector<std::string> addresses;
        std::string publicHost;
    };
    for (const Case& c : {Case{{}, "127.0.0.1"}, Case{{"192.168.1.20", "10.0.0.5"}, "192.168.1.20"}}) {
        Harness h;
        h.host->addresses = c.addresses;
        std::vector<std::string> seen;
        h.makeCertificate = [&](const std::string& name, const std::vector<std::string>& addresses,
                                const std::vector<std::string>& dnsNames, int days) {
            seen = addresses;
            EXPECT_EQ(name, "Desk");
            EXPECT_EQ(dnsNames, std::vector<std::string>{"localhost"});
            EXPECT_EQ(days, 3650);
            return server::SelfSignedCertificate::generate(name, addresses, dnsNames, days,
                                                           std::chrono::system_clock::now());
        };
        auto& hub = h.make();
        h.startAndListen();
        EXPECT_EQ(seen, c.addresses);
        EXPECT_EQ(hub.macName(), "Desk");
        EXPECT_EQ(hub.pairingService()->macName(), "Desk");
    }
}

// The secrets store: nothing stored, or an item that is not a usable secret, leads to making and storing a
// new one; after a failed read a fresh value serves this run and the stored item is left as it was.
TEST(StartUp, theTlsIdentityAndWriteTokenFollowWhatTheSecretsStoreSays) {
    auto stored = server::SelfSignedCertificate::generate("Earlier", {}, {"localhost"}, 30,
                                                          std::chrono::system_clock::now());
    ASSERT_TRUE(stored);
    const std::string storedJson = *kit::encode(*stored);
    const std::string storedToken = kit::QuorlCrypto::makeToken(32);
    struct Case {
        const char* name;
        std::map<std::string, std::string> items;
        std::vector<std::string> failingReads;
        bool refuseWrites;
        bool reusesStored;
        bool storesNew;
    };
    const Case cases[] = {
        {"nothing stored yet", {}, {}, false, false, true},
        {"both stored", {{"certificate", storedJson}, {"write-token", storedToken}}, {}, false, true, false},
        {"reads fail",
         {{"certificate", storedJson}, {"write-token", storedToken}},
         {"certificate", "write-token"},
         false,
         false,
         false},
        {"items unusable",
         {{"certificate", "not json"}, {"write-token", "\xff\xfe"}},
         {},
         false,
         false,
         true},
        {"identity stored empty",
         {{"certificate", R"({"certificatePEM":"","privateKeyPEM":"","fingerprint":""})"}},
         {},
         false,
         false,
         true},
        {"writes refused", {}, {}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.secrets->items = c.items;
        h.secrets->failingReads = c.failingReads;
        h.secrets->refuseWrites = c.refuseWrites;
        auto& hub = h.make();
        h.startAndListen();

        const auto& credential = *hub.credential();
        const std::string& token = hub.pairingService()->writeToken();
        EXPECT_EQ(credential.fingerprint.size(), 64u);
        if (c.reusesStored) {
            EXPECT_EQ(credential, *stored);
            EXPECT_EQ(token, storedToken);
            EXPECT_EQ(h.secrets->writes, 0);
        } else {
            EXPECT_NE(credential.fingerprint, stored->fingerprint);
            EXPECT_EQ(token.size(), 43u);
        }
        if (c.storesNew) {
            EXPECT_EQ(h.secrets->items.at("certificate"), *kit::encode(credential));
            EXPECT_EQ(h.secrets->items.at("write-token"), token);
        } else {
            EXPECT_EQ(h.secrets->items, c.items);
        }
    }
}

// A locked keyring holds the stored secrets but does not hand them over: what it keeps back is replaced
// for this run only, nothing is stored over it, and one line says the keyring is locked and what to do.
TEST(StartUp, aSecretALockedKeyringKeepsBackServesThisRunOnlyAndOneLineSaysSo) {
    const auto stored = makeIdentity("Earlier");
    const std::string storedToken = kit::QuorlCrypto::makeToken(32);
    const std::map<std::string, std::string> items = {{"certificate", *kit::encode(stored)},
                                                      {"write-token", storedToken}};
    const std::string prefix = "quorl: controller: the keyring is locked: the stored ";
    const std::string advice = "; unlock the keyring and restart Quorl";
    struct Case {
        std::vector<std::string> locked;
        std::string line;
    };
    const Case cases[] = {
        {{"certificate"},
         prefix +
             "TLS identity cannot be read, so a new one serves this run only and nothing is stored "
             "over it" +
             advice},
        {{"write-token"},
         prefix +
             "write token cannot be read, so a new one serves this run only and nothing is stored "
             "over it" +
             advice},
        {{"certificate", "write-token"},
         prefix +
             "TLS identity and write token cannot be read, so new ones serve this run only and "
             "nothing is stored over them" +
             advice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Harness h;
        h.secrets->items = items;
        h.secrets->lockedReads = c.locked;
        quorl::test::TerminalCapture terminal;
        auto& hub = h.make();
        h.startAndListen();
        EXPECT_EQ(controllerLines(terminal.text()), std::vector<std::string>{c.line});

        const bool identityLocked = c.locked.front() == "certificate";
        const bool tokenLocked = c.locked.back() == "write-token";
        EXPECT_EQ(hub.credential()->fingerprint == stored.fingerprint, !identityLocked);
        EXPECT_EQ(hub.credential()->fingerprint.size(), 64u);
        EXPECT_EQ(hub.pairingService()->writeToken() == storedToken, !tokenLocked);
        EXPECT_EQ(hub.pairingService()->writeToken().size(), 43u);
        EXPECT_EQ(h.secrets->writes, 0);
        EXPECT_EQ(h.secrets->items, items);
    }
}

// A stored value that cannot serve would fail every bind, or lock the admin API and quorl-mcp out, for
// good: it is replaced by a new one, which is stored, and one line says which check it failed. The other
// value, which can serve, is kept.
TEST(StartUp, aStoredIdentityOrTokenThatCannotServeIsReplacedAndTheLogSaysWhy) {
    const auto stored = makeIdentity("Earlier");
    const auto other = makeIdentity("Other");
    const std::string storedToken = kit::QuorlCrypto::makeToken(32);
    std::string plusToken = storedToken;
    plusToken[0] = '+';  // the right length, but standard base64
    struct Case {
        const char* name;
        server::QuorlTLSCredential identity;
        std::string token;
        std::string line;
    };
    const std::string identityLine = "quorl: controller: the stored TLS identity cannot serve (";
    const std::string tokenLine = "quorl: controller: the stored write token cannot serve (";
    const std::string replaced = "); a new one replaces it";
    const Case cases[] = {
        {"certificate does not load",
         {"-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----",
          stored.privateKeyPEM, stored.fingerprint},
         storedToken,
         identityLine + "the certificate does not load" + replaced},
        {"key does not load",
         {stored.certificatePEM, "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----",
          stored.fingerprint},
         storedToken,
         identityLine + "the private key does not load" + replaced},
        {"key of another certificate",
         {stored.certificatePEM, other.privateKeyPEM, stored.fingerprint},
         storedToken,
         identityLine + "the private key is not the certificate's" + replaced},
        {"fingerprint of another certificate",
         {stored.certificatePEM, stored.privateKeyPEM, other.fingerprint},
         storedToken,
         identityLine + "the fingerprint is not the certificate's" + replaced},
        {"empty token", stored, "", tokenLine + "it is empty" + replaced},
        {"short token", stored, "token-1", tokenLine + "it is not 43 base64url characters" + replaced},
        {"standard base64 token", stored, plusToken,
         tokenLine + "it is not 43 base64url characters" + replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.secrets->items = {{"certificate", *kit::encode(c.identity)}, {"write-token", c.token}};
        quorl::test::TerminalCapture terminal;
        auto& hub = h.make();
        h.startAndListen();
        EXPECT_EQ(controllerLines(terminal.text()), std::vector<std::string>{c.line});

        const auto& credential = *hub.credential();
        const std::string& token = hub.pairingService()->writeToken();
        const bool identityDamaged = c.token == storedToken;
        if (identityDamaged) {
            EXPECT_NE(credential.fingerprint, stored.fingerprint);
            EXPECT_EQ(h.secrets->items.at("certificate"), *kit::encode(credential));
            EXPECT_EQ(token, storedToken);
        } else {
            EXPECT_EQ(credential, stored);
            EXPECT_NE(token, c.token);
            EXPECT_EQ(token.size(), 43u);
            EXPECT_EQ(h.secrets->items.at("write-token"), token);
        }
        EXPECT_EQ(h.secrets->writes, 1);
    }
}

// Without a TLS identity nothing is stored, no QR code is offered, and the LAN listener refuses to serve
// in the clear: every run fails, 15 attempts one second apart, and the hub ends up not running.
TEST(StartUp, aFailedIdentityIsNeverStoredAndTheHubTriesFifteenTimesThenStops) {
    Harness h;
    h.host->addresses = {"192.168.1.20"};
    h.makeCertificate = [](auto&&...) -> kit::Result<server::QuorlTLSCredential, server::CertificateError> {
        return server::CertificateError{"no entropy"};
    };
    auto& hub = h.make();
    hub.start();
    EXPECT_TRUE(hub.running());
    EXPECT_EQ(hub.credential(), server::QuorlTLSCredential{});
    EXPECT_EQ(h.secrets->items.count("certificate"), 0u);
    // The address is there: the pairing panel waits (spinner) instead of asking for a network.
    EXPECT_TRUE(hub.qrCode().isNull());
    EXPECT_TRUE(hub.pairingHostAvailable());

    int pauses = 0;
    for (; pauses <= 14; ++pauses) {
        ASSERT_TRUE(waitUntil([&] {
            return h.scheduler->pending(std::chrono::seconds(1), kServerTask) == 1 || !hub.running();
        }));
        if (!hub.running()) break;
        h.scheduler->advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(pauses, 14);
    EXPECT_EQ(hub.boundPort(), 0);
    // The ended task is not restarted by showing the window again.
    hub.start();
    EXPECT_FALSE(hub.running());
}

}  // namespace
}  // namespace quorl::app::test
