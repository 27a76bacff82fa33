// controller-fixture: the application core without windows, on loopback, for end-to-end tests. Runs a
// HubController on ephemeral ports with its data in --data DIR and its secrets in the Secret Service
// under --secret-service NAME (default: a service of its own, so the user's items are never touched).
// Once the hub listens and the QR code exists it prints one JSON line:
//   {"port":P,"adminPort":A,"writeToken":"...","pairingPayload":{...}}
// Then it reads commands, one per line, and answers each with one JSON line: "online" / "offline"
// (switch the hub), "state" ({"running":..,"connectedCount":..,"birdBeat":..}). End of input quits,
// stopping the hub gracefully. Not part of the product.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <iostream>
#include <nlohmann/json.hpp>

#include "Quorl/Controller/HubController.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"

using namespace quorl;

namespace {

// The QR code and the hub's public host name 127.0.0.1, reachable by the test's clients.
struct LoopbackHostFacts final : app::HostFacts {
    std::vector<std::string> lanIPv4Addresses() override { return {"127.0.0.1"}; }
    bool isPointToPoint(const std::string&) override { return false; }
    std::optional<std::string> macAddress(const std::string&) override { return std::nullopt; }
    std::string hostName() override { return "Quorl Test"; }
    std::string macKind() override { return "desktop"; }
};

void say(const nlohmann::json& line) {
    std::cout << line.dump() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"data", "data folder", "DIR"});
    parser.addOption({"home", "home folder for the catalog's command lines", "DIR"});
    parser.addOption({"secret-service", "Secret Service name of the items", "NAME"});
    parser.process(application);
    if (!parser.isSet("data")) {
        std::cerr << "controller-fixture: --data DIR is required\n";
        return 2;
    }

    app::HubConfig config;
    config.port = 0;
    config.adminPort = 0;
    config.deviceAddress = "127.0.0.1";
    config.dataDirectory = parser.value("data").toStdString();
    config.homeDirectory =
        parser.isSet("home") ? parser.value("home").toStdString() : config.dataDirectory.string();
    std::string service = parser.isSet("secret-service")
                              ? parser.value("secret-service").toStdString()
                              : "org.quorl.Quorl.fixture-" + kit::QuorlCrypto::makeToken(8);
    app::ControllerServices services;
    services.settings = std::make_unique<app::AppSettings>(
        QString::fromStdString((config.dataDirectory / "settings.ini").string()));
    services.secrets = std::make_unique<app::KeychainSecretStore>(service);
    services.host = std::make_unique<LoopbackHostFacts>();
    app::HubController hub(config, std::move(services));

    bool announced = false;
    auto announce = [&] {
        if (announced || hub.boundPort() == 0 || hub.qrCode().isNull()) return;
        announced = true;
        say({{"port", hub.boundPort()},
             {"adminPort", hub.boundAdminPort()},
             {"writeToken", hub.pairingService()->writeToken()},
             {"pairingPayload", nlohmann::json::parse(hub.qrCode().payload)}});
    };
    QObject::connect(&hub, &app::HubController::listening, &hub, announce);
    QObject::connect(&hub, &app::HubController::qrCodeChanged, &hub, announce);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &hub, [&] {
        char buffer[4096];
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "online" || command == "offline") {
                hub.setOnline(command == "online");
                say({{"ok", true}});
            } else if (command == "state") {
                hub.refresh();
                say({{"running", hub.running()},
                     {"connectedCount", hub.connectedCount()},
                     {"birdBeat", hub.birdBeat()}});
            } else {
                say({{"error", "unknown command"}});
            }
        }
    });

    hub.start();
    int status = QCoreApplication::exec();
    hub.shutdown(std::chrono::seconds(5));
    if (!parser.isSet("secret-service")) {
        kit::QuorlKeychain::deleteItem(kit::KeychainAccount::certificate, service);
        kit::QuorlKeychain::deleteItem(kit::KeychainAccount::writeToken, service);
    }
    return status;
}
