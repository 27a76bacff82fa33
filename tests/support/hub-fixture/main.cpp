// hub-fixture: a real hub on loopback for end-to-end tests and benchmarks.
//
//   hub-fixture --dir DIR [--port N] [--admin-port N] [--mac-name NAME]
//               [--heartbeat-ms N] [--control-timeout-ms N]
//               [--idle-ms N] [--request-ms N] [--write-stall-ms N] [--handshake-ms N]
//               [--shed-grace-ms N]
//
// Ports default to 0 (ephemeral). The next four set those time limits of both listeners; the last how
// long a connection that has not yet sent a whole request keeps its place at a full cap. The soft
// descriptor limit is raised to the hard one first, as the application does (run it under
// `prlimit --nofile=N:N` to make the connection caps small). Once both listeners are bound it prints one JSON
// line:
// {"port":N,"adminPort":N,"writeToken":"...","fingerprint":"...","certificatePEM":"..."}.
// Commands on stdin, one per line, each answered with one JSON line:
//   pairing-token                 {"pairingToken":"..."}
//   appearance dark|light         {"ok":true}
//   capability NAME STATUS        {"ok":true}
//   connected-count               {"connectedCount":N}
//   stream-count                  {"streamCount":N}
//   caps                          {"device":N,"devicePerPeer":N,"admin":N}: the connection caps
//   push-trace                    {"samples":N,"p50Ms":X,"p99Ms":X,"maxMs":X} since the last one: each
//                                 stream's time from reading a request to writing the chunk it caused
//                                 (samples 0 unless built with QUORL_PUSH_TRACE)
// EOF on stdin, SIGTERM or SIGINT stops the hub gracefully; the exit status is then 0.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Http/PushTrace.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlKit/Json/Codec.h"
#include "QuorlServer/DescriptorLimit.h"
#include "QuorlServer/QuorlHubServer.h"
#include "QuorlServer/SelfSignedCertificate.h"

using namespace quorl;

namespace {

struct Arguments {
    std::string dir;
    std::uint16_t port = 0;
    std::uint16_t adminPort = 0;
    std::string macName = "Quorl Test Hub";
    std::chrono::milliseconds heartbeat = std::chrono::seconds(15);
    std::chrono::milliseconds controlTimeout = std::chrono::seconds(15);
    std::optional<std::chrono::milliseconds> idle;
    std::optional<std::chrono::milliseconds> request;
    std::optional<std::chrono::milliseconds> writeStall;
    std::optional<std::chrono::milliseconds> handshake;
    std::optional<std::chrono::milliseconds> shedGrace;
};

[[noreturn]] void usage() {
    std::cerr << "usage: hub-fixture --dir DIR [--port N] [--admin-port N] [--mac-name NAME] "
                 "[--heartbeat-ms N] [--control-timeout-ms N] [--idle-ms N] [--request-ms N] "
                 "[--write-stall-ms N] [--handshake-ms N] [--shed-grace-ms N]\n";
    std::exit(2);
}

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) usage();
        std::string value = argv[++i];
        if (flag == "--dir")
            arguments.dir = value;
        else if (flag == "--port")
            arguments.port = static_cast<std::uint16_t>(std::stoi(value));
        else if (flag == "--admin-port")
            arguments.adminPort = static_cast<std::uint16_t>(std::stoi(value));
        else if (flag == "--mac-name")
            arguments.macName = value;
        else if (flag == "--heartbeat-ms")
            arguments.heartbeat = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--control-timeout-ms")
            arguments.controlTimeout = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--idle-ms")
            arguments.idle = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--request-ms")
            arguments.request = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--write-stall-ms")
            arguments.writeStall = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--handshake-ms")
            arguments.handshake = std::chrono::milliseconds(std::stol(value));
        else if (flag == "--shed-grace-ms")
            arguments.shedGrace = std::chrono::milliseconds(std::stol(value));
        else
            usage();
    }
    if (arguments.dir.empty()) usage();
    return arguments;
}

std::mutex outputMutex;

void printLine(const kit::OrderedJson& json) {
    std::lock_guard lock(outputMutex);
    std::cout << json.dump() << std::endl;
}

// Answers one stdin command.
void runCommand(const std::string& line, server::QuorlHubServer& hub, server::PairingService& pairing) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "pairing-token") {
        printLine({{"pairingToken", pairing.currentPairingToken(server::HubStore::systemClock())}});
    } else if (command == "appearance") {
        std::string mode;
        words >> mode;
        hub.setAppearance(mode == "dark");
        printLine({{"ok", true}});
    } else if (command == "capability") {
        std::string name, status;
        words >> name >> status;
        hub.setCapability(name, status);
        printLine({{"ok", true}});
    } else if (command == "connected-count") {
        printLine({{"connectedCount", hub.connectedCount()}});
    } else if (command == "stream-count") {
        printLine({{"streamCount", hub.streamCount()}});
    } else if (command == "caps") {
        const auto caps = hub.caps();
        printLine({{"device", caps.device}, {"devicePerPeer", caps.devicePerPeer}, {"admin", caps.admin}});
    } else if (command == "push-trace") {
        const auto trace = http::pushTrace::takeSummary();
        printLine({{"samples", trace.samples},
                   {"p50Ms", trace.p50Ms},
                   {"p99Ms", trace.p99Ms},
                   {"maxMs", trace.maxMs}});
    } else if (!command.empty()) {
        printLine({{"error", "unknown command"}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments = parseArguments(argc, argv);
    // As the application does: the hub sizes its connection caps from the limit it finds.
    server::DescriptorLimit::raise();

    // Termination signals are taken by a thread of our own, so stopping is graceful.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto store = std::make_shared<server::HubStore>(arguments.dir);
    std::string writeToken = kit::QuorlCrypto::makeToken(32);
    auto pairing = std::make_shared<server::PairingService>(arguments.macName, writeToken, arguments.dir);
    auto credential = server::SelfSignedCertificate::generate("localhost", {"127.0.0.1"}, {"localhost"}, 3650,
                                                              std::chrono::system_clock::now());
    if (!credential) {
        std::cerr << "hub-fixture: " << credential.error().message << "\n";
        return 1;
    }

    server::HubServerOptions options;
    options.deviceAddress = "127.0.0.1";
    options.heartbeatInterval = arguments.heartbeat;
    options.controlResponseTimeout = arguments.controlTimeout;
    if (arguments.shedGrace) options.shedGrace = *arguments.shedGrace;
    for (http::Timeouts* timeouts : {&options.deviceTimeouts, &options.adminTimeouts}) {
        if (arguments.idle) timeouts->idle = arguments.idle;
        if (arguments.request) timeouts->request = arguments.request;
        if (arguments.writeStall) timeouts->writeStall = arguments.writeStall;
        if (arguments.handshake) timeouts->tlsHandshake = arguments.handshake;
    }
    options.onListening = [&](std::uint16_t port, std::optional<std::uint16_t> adminPort) {
        printLine({{"port", port},
                   {"adminPort", adminPort.value_or(0)},
                   {"writeToken", writeToken},
                   {"fingerprint", credential->fingerprint},
                   {"certificatePEM", credential->certificatePEM}});
    };
    server::QuorlHubServer hub(arguments.port, store, pairing, *credential, arguments.adminPort, "127.0.0.1",
                               {}, {}, {}, options);

    std::thread([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        hub.stop();
    }).detach();
    std::thread([&] {
        std::string line;
        while (std::getline(std::cin, line)) runCommand(line, hub, *pairing);
        hub.stop();
    }).detach();

    std::error_code error = hub.run();
    if (error) std::cerr << "hub-fixture: " << error.message() << "\n";
    std::fflush(stdout);
    // The stdin reader may still be blocked in read(); leave without unwinding past it.
    _exit(error ? 1 : 0);
}
