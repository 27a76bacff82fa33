// A Secret Service for tests of a locked keyring: tests/support/scripted-secret-service on a private
// session bus of its own, running while this object lives. Its collection can start locked, can list
// nothing while locked, and its unlock prompts are answered as scripted ("dismiss" or "accept", later
// ones accept). The process stops, taking its bus down, when its standard input closes (the destructor,
// or this test's death).
// Throws std::runtime_error when it cannot be started or does not answer within 20 s.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorl::test {

class ScriptedSecretService {
  public:
    struct Options {
        std::filesystem::path items;  // where the items are kept; empty: in memory
        bool locked = false;
        std::vector<std::string> prompts;  // answers for the first prompts
    };

    explicit ScriptedSecretService(const Options& options);
    ~ScriptedSecretService();
    ScriptedSecretService(const ScriptedSecretService&) = delete;
    ScriptedSecretService& operator=(const ScriptedSecretService&) = delete;

    // The private bus, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // One command ("lock", "locked-lists nothing", "prompts dismiss accept", "reset", "state"); the
    // answer is the state.
    nlohmann::json command(const std::string& line);

  private:
    std::string readLine();
    void shutDown();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::string address_;
};

}  // namespace quorl::test
