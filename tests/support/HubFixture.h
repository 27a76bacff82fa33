// A real hub on loopback for client tests: runs build/bin/hub-fixture (found next to the test
// executable) on ephemeral ports with its data in `dir`, reads the line it prints once both listeners
// are bound, and talks to it through its stdin commands. The destructor stops it gracefully (EOF on
// stdin), killing it only when it has not exited after 10 s. Throws std::runtime_error when the hub
// cannot be started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorl::test {

class HubFixture {
  public:
    explicit HubFixture(const std::filesystem::path& dir,
                        const std::vector<std::string>& extraArguments = {});
    ~HubFixture();
    HubFixture(const HubFixture&) = delete;
    HubFixture& operator=(const HubFixture&) = delete;

    std::uint16_t port() const { return port_; }
    std::uint16_t adminPort() const { return adminPort_; }
    const std::string& writeToken() const { return writeToken_; }
    const std::string& fingerprint() const { return fingerprint_; }
    const std::string& certificatePEM() const { return certificatePEM_; }
    std::string deviceURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string adminURL() const { return "http://127.0.0.1:" + std::to_string(adminPort_); }

    // Sends one command line and returns the hub's one-line JSON answer.
    nlohmann::json command(const std::string& line);
    // A fresh single-use pairing token.
    std::string pairingToken();
    // Asks until `count` control channels are authenticated and subscribed (the hub subscribes one
    // just after it sent the state, so a client that has the state may not be counted yet); false
    // when that has not happened within 20 s.
    bool waitForConnectedCount(int count);
    // Stops the hub gracefully and returns its exit status (-1 when it had to be killed). Only the
    // first call waits; later calls return the same status.
    int stop();

  private:
    std::string readLine();

    pid_t pid_ = -1;
    int toHub_ = -1;
    int fromHub_ = -1;
    std::string buffered_;
    std::optional<int> exitStatus_;
    std::uint16_t port_ = 0;
    std::uint16_t adminPort_ = 0;
    std::string writeToken_;
    std::string fingerprint_;
    std::string certificatePEM_;
};

}  // namespace quorl::test
