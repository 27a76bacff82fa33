// Runs against the real Secret Service on the session bus (scripts/with-secret-service starts one).
// Without one these tests fail: a store that cannot be reached is an error, never a skip.
#include "QuorlKit/Config/QuorlKeychain.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuorlKit/Config/QuorlConfig.h"
#include "QuorlKit/Json/JSONValue.h"

using namespace quorl::kit;

namespace {

// A record with free-form data inside, so one of it can be made that JSON cannot hold (NaN).
struct Sample {
    std::string name;
    JSONValue data;

    // Defaulted equality compares name and data member by member, which lets EXPECT_EQ check an
    // optional<Sample> read back by codable against the record that was written.
    friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace

// Tells QuorlKeychain::setCodable and codable<Sample> how to turn a Sample into JSON and back; it
// sits outside the anonymous namespace, with a qualified name, because an explicit specialization
// must be declared in a namespace that encloses the template.
template <>
struct quorl::kit::JsonCodec<Sample> {
    // Both keys are required, so a stored document that lacks either one does not decode, and
    // codable<Sample> gives nullopt rather than a half-filled record.
    static Sample read(const JsonIn& in) {
        return {in.required<std::string>("name"), in.required<JSONValue>("data")};
    }
    // Puts "name" before "data"; the compact text expected in codableRoundTripsAsCompactJson
    // depends on that order.
    static OrderedJson write(const Sample& value) {
        return JsonObjectOut().put("name", value.name).put("data", value.data).take();
    }
};

namespace {

// What the Secret Service itself holds, seen without going through QuorlKeychain: every item with
// these attributes, whatever its schema.
struct StoredItem {
    // The item's label as the Secret Service shows it, or "" when it has none.
    std::string label;
    // Every attribute on the item, including the "xdg:schema" one that libsecret adds, so a test
    // can compare the full set.
    std::map<std::string, std::string> attributes;
};

// SECRET_SCHEMA_DONT_MATCH_NAME keeps libsecret from filtering on the schema name, so searches and
// clears here reach items stored under any schema as long as service and account match; the
// null-named entry ends the attribute list and the trailing zeros fill the reserved fields.
const SecretSchema kAnySchema = {
    "org.quorl.Quorl",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// These deleters give each GLib result below a single owner: the list frees every node and drops
// the reference it holds on each item.
struct GListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// Searches with SECRET_SEARCH_ALL so duplicates show up rather than only the first match; without
// SECRET_SEARCH_UNLOCK or SECRET_SEARCH_LOAD_SECRETS it neither prompts nor reads secrets, only
// labels and attributes.
std::vector<StoredItem> storedItems(const std::string& service, const std::string& account) {
    GError* rawError = nullptr;
    std::unique_ptr<GList, GListDeleter> list(
        secret_password_search_sync(&kAnySchema, SECRET_SEARCH_ALL, nullptr, &rawError, "service",
                                    service.c_str(), "account", account.c_str(), nullptr));
    // Taking ownership after the call frees the error on every path; a failed search is recorded
    // as a test failure, and the empty list that follows yields no items.
    std::unique_ptr<GError, GErrorDeleter> error(rawError);
    if (error) ADD_FAILURE() << "search failed: " << error->message;
    std::vector<StoredItem> items;
    for (GList* node = list.get(); node; node = node->next) {
        auto* item = static_cast<SecretRetrievable*>(node->data);
        StoredItem stored;
        // The label comes back as a new string owned by the caller; a null label becomes "".
        std::unique_ptr<gchar, GFreeDeleter> label(secret_retrievable_get_label(item));
        stored.label = label ? label.get() : "";
        std::unique_ptr<GHashTable, GHashTableDeleter> attributes(secret_retrievable_get_attributes(item));
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, attributes.get());
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            // Keys and values are copied into std::string before the table is released at the end
            // of this loop turn.
            stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
        }
        items.push_back(std::move(stored));
    }
    return items;
}

// Removes every item of a service, whatever its account.
void clearService(const std::string& service) {
    GError* rawError = nullptr;
    // No account is given, so every account under the service matches; the error is only freed,
    // never reported, so clearing a service that holds nothing does not fail a teardown.
    secret_password_clear_sync(&kAnySchema, nullptr, &rawError, "service", service.c_str(), nullptr);
    std::unique_ptr<GError, GErrorDeleter> ignored(rawError);
}

class QuorlKeychainTest : public ::testing::Test {
  protected:
    // CTest runs tests in parallel processes against one Secret Service: every test has services of its own.
    void SetUp() override {
        // Test name plus process id, so "bytesRoundTrip" in process 4242 writes under
        // "org.quorl.Quorl.test.bytesRoundTrip.4242" and parallel runs never share items.
        const std::string unique =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(getpid());
        service = "org.quorl.Quorl.test." + unique;
        // A second service with the same suffix, used to check that two services with the same
        // account stay apart.
        otherService = "org.quorl.Quorl.other." + unique;
    }
    // Runs even after a failed assertion, so a failed test's items do not stay in the real
    // keyring.
    void TearDown() override {
        clearService(service);
        clearService(otherService);
    }

    void store(std::string_view bytes, std::string_view account) {
        // Writes into this test's own service; a failure stops the helper with the store error's
        // description in the message.
        auto stored = QuorlKeychain::set(bytes, account, service);
        ASSERT_TRUE(stored.ok()) << stored.error().description();
    }

    std::string service;
    std::string otherService;
};

TEST_F(QuorlKeychainTest, bytesRoundTrip) {
    // Empty, text, binary with NUL and high bytes, and a large value; the explicit length 13 keeps
    // the NUL bytes that a C-string constructor would stop at.
    const std::string cases[] = {
        "",
        "plain text",
        std::string("\x00\xff\x01\xfe binary\x00", 13),
        std::string(20000, '\x80'),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Each case has its own account, "bytes-0" to "bytes-3", so no case reads a value left by
        // another.
        const std::string account = "bytes-" + std::to_string(i);
        store(cases[i], account);
        auto read = QuorlKeychain::lookup(account, service);
        ASSERT_TRUE(read.isFound()) << read.message;
        EXPECT_EQ(read.bytes, cases[i]);
        // get must give the same bytes as lookup's found result.
        EXPECT_EQ(QuorlKeychain::get(account, service), cases[i]);
    }
}

TEST_F(QuorlKeychainTest, settingTwiceLeavesOneItemWithTheSecondValue) {
    store("first", "token");
    // The longer second value shows that the item is replaced whole, not appended to or cut to the
    // first value's length.
    store("second, longer than the first", "token");

    EXPECT_EQ(QuorlKeychain::get("token", service), "second, longer than the first");
    // Read straight from the service, so a second item with the same attributes would be counted
    // here even if get returned only one of them.
    auto items = storedItems(service, "token");
    ASSERT_EQ(items.size(), 1u);
    // The label is "Quorl: " followed by the account.
    EXPECT_EQ(items[0].label, "Quorl: token");
    const std::map<std::string, std::string> expected{
        {"xdg:schema", "org.quorl.Quorl"}, {"service", service}, {"account", "token"}};
    EXPECT_EQ(items[0].attributes, expected);
}

TEST_F(QuorlKeychainTest, neverWrittenAccountIsNotFound) {
    auto read = QuorlKeychain::lookup("never-written", service);
    EXPECT_TRUE(read.isNotFound()) << read.message;
    // Every reader reports a missing account the same way: nullopt, not an empty value.
    EXPECT_EQ(QuorlKeychain::get("never-written", service), std::nullopt);
    EXPECT_EQ(QuorlKeychain::string("never-written", service), std::nullopt);
    EXPECT_EQ(QuorlKeychain::codable<Sample>("never-written", service), std::nullopt);

    // Deleting an account that never existed is expected to pass quietly and create nothing, as
    // the lookup after it checks.
    QuorlKeychain::deleteItem("never-written", service);
    EXPECT_TRUE(QuorlKeychain::lookup("never-written", service).isNotFound());
}

TEST_F(QuorlKeychainTest, deleteRemovesOnlyThatAccount) {
    store("a", "one");
    store("b", "two");
    QuorlKeychain::deleteItem("one", service);

    EXPECT_TRUE(QuorlKeychain::lookup("one", service).isNotFound());
    EXPECT_EQ(QuorlKeychain::get("two", service), "b");
    // Checked in the service itself as well, not only through QuorlKeychain.
    EXPECT_TRUE(storedItems(service, "one").empty());
}

TEST_F(QuorlKeychainTest, stringRoundTripsUtf8IncludingNul) {
    // Empty, ASCII, two- and four-byte UTF-8 characters, and a NUL kept by the explicit length 3,
    // each of which must come back whole.
    const std::string texts[] = {"", "write-token-Zx9_", "h\xc3\xa9llo \xf0\x9f\x90\xa6",
                                 std::string("a\0b", 3)};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Every text goes to the same account "text", so each write replaces the one before it.
        auto stored = QuorlKeychain::setString(text, "text", service);
        ASSERT_TRUE(stored.ok()) << stored.error().description();
        EXPECT_EQ(QuorlKeychain::string("text", service), text);
    }
}

TEST_F(QuorlKeychainTest, stringOfBytesThatAreNotUtf8IsAbsent) {
    const std::string cases[] = {
        "\xff",
        "ok then \xfe",
        "\xc0\xaf",          // overlong "/"
        "\xed\xa0\x80",      // a UTF-16 surrogate
        "\xe2\x82",          // cut short
        "\xf4\x90\x80\x80",  // above U+10FFFF
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        store(bytes, "text");
        // string() refuses bytes that are not valid UTF-8 while get still returns them unchanged,
        // so the check is made when reading as text, not when storing.
        EXPECT_EQ(QuorlKeychain::string("text", service), std::nullopt);
        EXPECT_EQ(QuorlKeychain::get("text", service), bytes);
    }
}

TEST_F(QuorlKeychainTest, codableRoundTripsAsCompactJson) {
    const Sample sample{"identity", JSONValue::Object{{"pem", "-----BEGIN-----"}, {"serial", 7}}};
    auto stored = QuorlKeychain::setCodable(sample, "certificate", service);
    ASSERT_TRUE(stored.ok());

    EXPECT_EQ(QuorlKeychain::codable<Sample>("certificate", service), sample);
    // Compact means no spaces between tokens, with name first as the codec writes it.
    EXPECT_EQ(QuorlKeychain::get("certificate", service),
              R"({"name":"identity","data":{"pem":"-----BEGIN-----","serial":7}})");
}

TEST_F(QuorlKeychainTest, codableOfAnotherShapeOrNotJsonIsAbsent) {
    ASSERT_TRUE(QuorlKeychain::setCodable(Sample{"identity", 1}, "certificate", service).ok());
    // Another record type reading this item fails to decode and gives nullopt, not an error or a
    // default value.
    EXPECT_EQ(QuorlKeychain::codable<QuorlConfig>("certificate", service), std::nullopt);

    // Cut-off JSON and bytes that are not UTF-8 are both absent when read as a Sample.
    store("{\"name\":\"identity\"", "broken");
    EXPECT_EQ(QuorlKeychain::codable<Sample>("broken", service), std::nullopt);
    store("\xff{}", "binary");
    EXPECT_EQ(QuorlKeychain::codable<Sample>("binary", service), std::nullopt);
}

TEST_F(QuorlKeychainTest, unwritableRecordFailsBeforeTheStoreIsTouched) {
    const Sample good{"identity", "v1"};
    ASSERT_TRUE(QuorlKeychain::setCodable(good, "certificate", service).ok());

    const Sample bad{"identity", JSONValue::Object{{"x", std::nan("")}}};
    // NaN cannot be written as JSON, so the encode fails and the error names the path "data.x":
    // the field followed by the key.
    auto stored = QuorlKeychain::setCodable(bad, "certificate", service);
    ASSERT_FALSE(stored.ok());
    ASSERT_TRUE(std::holds_alternative<EncodeError>(stored.error()));
    EXPECT_EQ(std::get<EncodeError>(stored.error()).path, "data.x");

    // The earlier good value is still there and is still a single item, so the failed encode never
    // reached the store.
    EXPECT_EQ(QuorlKeychain::codable<Sample>("certificate", service), good);
    EXPECT_EQ(storedItems(service, "certificate").size(), 1u);
    EXPECT_FALSE(QuorlKeychain::setCodable(bad, "fresh", service).ok());
    // A failed encode for an account with no item leaves it with none.
    EXPECT_TRUE(QuorlKeychain::lookup("fresh", service).isNotFound());
}

TEST_F(QuorlKeychainTest, servicesDoNotSeeEachOthersItems) {
    store("mine", "token");
    // The account "token" exists only in the first service, so the second one does not find it.
    EXPECT_TRUE(QuorlKeychain::lookup("token", otherService).isNotFound());

    ASSERT_TRUE(QuorlKeychain::set("theirs", "token", otherService).ok());
    EXPECT_EQ(QuorlKeychain::get("token", service), "mine");
    EXPECT_EQ(QuorlKeychain::get("token", otherService), "theirs");

    // Deleting in one service leaves the same account in the other untouched.
    QuorlKeychain::deleteItem("token", otherService);
    EXPECT_EQ(QuorlKeychain::get("token", service), "mine");
    EXPECT_TRUE(QuorlKeychain::lookup("token", otherService).isNotFound());
}

TEST_F(QuorlKeychainTest, defaultServiceIsTheApplicationsName) {
    // The pid keeps parallel processes apart, since this test writes under the shared application
    // name rather than a per-test service.
    const std::string account = "test-default-" + std::to_string(getpid());
    auto stored = QuorlKeychain::setString("value", account);
    ASSERT_TRUE(stored.ok()) << stored.error().description();
    auto items = storedItems("org.quorl.Quorl", account);
    // Deleted before any ASSERT, so a failing check cannot leave the item in the real keyring
    // under the application's own service.
    QuorlKeychain::deleteItem(account);

    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].attributes.at("service"), "org.quorl.Quorl");
    // The delete with the default service removed the item that was written.
    EXPECT_TRUE(storedItems("org.quorl.Quorl", account).empty());
}

// In a fresh process whose session bus does not exist: reads say no Secret Service can be reached
// (neither "no such item" nor a failure of a service that is there); writes fail; delete stays quiet.
TEST(QuorlKeychainUnreachable, noSessionBusMeansNoSecretServiceNotAnAbsentItem) {
    // The threadsafe style runs the child as a fresh execution of the test binary, so libsecret in
    // the child has not yet opened a session bus and picks up the address set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sets the bus address before its first keychain call, prints its results to stderr
    // and ends with _Exit(0), skipping exit handlers; the parent then matches that output, and the
    // message must mention "connect".
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorl-test-bus", 1);
            auto read = QuorlKeychain::lookup("write-token", "org.quorl.Quorl.test.unreachable");
            auto stored = QuorlKeychain::set("value", "write-token", "org.quorl.Quorl.test.unreachable");
            QuorlKeychain::deleteItem("write-token", "org.quorl.Quorl.test.unreachable");
            const bool absent = !QuorlKeychain::get("write-token", "org.quorl.Quorl.test.unreachable");
            const char* state = read.isUnavailable() ? "unavailable"
                                : read.isError()     ? "error"
                                : read.isNotFound()  ? "notFound"
                                                     : "found";
            std::fprintf(stderr, "lookup=%s set=%s get=%s\n", state, stored.ok() ? "ok" : "unexpectedStatus",
                         absent ? "absent" : "present");
            std::fprintf(stderr, "message=%s\n", read.message.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "lookup=unavailable set=unexpectedStatus get=absent\nmessage=.*connect");
}

// A bus daemon of the test's own with the given services folder (none: nothing can be started on it).
class PrivateBus {
  public:
    explicit PrivateBus(const std::string& serviceFolder = {}) {
        // mkdtemp replaces the X's in place, so the array must be writable.
        char folder[] = "/tmp/quorl-bus-XXXXXX";
        if (!::mkdtemp(folder)) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        folder_ = folder;
        // The config file lives in the temporary folder, so the destructor removes it together
        // with the folder.
        const std::string config = folder_ + "/bus.conf";
        std::FILE* file = std::fopen(config.c_str(), "w");
        // The policy lets any client own any name and send anywhere; with no services folder the
        // <servicedir> element is left out, so nothing can be activated on the bus.
        std::fprintf(file,
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                     "%s%s%s</busconfig>\n",
                     serviceFolder.empty() ? "" : "<servicedir>", serviceFolder.c_str(),
                     serviceFolder.empty() ? "" : "</servicedir>");
        std::fclose(file);
        // --fork: the daemon's first process prints the address and the pid once it listens, then ends.
        const std::string command =
            "dbus-daemon --config-file=" + config + " --fork --print-address=1 --print-pid=1";
        // With --print-address=1 and --print-pid=1 both values go to the pipe: the address on the
        // first line, the pid on the second.
        std::FILE* output = ::popen(command.c_str(), "r");
        char line[512] = {};
        if (output && std::fgets(line, sizeof line, output))
            address_ = std::string(line, std::strcspn(line, "\n"));
        if (output && std::fgets(line, sizeof line, output)) pid_ = std::atoi(line);
        if (output) ::pclose(output);
        // A failed start is recorded but does not throw; address() then returns "".
        if (address_.empty() || pid_ <= 0) ADD_FAILURE() << "dbus-daemon did not start";
    }
    ~PrivateBus() {
        // The pid belongs to the forked daemon, which outlives the pipe, so it is ended here; with
        // no pid nothing is signalled.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        std::error_code ignored;
        // Removal errors are ignored so the destructor never throws.
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::string address_;
    pid_t pid_ = -1;
};

// Reachable means a Secret Service answers or the bus would start one; only then may a failed read be
// taken for a service that failed rather than for no service at all.
TEST(QuorlKeychainReachability, aSecretServiceIsReachableWhenTheBusHasOrCanStartOne) {
    // With no argument the process's own session bus is checked.
    EXPECT_TRUE(QuorlKeychain::serviceReachable());  // this test's session bus, which has one
    EXPECT_TRUE(QuorlKeychain::serviceReachable(std::getenv("DBUS_SESSION_BUS_ADDRESS")));
    // A missing socket and an address that cannot be parsed both count as unreachable.
    EXPECT_FALSE(QuorlKeychain::serviceReachable("unix:path=/nonexistent/quorl-test-bus"));
    EXPECT_FALSE(QuorlKeychain::serviceReachable("not an address"));

    PrivateBus empty;
    // This bus runs but has no Secret Service and no services folder to start one from.
    EXPECT_FALSE(QuorlKeychain::serviceReachable(empty.address()));

    char services[] = "/tmp/quorl-services-XXXXXX";
    ASSERT_TRUE(::mkdtemp(services));
    std::FILE* file = std::fopen((std::string(services) + "/org.freedesktop.secrets.service").c_str(), "w");
    // Exec=/bin/false means the service could never really start, yet the test expects it to count
    // as reachable: what counts is that the bus could start one, not that starting it succeeds.
    std::fprintf(file, "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n");
    std::fclose(file);
    {
        // Scoped so that the daemon is killed and its folder removed before the services folder is
        // deleted.
        PrivateBus startable(services);
        EXPECT_TRUE(QuorlKeychain::serviceReachable(startable.address()));
    }
    std::filesystem::remove_all(services);
}

}  // namespace
