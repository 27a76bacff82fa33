// Where the secrets are kept without a Secret Service: 0600 files of the data folder, read only as
// regular files, used only while no Secret Service can be reached at all, and moved into one that
// appears. The Secret Service here is the in-memory fake; the files are real.
#include <gtest/gtest.h>

#include <algorithm>

#include "Quorl/Controller/FallbackSecretStore.h"
#include "Quorl/Controller/FileSecretStore.h"
#include "QuorlKit/Json/Codec.h"
#include "tests/Quorl/Controller/Harness.h"
#include "tests/QuorlServer/TerminalCapture.h"
#include "tests/support/Files.h"

namespace quorl::app::test {
namespace {

using quorl::test::fileMode;
using quorl::test::readFile;

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSecretStore, keepsEachValueInA0600FileReplacedWhole) {
    quorl::test::TempDir dir;
    FileSecretStore files(dir / "Quorl");
    EXPECT_TRUE(files.lookup("write-token").isNotFound());

    ASSERT_TRUE(files.store("write-token", "first, the longer value"));
    ASSERT_TRUE(files.store("write-token", "second"));
    auto read = files.lookup("write-token");
    ASSERT_TRUE(read.isFound()) << read.message;
    EXPECT_EQ(read.bytes, "second");
    EXPECT_EQ(fileMode(dir / "Quorl" / "write-token.secret"), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(filesIn(dir / "Quorl"), std::vector<std::string>{"write-token.secret"});

    EXPECT_TRUE(files.remove("write-token"));
    EXPECT_TRUE(files.lookup("write-token").isNotFound());
    EXPECT_TRUE(files.remove("write-token"));  // nothing left to remove is no failure
}

// What stands at the path is never followed, waited on or read without end; it is kept aside, and the
// name is free for a new value.
TEST(FileSecretStore, refusesWhatIsNotASmallRegularFileAndSetsItAside) {
    for (const auto& hostile : quorl::test::hostileFiles("a good secret", FileSecretStore::kMaxBytes + 1)) {
        SCOPED_TRACE(hostile.name);
        quorl::test::TempDir dir;
        FileSecretStore files(dir.path());
        hostile.make(dir / "certificate.secret");
        EXPECT_TRUE(files.lookup("certificate").isNotFound());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "certificate.secret")));
        bool keptAside = false;
        for (const auto& name : filesIn(dir.path()))
            keptAside |= name.rfind("certificate.secret.corrupt-", 0) == 0;
        EXPECT_TRUE(keptAside);

        ASSERT_TRUE(files.store("certificate", "new"));
        EXPECT_EQ(files.lookup("certificate").bytes, "new");
    }
}

struct Stores {
    explicit Stores(const std::filesystem::path& folder) {
        auto fake = std::make_unique<FakeSecretStore>();
        service = fake.get();
        auto fileStore = std::make_unique<FileSecretStore>(folder);
        files = fileStore.get();
        store = std::make_unique<FallbackSecretStore>(std::move(fake), std::move(fileStore));
    }
    FakeSecretStore* service;
    FileSecretStore* files;
    std::unique_ptr<FallbackSecretStore> store;
};

TEST(FallbackSecretStore, withoutAnySecretServiceTheFilesServeAndTheLogSaysWhereOnce) {
    quorl::test::TempDir dir;
    Stores s(dir.path());
    s.service->unreachable = true;
    quorl::test::TerminalCapture terminal;
    EXPECT_TRUE(s.store->lookup("certificate").isNotFound());
    ASSERT_TRUE(s.store->store("certificate", "identity"));
    EXPECT_TRUE(s.store->lookup("write-token").isNotFound());
    ASSERT_TRUE(s.store->store("write-token", "token"));
    EXPECT_EQ(s.store->lookup("certificate").bytes, "identity");

    EXPECT_EQ(
        controllerLines(terminal.text()),
        std::vector<std::string>{"quorl: controller: no Secret Service can be reached; the TLS identity "
                                 "and the write token are kept in 0600 files in " +
                                 dir.path().string()});
    EXPECT_EQ(readFile(dir / "certificate.secret"), "identity");
    EXPECT_EQ(readFile(dir / "write-token.secret"), "token");
    EXPECT_EQ(s.service->writes, 0);
}

TEST(FallbackSecretStore, aSecretServiceThatAppearsHoldingNothingTakesTheValuesAndTheFilesGo) {
    quorl::test::TempDir dir;
    Stores s(dir.path());
    ASSERT_TRUE(s.files->store("certificate", "identity"));
    ASSERT_TRUE(s.files->store("write-token", "token"));
    s.service->items = {{"write-token", "the service's own"}};

    EXPECT_EQ(s.store->lookup("certificate").bytes, "identity");
    EXPECT_EQ(s.store->lookup("write-token").bytes, "the service's own");
    EXPECT_EQ(s.service->items.at("certificate"), "identity");
    // Only the value the service lacked moved; the other file is left as it is.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"write-token.secret"});

    // A later new value goes to the service, not to a file.
    ASSERT_TRUE(s.store->store("certificate", "newer"));
    EXPECT_EQ(s.service->items.at("certificate"), "newer");
    EXPECT_FALSE(std::filesystem::exists(dir / "certificate.secret"));
}

// A service that answers but fails (locked, refused) is no reason to use the files: its error stands, so
// the run-only rule holds, and the files stay for the day it works again.
TEST(FallbackSecretStore, aReachableServiceThatFailsKeepsItsAnswerAndLeavesTheFilesAlone) {
    quorl::test::TempDir dir;
    Stores s(dir.path());
    ASSERT_TRUE(s.files->store("certificate", "identity"));
    s.service->failingReads = {"certificate"};
    EXPECT_TRUE(s.store->lookup("certificate").isError());
    s.service->failingReads.clear();
    s.service->lockedReads = {"certificate"};  // it lists an item that it keeps locked
    EXPECT_TRUE(s.store->lookup("certificate").isLocked());
    EXPECT_EQ(readFile(dir / "certificate.secret"), "identity");
    EXPECT_EQ(s.service->writes, 0);

    s.service->lockedReads.clear();
    s.service->refuseWrites = true;  // it holds nothing and takes nothing: the file keeps serving
    EXPECT_EQ(s.store->lookup("certificate").bytes, "identity");
    EXPECT_EQ(readFile(dir / "certificate.secret"), "identity");
    EXPECT_TRUE(s.service->items.empty());
}

// The controller over the real chooser: two starts on a machine without a Secret Service serve the same
// identity and token from 0600 files; a third, once a Secret Service is there, moves them into it.
TEST(FallbackSecretStore, theHubKeepsItsIdentityWithoutASecretServiceAndMovesItIntoOneLater) {
    quorl::test::TempDir dataFolder;
    std::map<std::string, std::string> serviceItems;
    auto run = [&](bool reachable) {
        Harness h;
        Stores s(dataFolder.path());
        s.service->unreachable = !reachable;
        s.service->items = serviceItems;
        FakeSecretStore* service = s.service;
        h.useSecrets(std::move(s.store));
        auto& hub = h.make();
        h.startAndListen();
        serviceItems = service->items;
        return std::pair(*hub.credential(), hub.pairingService()->writeToken());
    };

    const auto first = run(false);
    EXPECT_EQ(fileMode(dataFolder / "certificate.secret"), 0600u);
    EXPECT_EQ(fileMode(dataFolder / "write-token.secret"), 0600u);
    EXPECT_EQ(readFile(dataFolder / "certificate.secret"), *kit::encode(first.first));
    EXPECT_EQ(run(false), first);

    EXPECT_EQ(run(true), first);
    EXPECT_EQ(serviceItems.at("certificate"), *kit::encode(first.first));
    EXPECT_EQ(serviceItems.at("write-token"), first.second);
    EXPECT_TRUE(filesIn(dataFolder.path()).empty());
}

}  // namespace
}  // namespace quorl::app::test
