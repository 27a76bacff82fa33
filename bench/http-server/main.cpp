// The quorlhttp side of bench/http: GET /body answers the bytes of BODY_FILE, on a TLS listener and a
// plain one (both 127.0.0.1), until SIGTERM or SIGINT. Prints "ready" once both are bound.
//   http-bench-server TLS_PORT PLAIN_PORT CERT_FILE KEY_FILE BODY_FILE [IO_THREADS] [WORKER_THREADS]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Platform/Http/Server.h"

namespace {

std::string readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorl::http;
    if (argc < 6) {
        std::fprintf(
            stderr,
            "usage: %s TLS_PORT PLAIN_PORT CERT_FILE KEY_FILE BODY_FILE [IO_THREADS] [WORKER_THREADS]\n",
            argv[0]);
        return 2;
    }
    Server::Options options;
    if (argc > 6) options.ioThreads = std::strtoul(argv[6], nullptr, 10);
    if (argc > 7) options.workerThreads = std::strtoul(argv[7], nullptr, 10);
    Server server(options);

    // One buffer that every answer shares, as the hub does with its cached listing.
    const auto body = std::make_shared<const std::string>(readFile(argv[5]));
    Router router;
    router.get("/body", {.handler = [body](const Request&) {
                   return Response::withSharedBody("application/octet-stream", body);
               }});

    ListenerConfig tls;
    tls.address = "127.0.0.1";
    tls.port = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
    tls.tls = TlsConfig{readFile(argv[3]), readFile(argv[4])};
    ListenerConfig plain;
    plain.address = "127.0.0.1";
    plain.port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    for (const auto* config : {&tls, &plain}) {
        if (auto ec = server.listen(*config, router)) {
            std::fprintf(stderr, "http-bench-server: port %u: %s\n", config->port, ec.message().c_str());
            return 1;
        }
    }
    server.stopOnSignals({SIGTERM, SIGINT});
    std::printf("ready\n");
    std::fflush(stdout);
    server.run();
    return 0;
}
