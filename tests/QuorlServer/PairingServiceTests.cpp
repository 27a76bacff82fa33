/*
 * Tests PairingService: a short-lived pairing token that a phone trades once for a session token;
 * session records saved to pairings.json in the given folder, or held only in memory when no
 * folder is given; the callback for dropped sessions; challenge checks; device-name bounding; and
 * recovery from files that cannot be read or written. Time is passed in as a plain double, so
 * expiry is tested without a clock. The fixture builds a service on a temporary folder and records
 * every (deviceId, sessionToken) the service reports as dropped. Save failures are produced by
 * moving the folder away.
 */
#include "QuorlServer/PairingService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::server;
using quorl::kit::PairingRecord;
using quorl::kit::PairRequest;
using quorl::test::fileMode;
using quorl::test::fileStatus;
using quorl::test::readFile;
using quorl::test::TempDir;
using quorl::test::writeFile;
namespace fs = std::filesystem;
namespace Crypto = quorl::kit::QuorlCrypto;

namespace {

// A file that fails to decode fails the test and yields an empty list, so the caller's comparison
// still runs.
std::vector<PairingRecord> recordsInFile(const fs::path& path) {
    auto records = quorl::kit::decode<std::vector<PairingRecord>>(readFile(path));
    EXPECT_TRUE(records.ok());
    return records.ok() ? *records : std::vector<PairingRecord>{};
}

class PairingServiceTest : public ::testing::Test {
  protected:
    // Registered in the constructor so that drops from every step of a test reach `dropped`.
    PairingServiceTest() {
        service->setOnSessionDropped([this](const std::string& deviceId, const std::string& sessionToken) {
            dropped.emplace_back(deviceId, sessionToken);
        });
    }

    // Each call builds a fresh service on the same folder, which is how the tests simulate a
    // restart reading pairings.json back.
    std::unique_ptr<PairingService> open() {
        return std::make_unique<PairingService>("Studio", "write-token", folder.path());
    }

    // Pairs a phone with a fresh token at `now`; returns its session token.
    std::string pairPhone(const std::string& deviceId, double now, const std::string& name = "Phone") {
        std::string token = service->currentPairingToken(now);
        auto response = service->pair({token, deviceId, name}, now);
        // If pairing fails, an empty session token is returned, so later checks fail instead of
        // dereferencing an error.
        EXPECT_TRUE(response);
        return response ? response->sessionToken : "";
    }

    fs::path file() const { return folder / "pairings.json"; }

    // Declared before `service`, whose initializer calls open() and needs the folder to exist
    // already.
    TempDir folder;
    std::unique_ptr<PairingService> service = open();
    std::vector<std::pair<std::string, std::string>> dropped;
};

TEST_F(PairingServiceTest, pairingTokenIsValidStrictlyBeforeItsExpiry) {
    // A token made at 100 lives 120 seconds: the same text is returned up to 219.999, and a new
    // token appears at 220, which in turn expires at 340.
    std::string token = service->currentPairingToken(100);
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(service->currentPairingToken(219.999), token);

    std::string next = service->currentPairingToken(220);
    EXPECT_NE(next, token);
    EXPECT_EQ(service->currentPairingToken(339.9), next);

    EXPECT_FALSE(service->pair({next, "phone", "Phone"}, 340));   // now == expiresAt
    EXPECT_FALSE(service->pair({token, "phone", "Phone"}, 230));  // replaced
    auto response = service->pair({next, "phone", "Phone"}, 339.99);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->macName, "Studio");
    EXPECT_EQ(response->sessionToken.size(), 43u);
    EXPECT_TRUE(service->isValidSession(response->sessionToken));
}

TEST_F(PairingServiceTest, pairingTokenIsSingleUseAndSurvivesWrongAttempts) {
    EXPECT_FALSE(service->pair({"", "phone", "Phone"}, 1));  // no token made yet
    std::string token = service->currentPairingToken(10);
    // Wrong attempts refuse the pairing but do not use the token up, so the real token still pairs
    // at 13.
    EXPECT_FALSE(service->pair({token.substr(1), "phone", "Phone"}, 11));
    // Another first character (a fixed "x" would be the token itself one time in 64).
    const std::string otherFirst = (token[0] == 'x' ? "y" : "x") + token.substr(1);
    EXPECT_FALSE(service->pair({otherFirst, "phone", "Phone"}, 12));
    EXPECT_TRUE(service->pair({token, "phone", "Phone"}, 13));
    // A token that has paired once is refused, and the next currentPairingToken call makes a new
    // one.
    EXPECT_FALSE(service->pair({token, "other", "Other"}, 14));
    EXPECT_NE(service->currentPairingToken(15), token);
    EXPECT_EQ(service->records().size(), 1u);
}

TEST_F(PairingServiceTest, rotateAlwaysMakesANewTokenWithItsOwnLifetime) {
    std::string token = service->currentPairingToken(0);
    // Rotating at 1 with a 5-second life replaces the token even though the old one was still
    // valid; the new one expires at 6, not on the old schedule.
    std::string rotated = service->rotatePairingToken(1, 5);
    EXPECT_NE(rotated, token);
    EXPECT_EQ(service->currentPairingToken(5.9), rotated);
    EXPECT_FALSE(service->pair({rotated, "phone", "Phone"}, 6));
}

// Pairing the same deviceId again issues a new session, invalidates the old one, reports the old
// token as dropped, and leaves one record with the new name and time.
TEST_F(PairingServiceTest, pairingAgainReplacesTheOldSession) {
    std::string first = pairPhone("phone", 100, "Old name");
    std::string second = pairPhone("phone", 200, "New name");

    EXPECT_NE(first, second);
    EXPECT_FALSE(service->isValidSession(first));
    EXPECT_TRUE(service->isValidSession(second));
    EXPECT_EQ(dropped, (std::vector<std::pair<std::string, std::string>>{{"phone", first}}));
    auto stored = recordsInFile(file());
    EXPECT_EQ(stored, (std::vector<PairingRecord>{{"phone", "New name", second, 200}}));
    EXPECT_EQ(service->records(), stored);
}

TEST_F(PairingServiceTest, unpairEndsTheSessionAndTellsTheOwner) {
    std::string session = pairPhone("phone", 1);
    std::string kept = pairPhone("tablet", 2);
    EXPECT_TRUE(service->unpair("phone"));
    EXPECT_FALSE(service->isValidSession(session));
    EXPECT_FALSE(service->record(session));
    EXPECT_TRUE(service->isValidSession(kept));
    EXPECT_EQ(dropped, (std::vector<std::pair<std::string, std::string>>{{"phone", session}}));
    EXPECT_EQ(recordsInFile(file()).size(), 1u);
    // A second unpair finds nothing, returns false and reports no second drop.
    EXPECT_FALSE(service->unpair("phone"));
    EXPECT_EQ(dropped.size(), 1u);
}

// The file is replaced (a new inode) on every write, so an unchanged inode shows no write happened.
TEST_F(PairingServiceTest, unknownDevicesChangeNothingAndWriteNothing) {
    // Creates pairings.json, so there is an inode to compare against.
    pairPhone("phone", 1);
    auto before = fileStatus(file());
    EXPECT_FALSE(service->unpair("unknown"));
    service->rename("unknown", "Name");
    EXPECT_FALSE(service->unpairSession("not a session"));
    EXPECT_EQ(fileStatus(file()).st_ino, before.st_ino);
    EXPECT_TRUE(dropped.empty());
}

TEST_F(PairingServiceTest, unpairSessionForgetsTheCallersDeviceInOneStep) {
    std::string session = pairPhone("phone", 1, "Mine");
    // Returns the removed record, so the caller learns which device its own session belonged to.
    auto removed = service->unpairSession(session);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (PairingRecord{"phone", "Mine", session, 1}));
    EXPECT_FALSE(service->isValidSession(session));
    EXPECT_TRUE(service->records().empty());
    EXPECT_EQ(dropped, (std::vector<std::pair<std::string, std::string>>{{"phone", session}}));
    EXPECT_FALSE(service->unpairSession(session));
}

// The folder moved away: every save fails, as when the disk is full or descriptors ran out. No change
// is kept, nothing is reported, and the pairing token a failed pairing used is valid again.
TEST_F(PairingServiceTest, aChangeThatCannotBeStoredIsUndoneAndNotReported) {
    const std::string phone = pairPhone("phone", 1, "Mine");
    const std::string fileBefore = readFile(file());
    const std::string token = service->currentPairingToken(2);
    // With the folder renamed, the save path no longer exists and every write fails.
    const fs::path away = folder.path().string() + "-away";
    fs::rename(folder.path(), away);

    auto again = service->pair({token, "phone", "Again"}, 3);
    ASSERT_FALSE(again);
    // Both a re-pairing and a new device report notStored, not an invalid token.
    EXPECT_EQ(again.error(), PairingService::Refusal::notStored);
    auto fresh = service->pair({token, "tablet", "Tablet"}, 3);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), PairingService::Refusal::notStored);
    EXPECT_FALSE(service->rename("phone", "Renamed"));
    EXPECT_FALSE(service->unpair("phone"));
    auto own = service->unpairSession(phone);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), PairingService::Refusal::notStored);

    // In-memory state is rolled back to match the unchanged file, and the phone's session stays
    // valid.
    EXPECT_EQ(service->records(), (std::vector<PairingRecord>{{"phone", "Mine", phone, 1}}));
    EXPECT_TRUE(service->isValidSession(phone));
    EXPECT_TRUE(dropped.empty());
    fs::rename(away, folder.path());
    EXPECT_EQ(readFile(file()), fileBefore);
    // The token was never used up: with the folder back it pairs.
    EXPECT_EQ(service->currentPairingToken(4), token);
    EXPECT_TRUE(service->pair({token, "tablet", "Tablet"}, 4));
    EXPECT_EQ(recordsInFile(file()).size(), 2u);
}

TEST_F(PairingServiceTest, sessionLookups) {
    std::string session = pairPhone("phone", 7, "Mine");
    // record() is looked up by session token; the device id is not a key, as the last check shows.
    EXPECT_EQ(service->record(session), (PairingRecord{"phone", "Mine", session, 7}));
    EXPECT_FALSE(service->isValidSession(""));
    // Only the exact full token counts: a prefix or an extended token is rejected.
    EXPECT_FALSE(service->isValidSession(session.substr(0, 42)));
    EXPECT_FALSE(service->isValidSession(session + "x"));
    EXPECT_FALSE(service->record("phone"));
}

TEST_F(PairingServiceTest, recordsComeOldestFirstAndRenameIsKept) {
    // Paired out of time order. records() sorts by pairedAt, so index 1 is "b", paired at 20.
    pairPhone("c", 30);
    pairPhone("a", 10);
    pairPhone("b", 20);
    service->rename("b", "Renamed");
    std::vector<double> times;
    for (const auto& record : service->records()) times.push_back(record.pairedAt);
    EXPECT_EQ(times, (std::vector<double>{10, 20, 30}));

    auto reopened = open();
    // The reopened service reads the same records from the file, which shows the rename was saved.
    EXPECT_EQ(reopened->records(), service->records());
    EXPECT_EQ(reopened->records()[1].deviceName, "Renamed");
}

// The limit counts UTF-8 characters, not bytes. limit+5 euro signs of three bytes each are cut to
// exactly 3*limit bytes. limit-1 letters followed by two four-byte emoji keep the first emoji and
// drop the second, giving limit characters.
TEST(PairingServiceNames, aDeviceNameIsCutAfterItsLastAllowedCharacterNeverInsideOne) {
    const std::size_t limit = PairingService::kMaxDeviceNameCharacters;
    const std::string fits(limit, 'a');
    const std::string euros = [&] {
        std::string text;
        for (std::size_t i = 0; i < limit + 5; ++i) text += "\u20ac";  // three bytes each
        return text;
    }();
    struct Case {
        std::string name;
        std::string kept;
    };
    const Case cases[] = {
        {"Pixel", "Pixel"},
        {"", ""},
        {fits, fits},
        {fits + "b", fits},
        {std::string(900'000, 'x'), std::string(limit, 'x')},
        {euros, euros.substr(0, 3 * limit)},
        // A character that straddles the limit goes whole.
        {std::string(limit - 1, 'a') + "\U0001F600\U0001F600", std::string(limit - 1, 'a') + "\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PairingService::boundedDeviceName(c.name), c.kept) << c.name.size() << " bytes";
    }
}

// However long the name a phone sends, pairs with, is renamed to or was stored before, what the hub
// keeps and hands out is bounded.
TEST_F(PairingServiceTest, aHugeDeviceNameIsKeptBounded) {
    // The bound is applied on each path a name can enter: pairing, rename, and loading a file
    // written by hand below.
    const std::string huge(900'000, 'n');
    const std::string kept(PairingService::kMaxDeviceNameCharacters, 'n');
    pairPhone("long", 1, huge);
    EXPECT_EQ(service->records().front().deviceName, kept);
    // A bounded name keeps the whole file small even though 900,000 bytes were sent.
    EXPECT_LT(readFile(file()).size(), 2'000u);

    ASSERT_TRUE(service->rename("long", huge + "!"));
    EXPECT_EQ(service->records().front().deviceName, kept);

    auto stored = service->records();
    stored.front().deviceName = huge;
    // Writes the oversized name straight into the file, skipping the service, to test the load
    // path.
    writeFile(file(), *quorl::kit::encode(stored));
    EXPECT_EQ(open()->records().front().deviceName, kept);
}

TEST_F(PairingServiceTest, verifyChallenge) {
    std::string session = pairPhone("phone", 1);
    std::string other = pairPhone("other", 2);
    // The expected response is keyed by the phone's session token over the nonce. Its text is 64
    // characters long, and the case below truncates it to 63.
    std::string mac = Crypto::challengeResponse(session, "nonce");
    std::string upper = mac;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string deviceId, mac, nonce;
        bool accepted;
    };
    std::vector<Case> cases = {
        {"right", "phone", mac, "nonce", true},
        {"upperCase", "phone", upper, "nonce", true},
        {"otherNonce", "phone", mac, "nonce2", false},
        {"otherDevicesKey", "phone", Crypto::challengeResponse(other, "nonce"), "nonce", false},
        {"macOfOtherDevice", "other", mac, "nonce", false},
        {"unknownDevice", "ghost", mac, "nonce", false},
        {"empty", "phone", "", "nonce", false},
        {"truncated", "phone", mac.substr(0, 63), "nonce", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(service->verifyChallenge(test.deviceId, test.mac, test.nonce), test.accepted);
        // The session a response proves is the one it was checked against.
        EXPECT_EQ(service->sessionProvedBy(test.deviceId, test.mac, test.nonce),
                  test.accepted ? std::optional(session) : std::nullopt);
    }
}

TEST_F(PairingServiceTest, writeTokenCheck) {
    // Exact, case-sensitive comparison. A service made with an empty write token accepts nothing,
    // not even "".
    EXPECT_TRUE(service->isWriteToken("write-token"));
    EXPECT_FALSE(service->isWriteToken("write-toke"));
    EXPECT_FALSE(service->isWriteToken("Write-token"));
    EXPECT_FALSE(service->isWriteToken(""));
    PairingService noToken("Studio", "", std::nullopt);
    EXPECT_FALSE(noToken.isWriteToken(""));
}

TEST_F(PairingServiceTest, restartKeepsSessionsButNoPairingToken) {
    std::string session = pairPhone("phone", 1);
    std::string fresh = service->currentPairingToken(2);

    auto reopened = open();
    EXPECT_TRUE(reopened->isValidSession(session));
    // The pairing token lives only in memory: after a restart it pairs nothing and is absent from
    // the file, while sessions survive.
    EXPECT_FALSE(reopened->pair({fresh, "other", "Other"}, 3));
    EXPECT_EQ(readFile(file()).find(fresh), std::string::npos);
    // The file holding the session tokens is readable and writable by its owner only.
    EXPECT_EQ(fileMode(file()), 0600u);
}

TEST_F(PairingServiceTest, serviceWithoutFolderWorksInMemory) {
    PairingService memory("Studio", "w", std::nullopt);
    std::string token = memory.currentPairingToken(1);
    auto response = memory.pair({token, "phone", "Phone"}, 2);
    ASSERT_TRUE(response);
    EXPECT_TRUE(memory.isValidSession(response->sessionToken));
    EXPECT_TRUE(memory.unpair("phone"));
    // Without a folder, nothing is written anywhere.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// An unusable file is kept aside before the service starts empty, so the next save cannot destroy it.
TEST_F(PairingServiceTest, unusableFileIsKeptAsideAndReplacedByTheNextSave) {
    // The last case also shows that one bad record discards the whole file, not just that record.
    std::vector<std::pair<const char*, std::string>> cases = {
        {"notJson", "[{"},
        {"notAnArray", R"({"deviceId":"a"})"},
        {"recordWithoutToken", R"([{"deviceId":"a","deviceName":"A","pairedAt":1}])"},
        // An empty session token would let a control channel authenticate with an HMAC keyed by "".
        {"recordWithAnEmptyToken", R"([{"deviceId":"a","deviceName":"A","sessionToken":"t","pairedAt":1},)"
                                   R"({"deviceId":"b","deviceName":"B","sessionToken":"","pairedAt":2}])"},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        TempDir caseFolder;
        writeFile(caseFolder / "pairings.json", contents);
        // The clock is read before and after construction to bound the time stamp in the name of
        // the set-aside file.
        auto before = std::time(nullptr);

        PairingService loaded("Studio", "w", caseFolder.path());

        auto after = std::time(nullptr);
        EXPECT_TRUE(loaded.records().empty());
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(caseFolder.path())) kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u);
        std::string keptName = kept[0].filename().string();
        ASSERT_EQ(keptName.rfind("pairings.json.corrupt-", 0), 0u) << keptName;
        // The suffix after "pairings.json.corrupt-" parses as whole seconds since the epoch, and
        // it must fall between the two readings.
        long stamp = std::stol(keptName.substr(std::string("pairings.json.corrupt-").size()));
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(readFile(kept[0]), contents);

        std::string token = loaded.currentPairingToken(1);
        ASSERT_TRUE(loaded.pair({token, "phone", "Phone"}, 1));
        EXPECT_EQ(recordsInFile(caseFolder / "pairings.json").size(), 1u);
        // The next save creates a new pairings.json and leaves the set-aside copy untouched.
        EXPECT_EQ(readFile(kept[0]), contents);
    }
}

// A hand-edited file may list a device twice: the later record wins, and the earlier session is not
// left valid behind it (nothing could revoke it).
TEST_F(PairingServiceTest, duplicateDeviceInFileKeepsOnlyTheLaterSession) {
    writeFile(file(), R"([{"deviceId":"p","deviceName":"A","sessionToken":"old","pairedAt":1},)"
                      R"({"deviceId":"p","deviceName":"B","sessionToken":"new","pairedAt":2}])");
    auto loaded = open();
    // Only the later record remains, so "old" cannot be used even though the file listed it.
    EXPECT_EQ(loaded->records(), (std::vector<PairingRecord>{{"p", "B", "new", 2}}));
    EXPECT_TRUE(loaded->isValidSession("new"));
    EXPECT_FALSE(loaded->isValidSession("old"));
}

TEST_F(PairingServiceTest, concurrentPairingUsesEachTokenOnce) {
    // Four threads each try eight pairings at the same time, 100. Two threads may read the same
    // token, and only one of them can pair with it.
    std::atomic<int> paired = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                std::string token = service->currentPairingToken(100);
                std::string device = "d" + std::to_string(t) + "-" + std::to_string(i);
                if (auto response = service->pair({token, device, "P"}, 100)) {
                    ++paired;
                    EXPECT_TRUE(service->isValidSession(response->sessionToken));
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every successful pairing must appear once in memory and once in the file, and none may be
    // lost or doubled.
    EXPECT_EQ(service->records().size(), static_cast<std::size_t>(paired.load()));
    EXPECT_EQ(recordsInFile(file()).size(), static_cast<std::size_t>(paired.load()));
    EXPECT_GT(paired, 0);
}

}  // namespace

TEST_F(PairingServiceTest, aFileThatIsNotAPlainFileIsSetAsideWithoutBlockingOrReadingWithoutEnd) {
    const std::string good = R"([{"deviceId":"a","deviceName":"A","sessionToken":"t","pairedAt":1}])";
    // Each case is built from the valid record text and a size one byte over kMaxFileBytes.
    for (const auto& hostile : quorl::test::hostileFiles(good, PairingService::kMaxFileBytes + 1)) {
        SCOPED_TRACE(hostile.name);
        TempDir caseFolder;
        hostile.make(caseFolder / "pairings.json");
        PairingService loaded("Studio", "w", caseFolder.path());
        EXPECT_TRUE(loaded.records().empty());
        // The original path is moved aside rather than read, and the service starts empty.
        EXPECT_FALSE(fs::exists(fs::symlink_status(caseFolder / "pairings.json")));
        std::string token = loaded.currentPairingToken(1);
        ASSERT_TRUE(loaded.pair({token, "phone", "Phone"}, 1));
        // The first save puts a regular file in its place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(caseFolder / "pairings.json")));
    }
}
