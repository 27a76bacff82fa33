// The TLS identity and write token in the real Secret Service: made and stored once, then reused, so
// the fingerprint phones pin stays the same from one run to the next.
#include <gtest/gtest.h>

#include "Quorl/Controller/FallbackSecretStore.h"
#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/SelfSignedCertificate.h"
#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

class SecretStoreTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (auto account : {kit::KeychainAccount::certificate, kit::KeychainAccount::writeToken}) {
            kit::QuorlKeychain::deleteItem(account, service);
        }
    }
    const std::string service = "org.quorl.Quorl.test-" + kit::QuorlCrypto::makeToken(8);
};

TEST_F(SecretStoreTest, lookupTellsFoundAndNotFoundApartAndStoreReplaces) {
    KeychainSecretStore store(service);
    EXPECT_TRUE(store.lookup("write-token").isNotFound());
    ASSERT_TRUE(store.store("write-token", "first"));
    ASSERT_TRUE(store.store("write-token", "second"));
    auto found = store.lookup("write-token");
    ASSERT_TRUE(found.isFound());
    EXPECT_EQ(found.bytes, "second");
}

TEST_F(SecretStoreTest, theIdentityAndTokenAreMadeOnceAndReusedByTheNextRun) {
    server::QuorlTLSCredential firstCredential;
    std::string firstToken;
    {
        Harness h;
        h.useSecrets(std::make_unique<KeychainSecretStore>(service));
        auto& hub = h.make();
        h.startAndListen();
        firstCredential = *hub.credential();
        firstToken = hub.pairingService()->writeToken();
    }
    KeychainSecretStore store(service);
    EXPECT_EQ(store.lookup("certificate").bytes, *kit::encode(firstCredential));
    EXPECT_EQ(store.lookup("write-token").bytes, firstToken);

    Harness h;
    h.useSecrets(std::make_unique<KeychainSecretStore>(service));
    auto& hub = h.make();
    h.startAndListen();
    EXPECT_EQ(*hub.credential(), firstCredential);
    EXPECT_EQ(hub.pairingService()->writeToken(), firstToken);
}

// The identity and token a run kept in files, while no Secret Service could be reached, move into the
// real one once it can: the same fingerprint is served, the items hold the values, the files are gone.
TEST_F(SecretStoreTest, valuesKeptInFilesMoveIntoTheSecretServiceOnceItCanBeReached) {
    quorl::test::TempDir dataFolder;
    auto identity = server::SelfSignedCertificate::generate("Earlier", {}, {"localhost"}, 30,
                                                            std::chrono::system_clock::now());
    ASSERT_TRUE(identity);
    const std::string token = kit::QuorlCrypto::makeToken(32);
    FileSecretStore files(dataFolder.path());
    ASSERT_TRUE(files.store("certificate", *kit::encode(*identity)));
    ASSERT_TRUE(files.store("write-token", token));

    Harness h;
    h.useSecrets(std::make_unique<FallbackSecretStore>(std::make_unique<KeychainSecretStore>(service),
                                                       std::make_unique<FileSecretStore>(dataFolder.path())));
    auto& hub = h.make();
    h.startAndListen();
    EXPECT_EQ(*hub.credential(), *identity);
    EXPECT_EQ(hub.pairingService()->writeToken(), token);

    KeychainSecretStore store(service);
    EXPECT_EQ(store.lookup("certificate").bytes, *kit::encode(*identity));
    EXPECT_EQ(store.lookup("write-token").bytes, token);
    EXPECT_TRUE(std::filesystem::is_empty(dataFolder.path()));
}

}  // namespace
}  // namespace quorl::app::test
