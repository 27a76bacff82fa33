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

// An empty search proves absence only while the collection that set() writes to is unlocked: a locked
// one is asked to unlock once, and a dismissed prompt makes the read "locked", never "no such item", so
// nothing is stored over an item it may hold. Whether the service lists a locked item as locked or, as
// some password managers do until unlocked, lists nothing at all, the answers are the same.
TEST_F(LockedKeychainTest, aLockedKeyringIsAskedToUnlockBeforeAnEmptySearchCountsAsNoSuchItem) {
    struct Case {
        const char* name;
        bool listsNothing;
        bool locked;
        bool stored;  // the item read is stored; otherwise only another one is
        const char* answer;
        LookupResult::State state;
        int prompts;
    };
    using State = LookupResult::State;
    const Case cases[] = {
        {"listed, prompt dismissed", false, true, true, "dismiss", State::locked, 1},
        {"listed, prompt accepted", false, true, true, "accept", State::found, 1},
        {"listed, no such item, prompt dismissed", false, true, false, "dismiss", State::locked, 1},
        {"listed, no such item, prompt accepted", false, true, false, "accept", State::notFound, 1},
        {"lists nothing, prompt dismissed", true, true, true, "dismiss", State::locked, 1},
        {"lists nothing, prompt accepted", true, true, true, "accept", State::found, 1},
        {"lists nothing, no such item, prompt dismissed", true, true, false, "dismiss", State::locked, 1},
        {"lists nothing, no such item, prompt accepted", true, true, false, "accept", State::notFound, 1},
        // Unlocked, an empty search is a definite absence: no prompt is put before the person.
        {"unlocked, no such item", true, false, false, "dismiss", State::notFound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->command("reset");
        if (c.listsNothing) service_->command("locked-lists nothing");
        ASSERT_TRUE(QuorlKeychain::set(c.stored ? "stored" : "other",
                                       c.stored ? "certificate" : "write-token", kService)
                        .ok());
        if (c.locked) service_->command("lock");
        service_->command(std::string("prompts ") + c.answer);

        auto read = QuorlKeychain::lookup("certificate", kService);
        EXPECT_EQ(read.state, c.state) << read.message;
        EXPECT_EQ(promptsShown(), c.prompts);
        if (c.state == State::found) {
            EXPECT_EQ(read.bytes, "stored");
        }
        EXPECT_EQ(heldSecrets(), std::vector<std::string>{c.stored ? "c3RvcmVk" : "b3RoZXI="});
    }
}

// A read that may not ask (a prompt for the same keyring was refused at this start) leaves a locked
// keyring that lists nothing as it is: locked, without a prompt. Allowed to ask, it gets the item.
TEST_F(LockedKeychainTest, aReadThatMayNotAskPutsNoPromptBeforeThePerson) {
    service_->command("locked-lists nothing");
    storeThenLock("certificate", "stored", "accept");

    auto read = QuorlKeychain::lookup("certificate", kService, QuorlKeychain::Unlock::never);
    EXPECT_TRUE(read.isLocked()) << read.message;
    EXPECT_EQ(promptsShown(), 0);

    EXPECT_EQ(QuorlKeychain::lookup("certificate", kService).bytes, "stored");
    EXPECT_EQ(promptsShown(), 1);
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
