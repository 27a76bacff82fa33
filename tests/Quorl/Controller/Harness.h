// A HubController on loopback with ephemeral ports, a temporary data folder and settings file, a manual
// clock and fakes for every desktop service; the test keeps a pointer to each fake. The hub itself is
// real: start() runs it on its own thread.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Quorl/Controller/HubController.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Models/Pairing.h"
#include "tests/Quorl/Controller/Fakes.h"
#include "tests/Quorl/Controller/ManualScheduler.h"
#include "tests/QuorlServer/RecordingSinks.h"
#include "tests/support/TempDir.h"

namespace quorl::app::test {

using ControlRecorder = server::test::RecordingSink<kit::ControlMessage, server::ControlSink>;

// Processes events until `done` holds; fails the test after 20 s (a safety net, not a timing). Some
// conditions are made on the hub's threads, which post no event, so a timer wakes the loop to look again
// every few milliseconds; in between it sleeps (looking without a pause kept a core busy beside the
// threads it waits for, taking the locks they need again and again).
inline bool waitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QTimer lookAgain;
    lookAgain.start(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The controller's own lines among what reached a terminal (see TerminalCapture).
inline std::vector<std::string> controllerLines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::istringstream in(terminal);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("quorl: controller: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Binds 127.0.0.1:port and lets go at once; 0 gives a port that was free a moment ago. Returns the
// port bound, or 0 when it is taken.
inline std::uint16_t bindLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the hub's listeners do
    std::uint16_t bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        bound = ntohs(address.sin_port);
    }
    ::close(fd);
    return bound;
}

class Harness {
  public:
    Harness() : settingsFile_(QString::fromStdString((dir / "settings.ini").string())) {}
    ~Harness() { controller.reset(); }

    HubController& make() {
        ControllerServices services;
        services.scheduler = std::make_unique<ManualScheduler>();
        scheduler = static_cast<ManualScheduler*>(services.scheduler.get());
        services.settings = std::make_unique<AppSettings>(settingsFile_);
        if (realSecrets_) {
            services.secrets = std::move(realSecrets_);
        } else {
            services.secrets = std::move(secretsOwned_);
        }
        services.host = std::move(hostOwned_);
        services.resources = std::move(resourcesOwned_);
        services.advertiser = std::move(advertiserOwned_);
        services.hotKeys = std::move(hotKeysOwned_);
        services.appearance = std::move(appearanceOwned_);
        services.notifications = std::move(notificationsOwned_);
        services.window = std::move(windowOwned_);
        services.stats = std::move(statsOwned_);
        services.usage = std::move(usageOwned_);
        services.assistants = std::move(assistantsOwned_);
        if (makeCertificate) services.makeCertificate = makeCertificate;
        HubConfig config;
        config.port = port;
        config.adminPort = 0;
        config.deviceAddress = "127.0.0.1";
        config.dataDirectory = dir / "data";
        config.homeDirectory = "/home/tester";
        controller = std::make_unique<HubController>(config, std::move(services));
        return *controller;
    }

    // Replaces the fake secrets store (the test's `secrets` pointer no longer applies).
    void useSecrets(std::unique_ptr<SecretStore> store) {
        realSecrets_ = std::move(store);
        secrets = nullptr;
    }

    // start(), then waits until the hub listens.
    void startAndListen() {
        controller->start();
        ASSERT_TRUE(waitUntil([&] { return controller->boundPort() != 0; }));
    }

    // A recording client on the hub's control broadcaster (it counts as one connected phone).
    std::shared_ptr<ControlRecorder> recordControl() {
        auto recorder = std::make_shared<ControlRecorder>();
        controller->hubServer()->broadcaster().subscribe(recorder);
        return recorder;
    }

    // Pairs a phone directly with the pairing service; returns its record.
    kit::PairResponse pairPhone(const std::string& deviceId, const std::string& name) {
        auto pairing = controller->pairingService();
        auto token = pairing->currentPairingToken(scheduler->now());
        return *pairing->pair(kit::PairRequest{token, deviceId, name}, scheduler->now());
    }

    void setStoredSetting(const QString& key, const QString& value) {
        QSettings(settingsFile_, QSettings::IniFormat).setValue(key, value);
    }

    quorl::test::TempDir dir;
    std::uint16_t port = 0;
    FakeSecretStore* secrets = nullptr;
    FakeHostFacts* host = nullptr;
    FakeResources* resources = nullptr;
    FakeAdvertiser* advertiser = nullptr;
    FakeHotKeys* hotKeys = nullptr;
    FakeAppearance* appearance = nullptr;
    FakeNotifications* notifications = nullptr;
    FakeWindow* window = nullptr;
    FakeStats* stats = nullptr;
    FakeUsage* usage = nullptr;
    FakeAssistants* assistants = nullptr;
    CertificateMaker makeCertificate;
    ManualScheduler* scheduler = nullptr;
    std::unique_ptr<HubController> controller;

  private:
    QString settingsFile_;
    std::unique_ptr<SecretStore> realSecrets_;
    std::unique_ptr<FakeSecretStore> secretsOwned_ = own(secrets);
    std::unique_ptr<FakeHostFacts> hostOwned_ = own(host);
    std::unique_ptr<FakeResources> resourcesOwned_ = own(resources);
    std::unique_ptr<FakeAdvertiser> advertiserOwned_ = own(advertiser);
    std::unique_ptr<FakeHotKeys> hotKeysOwned_ = own(hotKeys);
    std::unique_ptr<FakeAppearance> appearanceOwned_ = own(appearance);
    std::unique_ptr<FakeNotifications> notificationsOwned_ = own(notifications);
    std::unique_ptr<FakeWindow> windowOwned_ = own(window);
    std::unique_ptr<FakeStats> statsOwned_ = own(stats);
    std::unique_ptr<FakeUsage> usageOwned_ = own(usage);
    std::unique_ptr<FakeAssistants> assistantsOwned_ = own(assistants);

    template <class Fake>
    static std::unique_ptr<Fake> own(Fake*& pointer) {
        auto fake = std::make_unique<Fake>();
        pointer = fake.get();
        return fake;
    }
};

}  // namespace quorl::app::test
