/*
 * Tests QuorlConfig, a list of paired hubs plus an optional active widget id, both as JSON and as
 * a list. encode and decode round-trip equal values. Writing leaves absent optionals out, reading
 * accepts null and skips unknown keys, and one bad field rejects the whole document with an error
 * kind and a path. upsert and forget find hubs by certFingerprint, and lastPaired is the last
 * entry. PairedMac::baseURL is checked against a table of schemes, hosts and ports that it must
 * join or refuse.
 */
#include "QuorlKit/Config/QuorlConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace quorl::kit;

namespace {

// A hub identified by its fingerprint, with a fixed host, port and token. macAddress and macKind
// are left absent, so encode omits them.
PairedMac mac(std::string fingerprint, std::string name = "Studio") {
    return {.name = std::move(name),
            .host = "192.168.1.20",
            .port = 8443,
            .certFingerprint = std::move(fingerprint),
            .sessionToken = "session-token"};
}

// Returns the names in list order, so tests check both which entries remain and where they sit.
std::vector<std::string> namesOf(const QuorlConfig& config) {
    std::vector<std::string> names;
    for (const auto& entry : config.pairedMacs) names.push_back(entry.name);
    return names;
}

}  // namespace

// JSON form.

TEST(QuorlConfigJson, emptyWritesOnlyAnEmptyListAndReadsBack) {
    // Only pairedMacs is written; an absent activeWidgetId is not written as null. An empty list
    // has no lastPaired.
    EXPECT_EQ(*encode(QuorlConfig::empty), R"({"pairedMacs":[]})");
    auto decoded = decode<QuorlConfig>(R"({"pairedMacs": []})");
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_EQ(*decoded, QuorlConfig::empty);
    EXPECT_EQ(QuorlConfig::empty.lastPaired(), std::nullopt);
}

TEST(QuorlConfigJson, writesKeysInDeclarationOrderAndRoundTrips) {
    PairedMac full = mac("aa11", "Studio \"North\"");
    full.macAddress = "a4:83:e7:00:00:01";
    full.macKind = "laptop";
    // The first entry sets both optional fields and a name with quotes, which must come back
    // escaped. The second leaves them absent, so its object ends at sessionToken.
    QuorlConfig config{.pairedMacs = {full, mac("bb22")}, .activeWidgetId = "weather"};

    auto text = encode(config);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"pairedMacs":[{"name":"Studio \"North\"","host":"192.168.1.20","port":8443,)"
              R"("certFingerprint":"aa11","sessionToken":"session-token","macAddress":"a4:83:e7:00:00:01",)"
              R"("macKind":"laptop"},{"name":"Studio","host":"192.168.1.20","port":8443,)"
              R"("certFingerprint":"bb22","sessionToken":"session-token"}],"activeWidgetId":"weather"})");
    auto back = decode<QuorlConfig>(*text);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(*back, config);
}

TEST(QuorlConfigJson, nullOptionalsReadAsAbsentAndUnknownKeysAreIgnored) {
    // null for macAddress, macKind and activeWidgetId decodes like a missing key, and "extra" and
    // "version" are skipped, so the result equals the plain config.
    auto result = decode<QuorlConfig>(
        R"({"pairedMacs":[{"name":"Studio","host":"192.168.1.20","port":8443,"certFingerprint":"aa11",)"
        R"("sessionToken":"session-token","macAddress":null,"macKind":null,"extra":[1]}],)"
        R"("activeWidgetId":null,"version":3})");
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(*result, QuorlConfig{.pairedMacs = {mac("aa11")}});
}

struct RejectCase {
    const char* name;
    const char* json;
    DecodeError::Kind kind;
    const char* path;
};

// A path names the field from the root, with dotted keys and [index]. A missing required key
// reports the object that lacks it: "" for the root, pairedMacs[0] for the entry. A missing key is
// keyNotFound, while null for a required field is valueNotFound. A port of 8443.5 is
// dataCorrupted, while "8443" is typeMismatch.
const RejectCase kRejectCases[] = {
    {"no pairedMacs", R"({"activeWidgetId":"w"})", DecodeError::Kind::keyNotFound, ""},
    {"null pairedMacs", R"({"pairedMacs":null})", DecodeError::Kind::valueNotFound, "pairedMacs"},
    {"pairedMacs not a list", R"({"pairedMacs":{}})", DecodeError::Kind::typeMismatch, "pairedMacs"},
    {"not an object", R"([])", DecodeError::Kind::typeMismatch, ""},
    {"activeWidgetId not text", R"({"pairedMacs":[],"activeWidgetId":7})", DecodeError::Kind::typeMismatch,
     "activeWidgetId"},
    {"entry without sessionToken",
     R"({"pairedMacs":[{"name":"S","host":"h","port":1,"certFingerprint":"f"}]})",
     DecodeError::Kind::keyNotFound, "pairedMacs[0]"},
    {"port as text",
     R"({"pairedMacs":[{"name":"S","host":"h","port":"8443","certFingerprint":"f","sessionToken":"t"}]})",
     DecodeError::Kind::typeMismatch, "pairedMacs[0].port"},
    {"fractional port",
     R"({"pairedMacs":[{"name":"S","host":"h","port":8443.5,"certFingerprint":"f","sessionToken":"t"}]})",
     DecodeError::Kind::dataCorrupted, "pairedMacs[0].port"},
    {"macKind not text",
     R"({"pairedMacs":[{"name":"S","host":"h","port":1,"certFingerprint":"f","sessionToken":"t","macKind":1}]})",
     DecodeError::Kind::typeMismatch, "pairedMacs[0].macKind"},
};

TEST(QuorlConfigJson, rejectsTheWholeConfigurationForABadField) {
    for (const auto& c : kRejectCases) {
        SCOPED_TRACE(c.name);
        auto result = decode<QuorlConfig>(c.json);
        ASSERT_FALSE(result.ok());
        // Kinds are compared by their names, so a mismatch prints readably.
        EXPECT_STREQ(toString(result.error().kind), toString(c.kind)) << result.error().description();
        EXPECT_EQ(result.error().path, c.path);
    }
}

// Operations on the list.

class QuorlConfigList : public ::testing::Test {
  protected:
    // Fingerprints are lower case and names are upper case, so matching by name, or ignoring case,
    // would pick a different hub.
    QuorlConfig config{.pairedMacs = {mac("a", "A"), mac("b", "B"), mac("c", "C")}, .activeWidgetId = "w"};
};

// The replaced hub keeps index 0 with all its new fields, and the order is unchanged, so
// lastPaired is still C.
TEST_F(QuorlConfigList, upsertOfAKnownHubReplacesItInPlace) {
    PairedMac renamed = mac("a", "A'");
    renamed.sessionToken = "new-session";
    config.upsert(renamed);

    EXPECT_EQ(namesOf(config), (std::vector<std::string>{"A'", "B", "C"}));
    EXPECT_EQ(config.pairedMacs[0], renamed);
    EXPECT_EQ(config.lastPaired()->name, "C");
}

TEST_F(QuorlConfigList, upsertOfANewHubAppendsItAsLastPaired) {
    config.upsert(mac("d", "D"));
    EXPECT_EQ(namesOf(config), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(config.lastPaired(), mac("d", "D"));
}

// "A" differs from fingerprint "a" only in case, yet it counts as a new hub and is appended.
TEST_F(QuorlConfigList, upsertMatchesTheFingerprintExactly) {
    config.upsert(mac("A", "upper-case A"));
    EXPECT_EQ(namesOf(config), (std::vector<std::string>{"A", "B", "C", "upper-case A"}));
}

// Fingerprint a sits at 0 and at 2. Only index 0 is replaced, and A2 is left as it was.
TEST_F(QuorlConfigList, upsertReplacesOnlyTheFirstOfDuplicates) {
    QuorlConfig duplicated{.pairedMacs = {mac("a", "A1"), mac("b", "B"), mac("a", "A2")}};
    duplicated.upsert(mac("a", "A'"));
    EXPECT_EQ(namesOf(duplicated), (std::vector<std::string>{"A'", "B", "A2"}));
}

TEST_F(QuorlConfigList, forgetOfAnUnknownHubChangesNothing) {
    const QuorlConfig before = config;
    config.forget("zz");
    config.forget("B");  // names are not ids
    EXPECT_EQ(config, before);
}

// Both "a" entries go, and activeWidgetId stays although no hub is tied to it. Removing the last
// entry makes B the lastPaired, and an empty list gives nullopt.
TEST_F(QuorlConfigList, forgetRemovesEveryEntryOfTheHubAndKeepsTheRest) {
    QuorlConfig duplicated{.pairedMacs = {mac("a", "A1"), mac("b", "B"), mac("a", "A2"), mac("c", "C")},
                           .activeWidgetId = "w"};
    duplicated.forget("a");
    EXPECT_EQ(namesOf(duplicated), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(duplicated.activeWidgetId, "w");

    config.forget("c");
    EXPECT_EQ(config.lastPaired()->name, "B");
    config.forget("a");
    config.forget("b");
    EXPECT_EQ(config.lastPaired(), std::nullopt);
}

// Base URL.

struct URLCase {
    const char* scheme;
    const char* host;
    std::int64_t port;
    std::optional<std::string> expected;
};

const URLCase kURLCases[] = {
    {"https", "192.168.1.20", 8443, "https://192.168.1.20:8443"},
    {"wss", "192.168.1.20", 8443, "wss://192.168.1.20:8443"},
    {"http", "studio.local", 80, "http://studio.local:80"},
    {"https", "Studio.Local", 65535, "https://Studio.Local:65535"},
    // Refused by the parser.
    {"https", "a b", 8443, std::nullopt},
    {"https", "", 8443, std::nullopt},
    {"", "192.168.1.20", 8443, std::nullopt},
    {"ht tp", "192.168.1.20", 8443, std::nullopt},
    {"https", "::1", 8443, std::nullopt},  // never bracketed
    {"https", "192.168.1.20", -1, std::nullopt},
    {"https", "192.168.1.20", 70000, std::nullopt},
    // Parsed, but the URL would name another host or port than the hub's.
    {"https", "10.0.0.1/admin", 8443, std::nullopt},
    {"https", "user@10.0.0.1", 8443, std::nullopt},
    {"https", "10.0.0.1?x", 8443, std::nullopt},
    {"https", "10.0.0.1#x", 8443, std::nullopt},
    {"https", "192.168.001.020", 8443, std::nullopt},  // read as octal: 192.168.1.16
    {"https", "10.0.0.1:9", 8443, std::nullopt},
};

TEST(PairedMac, baseURLTable) {
    for (const auto& c : kURLCases) {
        // Each case starts from a fresh hub and changes only the host and port. The trace names
        // the scheme, host and port of a failing row.
        PairedMac hub = mac("f");
        hub.host = c.host;
        hub.port = c.port;
        SCOPED_TRACE(std::string(c.scheme) + " " + c.host + " " + std::to_string(c.port));
        EXPECT_EQ(hub.baseURL(c.scheme), c.expected);
    }
}
