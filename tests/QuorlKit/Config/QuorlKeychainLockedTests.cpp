// QuorlKeychain against a keyring that is locked: the scripted Secret Service on a private bus of its
// own (tests/support/scripted-secret-service), whose unlock prompts are answered as each test says. The
// whole executable talks to that bus, so it is a process of its own, apart from the tests that use the
// real Secret Service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QuorlKit/Config/QuorlKeychain.h"
#include "tests/support/ScriptedSecretService.h"

using namespace quorl::kit;
using quorl::test::ScriptedSecretService;
using LookupResult = QuorlKeychain::LookupResult;

namespace {

constexpr std::string_view kService = "org.quorl.Quorl.test";

class LockedKeychainTest : public ::testing::Test {
  protected:
    // libsecret keeps its first session bus for the life of the process: the bus is set before any call.
    static void SetUpTestSuite() {
        service_ = std::make_unique<ScriptedSecretService>(ScriptedSecretService::Options{});
        ::setenv("DBUS_SESSION_BUS_ADDRESS", service_->address().c_str(), 1);
    }
    static void TearDownTestSuite() { service_.reset(); }

    void SetUp() override { service_->command("reset"); }

    // Stores while the keyring is unlocked, then locks it and queues the answers for its prompts.
    static void storeThenLock(std::string_view account, std::string_view bytes,
                              const std::string& promptAnswers) {
        auto stored = QuorlKeychain::set(bytes, account, kService);
        ASSERT_TRUE(stored.ok()) << stored.error().description();
        service_->command("lock");
        service_->command("prompts " + promptAnswers);
    }
    // The secrets the service holds, whatever the keychain says about them, in base64: "c3RvcmVk" is
    // "stored", "b3RoZXI=" "other", "bmV3ZXI=" "newer".
    static std::vector<std::string> heldSecrets() {
        std::vector<std::string> secrets;
        const nlohmann::json state = service_->command("state");
        for (const auto& item : state.at("items")) {
            secrets.push_back(item.at("secret").get<std::string>());
        }
        return secrets;
    }
    static int promptsShown() { return service_->command("state").at("promptsShown").get<int>(); }

    static std::unique_ptr<ScriptedSecretService> service_;
};

std::unique_ptr<ScriptedSecretService> LockedKeychainTest::service_;

// An item that a locked keyring lists but does not hand over exists: a dismissed unlock prompt makes the
// read "locked", never "no such item", so nothing would be stored over it.
TEST_F(LockedKeychainTest, aLockedItemIsLockedWhenItsPromptIsDismissedAndFoundWhenAccepted) {
    struct Case {
        const char* name;
        bool stored;
        const char* answer;
        LookupResult::State state;
        int prompts;
    };
    const Case cases[] = {
        {"prompt dismissed", true, "dismiss", LookupResult::State::locked, 1},
        {"prompt accepted", true, "accept", LookupResult::State::found, 1},
        // Nothing to unlock: a definite absence, and no prompt is put before the person.
        {"no such item", false, "dismiss", LookupResult::State::notFound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->command("reset");
        if (c.stored) {
            storeThenLock("certificate", "stored", c.answer);
        } else {
            ASSERT_TRUE(QuorlKeychain::set("other", "write-token", kService).ok());
            service_->command("lock");
            service_->command(std::string("prompts ") + c.answer);
        }
        auto read = QuorlKeychain::lookup("certificate", kService);
        EXPECT_EQ(read.state, c.state) << read.message;
        EXPECT_EQ(promptsShown(), c.prompts);
        if (c.state == LookupResult::State::found) {
            EXPECT_EQ(read.bytes, "stored");
        }
        if (c.state == LookupResult::State::locked) {
            EXPECT_EQ(read.message, "the keyring that holds the item is locked");
        }
        EXPECT_EQ(heldSecrets(), std::vector<std::string>{c.stored ? "c3RvcmVk" : "b3RoZXI="});
    }
}

// A write into a locked keyring asks to unlock it: dismissed, the write fails and the item keeps its
// value (so a file that was to move into the keyring stays where it is); accepted, it replaces it.
TEST_F(LockedKeychainTest, aWriteIntoALockedKeyringFailsWhenItsPromptIsDismissed) {
    storeThenLock("certificate", "stored", "dismiss accept");

    EXPECT_FALSE(QuorlKeychain::set("newer", "certificate", kService).ok());
    EXPECT_EQ(heldSecrets(), std::vector<std::string>{"c3RvcmVk"});

    service_->command("lock");
    ASSERT_TRUE(QuorlKeychain::set("newer", "certificate", kService).ok());
    EXPECT_EQ(heldSecrets(), std::vector<std::string>{"bmV3ZXI="});
    EXPECT_EQ(promptsShown(), 2);
}

}  // namespace
