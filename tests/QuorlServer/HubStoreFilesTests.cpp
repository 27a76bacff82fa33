/*
 * Tests HubStore's persistence in widgets.json and data.json inside a temporary folder. It covers
 * round trips across restarts, the written file format and permissions, unusable files being set
 * aside as widgets.json.corrupt-<time>, the defaults filled in when older file forms are loaded,
 * changes that cannot be stored being undone, and the bounds on live data kept for ids that name
 * no widget. The fixture's now field is the store's clock; tests change it to control the
 * timestamps written and the names of set-aside files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/Base64.h"
#include "QuorlServer/HubStore.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using namespace quorl::server;
using quorl::kit::ActionDefinition;
using quorl::kit::DataEnvelope;
using quorl::kit::JSONValue;
using quorl::kit::WidgetIcon;
using quorl::test::fileMode;
using quorl::test::readFile;
using quorl::test::TempDir;
using quorl::test::writeFile;
namespace fs = std::filesystem;
namespace Crypto = quorl::kit::QuorlCrypto;

namespace {

// The names are sorted so comparisons do not depend on directory order. Listing every entry also
// exposes temporary files left behind by a write.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A parse failure is reported, then an empty Json is returned so the test keeps going and its
// member checks fail on their own.
quorl::kit::Json parsed(const fs::path& path) {
    auto json = quorl::kit::parseJson(readFile(path));
    EXPECT_TRUE(json.ok()) << path;
    return json.ok() ? *json : quorl::kit::Json();
}

// Ids in the order list() returns them, which is the store's display order.
std::vector<std::string> listedIds(const HubStore& store) {
    std::vector<std::string> ids;
    for (const auto& manifest : store.list().widgets) ids.push_back(manifest.id);
    return ids;
}

// A manifest in the file's form, without "publishedAt".
std::string manifestJson(const std::string& id, std::int64_t version = 1) {
    return R"({"id":")" + id + R"(","name":")" + id + R"(","refreshMs":1500,"htmlHash":"h)" + id +
           R"(","version":)" + std::to_string(version) + "}";
}

// {"manifest":{...},MEMBERS}
std::string widgetJson(const std::string& id, std::int64_t version, const std::string& members) {
    return R"({"manifest":)" + manifestJson(id, version) + "," + members + "}";
}

// {"activeVersion":N,"widgets":[...]REST}
std::string snapshotJson(const std::vector<std::string>& widgets, const std::string& rest = "",
                         std::int64_t activeVersion = 0) {
    std::string joined;
    // Joins with commas, leaving no comma before the first element.
    for (const auto& widget : widgets) joined += (joined.empty() ? "" : ",") + widget;
    return R"({"activeVersion":)" + std::to_string(activeVersion) + R"(,"widgets":[)" + joined + "]" + rest +
           "}";
}

class HubStoreFilesTest : public ::testing::Test {
  protected:
    std::unique_ptr<HubStore> open() {
        // The clock lambda reads now through this, so changes to now after open() still reach the
        // store.
        return std::make_unique<HubStore>(folder.path(), [this] { return now; });
    }
    fs::path widgetsFile() const { return folder / "widgets.json"; }
    fs::path dataFile() const { return folder / "data.json"; }

    TempDir folder;
    double now = 5000;
};

TEST_F(HubStoreFilesTest, restartKeepsEveryField) {
    // The length is given explicitly so the embedded NUL and the bytes after it are kept.
    const std::string iconBytes("png\0bytes", 9);
    auto store = open();
    std::string clock = store->publish(
        "Clock", "<p>1</p>", 900, WidgetIcon{WidgetIcon::Kind::png, Base64::encode(iconBytes)}, "clock", 2);
    // The first version is stamped 5000 and later ones 5001. After two updates, reverting to
    // version 2 leaves "<p>2</p>" as the current html.
    now = 5001;
    store->update(clock, "<p>2</p>", std::nullopt, "second");
    store->update(clock, "<p>3</p>");
    store->revert(clock, 2);
    std::string note =
        store->publish("Note", "<p>note</p>", std::nullopt, WidgetIcon{WidgetIcon::Kind::emoji, "📝"});
    store->setActions(
        clock, {{"ping", "echo ping", "Ping", std::vector<std::string>{"n"}}, {"off", "true", {}, {}}});
    store->setOrder({note, clock});
    store->setActive(clock);
    store->pushData(clock, JSONValue(JSONValue::Object{{"t", 21.5}, {"ok", true}}), 5002.25);
    store->pushData("stray", JSONValue("x"), 7);
    // Forces data.json to be written before the second store reads it.
    store->flushData();
    std::string before = readFile(widgetsFile());

    auto reopened = open();
    EXPECT_EQ(reopened->list(), store->list());
    EXPECT_EQ(reopened->active(), store->active());
    for (const auto& id : {clock, note}) {
        EXPECT_EQ(reopened->versions(id), store->versions(id));
        EXPECT_EQ(reopened->html(id), store->html(id));
        EXPECT_EQ(reopened->iconPNG(id), store->iconPNG(id));
        EXPECT_EQ(reopened->data(id), store->data(id));
    }
    EXPECT_EQ(reopened->data("stray"), store->data("stray"));
    EXPECT_EQ(reopened->action(clock, "ping"), store->action(clock, "ping"));
    EXPECT_EQ(reopened->action(clock, "off"), store->action(clock, "off"));
    EXPECT_EQ(reopened->html(clock), "<p>2</p>");
    EXPECT_EQ(reopened->iconPNG(clock), iconBytes);

    // Saving what was loaded writes the same file.
    reopened->setOrder({note, clock});
    EXPECT_EQ(readFile(widgetsFile()), before);
}

// The file holds the current document twice (as the widget's and in its history entry); once read, the
// two are one copy again.
TEST_F(HubStoreFilesTest, aReadWidgetSharesItsDocumentWithItsHistoryEntry) {
    auto store = open();
    std::string id = store->publish("W", "first");
    ASSERT_TRUE(store->update(id, "second"));
    store.reset();

    auto reopened = open();
    HubStore::Html current = reopened->sharedHtml(id);
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, "second");
    ASSERT_TRUE(reopened->revert(id, 2));
    // After reverting to version 2, the widget's html and the history entry are the same object,
    // as the pointer comparison shows.
    EXPECT_EQ(reopened->sharedHtml(id).get(), current.get());
    ASSERT_TRUE(reopened->revert(id, 1));
    EXPECT_EQ(reopened->html(id), "first");
}

TEST_F(HubStoreFilesTest, writtenFileHasTheFixedMembersAndNoLiveData) {
    auto store = open();
    std::string id =
        store->publish("W", "<p/>", std::nullopt, WidgetIcon{WidgetIcon::Kind::png, Base64::encode("x")});
    // Switching to a non-png icon drops the stored png bytes, so the written widget has no iconPNG
    // member.
    store->setIcon(id, {WidgetIcon::Kind::sfSymbol, "bird"});
    store->pushData(id, JSONValue(1), 1);
    store->flushData();

    auto json = parsed(widgetsFile());
    EXPECT_FALSE(json.contains("data"));
    EXPECT_EQ(json["actions"], quorl::kit::Json::object());
    EXPECT_EQ(json["order"], quorl::kit::Json::array({id}));
    EXPECT_EQ(json["current"], quorl::kit::Json({{id, 1}}));
    EXPECT_EQ(json["activeWidgetId"], id);
    EXPECT_EQ(json["activeVersion"], 1);
    ASSERT_EQ(json["widgets"].size(), 1u);
    EXPECT_FALSE(json["widgets"][0].contains("iconPNG"));
    // The version's updatedAt is the clock value at publish, 5000.
    EXPECT_EQ(json["widgets"][0]["versions"][0]["updatedAt"], 5000);
    EXPECT_EQ(parsed(dataFile()),
              quorl::kit::Json::parse(R"({")" + id + R"(":{"widgetId":")" + id + R"(","data":1,"ts":1}})"));

    // After the widget is deleted, activeWidgetId disappears, current is empty, and data.json
    // becomes "{}", so the widget's live data goes with it.
    store->deleteWidget(id);
    store->flushData();
    json = parsed(widgetsFile());
    EXPECT_FALSE(json.contains("activeWidgetId"));
    EXPECT_EQ(json["widgets"], quorl::kit::Json::array());
    EXPECT_EQ(json["current"], quorl::kit::Json::object());
    EXPECT_EQ(readFile(dataFile()), "{}");
}

TEST_F(HubStoreFilesTest, filesAreWrittenOwnerOnlyWithoutTemporaryLeftovers) {
    writeFile(widgetsFile(), R"({"activeVersion":0,"widgets":[]})");
    // The file starts readable by others; the save must leave both files at 0600, and only the two
    // expected names in the folder.
    fs::permissions(widgetsFile(), fs::perms(0644));
    auto store = open();
    std::string id = store->publish("W", "<p/>");
    store->pushData(id, JSONValue(1), 1);
    store->flushData();
    EXPECT_EQ(fileMode(widgetsFile()), 0600u);
    EXPECT_EQ(fileMode(dataFile()), 0600u);
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"data.json", "widgets.json"}));
}

struct LoadCase {
    const char* name;
    std::string widgets;
    std::optional<std::string> data;
};

// Each of these makes the whole of "widgets.json" unusable: the store starts empty, ignores
// "data.json", and keeps the file aside instead of overwriting it with the next save.
TEST_F(HubStoreFilesTest, unusableWidgetsFileIsKeptAsideAndTheStoreStartsEmpty) {
    // Every case keeps a valid data.json beside the broken widgets file, so the check that "a" has
    // no data shows that data.json is ignored whenever widgets.json is unusable.
    std::string data = R"({"a":{"widgetId":"a","data":1,"ts":1}})";
    std::vector<LoadCase> cases = {
        {"notJson", "{\"activeVersion\":", data},
        {"empty", "", data},
        {"noActiveVersion", R"({"widgets":[]})", data},
        {"manifestWithoutName",
         R"({"activeVersion":1,"widgets":[{"manifest":{"id":"a","refreshMs":1,"htmlHash":"h","version":1},"html":""}]})",
         data},
        {"nullHtml", snapshotJson({widgetJson("a", 1, R"("html":null)")}), data},
        {"iconNotBase64", snapshotJson({widgetJson("a", 1, R"("html":"","iconPNG":"a b=")")}), data},
        {"orderNotStrings", R"({"activeVersion":1,"widgets":[],"order":[1]})", data},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir caseFolder;
        // Each case gets its own clock value and therefore its own set-aside name; for index 0 the
        // file becomes widgets.json.corrupt-7000.
        now = 7000 + index++;
        writeFile(caseFolder / "widgets.json", test.widgets);
        // Every case sets data, so the dereference always has a value.
        writeFile(caseFolder / "data.json", *test.data);

        HubStore store(caseFolder.path(), [this] { return now; });

        EXPECT_EQ(store.widgetCount(), 0u);
        EXPECT_FALSE(store.data("a"));
        EXPECT_EQ(store.active(), (quorl::kit::ActiveWidget{std::nullopt, 0}));
        auto kept = caseFolder / ("widgets.json.corrupt-" + std::to_string(static_cast<long>(now)));
        EXPECT_EQ(readFile(kept), test.widgets);
        // Setting the file aside is a rename, so widgets.json is gone until the first save writes
        // a new one.
        EXPECT_FALSE(fs::exists(caseFolder / "widgets.json"));

        store.publish("fresh", "<p/>");
        EXPECT_EQ(readFile(kept), test.widgets);
        EXPECT_TRUE(fs::exists(caseFolder / "widgets.json"));
    }
}

TEST_F(HubStoreFilesTest, unreadableWidgetsFileIsKeptAsideUnderAFreeName) {
    // The name corrupt-5000 is already taken, so the directory is moved to corrupt-5000-2 and the
    // earlier file stays untouched.
    fs::create_directory(widgetsFile());  // exists, but cannot be read as a file
    writeFile(folder / "widgets.json.corrupt-5000", "earlier");
    auto store = open();
    EXPECT_EQ(store->widgetCount(), 0u);
    EXPECT_TRUE(fs::is_directory(folder / "widgets.json.corrupt-5000-2"));
    EXPECT_EQ(readFile(folder / "widgets.json.corrupt-5000"), "earlier");
    store->publish("W", "<p/>");
    EXPECT_TRUE(fs::is_regular_file(widgetsFile()));
}

// Data pushed before any widget was published is still there after a restart.
TEST_F(HubStoreFilesTest, missingWidgetsFileStartsEmptyWithTheLiveDataAndWithoutRenaming) {
    writeFile(dataFile(), R"({"a":{"widgetId":"a","data":1,"ts":1}})");
    auto store = open();
    EXPECT_EQ(store->widgetCount(), 0u);
    EXPECT_EQ(store->data("a"), (DataEnvelope{"a", JSONValue(1), 1}));
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"data.json"});
}

// Without publishedAt, the last element gets the clock's 5000 and each one above it one second
// less: a 5000, b 4999, c 4998. Listing oldest first therefore gives c, b, a. activeVersion 3 with
// no activeWidgetId loads as no active id at version 3.
TEST_F(HubStoreFilesTest, widgetsWithoutTimesCountOlderFurtherDownAndAreOrderedOldestFirst) {
    writeFile(widgetsFile(),
              snapshotJson({widgetJson("a", 1, R"("html":"A")"), widgetJson("b", 1, R"("html":"B")"),
                            widgetJson("c", 1, R"("html":"C")")},
                           "", 3));
    auto store = open();
    auto listed = store->list().widgets;
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listedIds(*store), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(listed[0].publishedAt, 4998);
    EXPECT_EQ(listed[1].publishedAt, 4999);
    EXPECT_EQ(listed[2].publishedAt, 5000);
    EXPECT_EQ(store->active(), (quorl::kit::ActiveWidget{std::nullopt, 3}));
}

// A missing or empty versions list becomes one current entry taken from the manifest, with its
// updatedAt following the same one-second-earlier rule (a 5000, b 4999). The next update counts on
// from the manifest's version: 4 becomes 5.
TEST_F(HubStoreFilesTest, missingOrEmptyHistoryIsMadeFromTheManifest) {
    writeFile(widgetsFile(), snapshotJson({widgetJson("a", 4, R"("html":"A")"),
                                           widgetJson("b", 2, R"("html":"B","versions":[])")}));
    auto store = open();
    EXPECT_EQ(store->versions("a"),
              (std::vector<quorl::kit::WidgetVersion>{{4, "ha", 5000, std::nullopt, true}}));
    EXPECT_EQ(store->versions("b"),
              (std::vector<quorl::kit::WidgetVersion>{{2, "hb", 4999, std::nullopt, true}}));
    ASSERT_TRUE(store->revert("a", 4));
    EXPECT_EQ(store->html("a"), "A");
    ASSERT_TRUE(store->update("a", "A5"));
    EXPECT_EQ(store->versions("a").front().version, 5);
}

TEST_F(HubStoreFilesTest, currentVersionsAreCheckedAndDefaultToTheHighest) {
    // Builds one history entry whose html is "v" followed by the number.
    auto version = [](int number) {
        return R"({"version":)" + std::to_string(number) + R"(,"html":"v)" + std::to_string(number) +
               R"(","htmlHash":"h","updatedAt":1})";
    };
    std::string longHistory;
    for (int i = 1; i <= 25; ++i) longHistory += (i == 1 ? "" : ",") + version(i);
    writeFile(
        widgetsFile(),
        snapshotJson(
            {widgetJson("a", 5,
                        R"("html":"","versions":[)" + version(3) + "," + version(5) + "," + version(4) + "]"),
             widgetJson("b", 3, R"("html":"","versions":[)" + version(1) + "," + version(3) + "]"),
             widgetJson("long", 25, R"("html":"","versions":[)" + longHistory + "]")},
            R"(,"current":{"b":1,"gone":7})"));
    auto store = open();
    auto current = [&](const std::string& id) {
        for (const auto& entry : store->versions(id)) {
            if (entry.isCurrent) return entry.version;
        }
        return std::int64_t{-1};
    };
    EXPECT_EQ(current("a"), 5);
    EXPECT_EQ(current("b"), 1);
    EXPECT_EQ(store->versions("long").size(), 25u);  // loaded unchanged, also beyond twenty

    // An empty order only forces a save. The written current map holds every widget and leaves out
    // "gone".
    store->setOrder({});
    auto json = parsed(widgetsFile());
    EXPECT_EQ(json["current"], quorl::kit::Json({{"a", 5}, {"b", 1}, {"long", 25}}));
}

// Stored ids are kept in order with unknown ids and repeats skipped ("zz" and the second "b"), and
// unnamed widgets are appended after them: b, a, then c.
TEST_F(HubStoreFilesTest, storedOrderKeepsKnownIdsOnceThenTheRestByTime) {
    writeFile(widgetsFile(),
              snapshotJson({widgetJson("a", 1, R"("html":"")"), widgetJson("b", 1, R"("html":"")"),
                            widgetJson("c", 1, R"("html":"")")},
                           R"(,"order":["b","zz","b","a"])"));
    auto store = open();
    EXPECT_EQ(listedIds(*store), (std::vector<std::string>{"b", "a", "c"}));
}

// data.json is used when it can be read. When it is missing, or an entry lacks members, the old
// "data" member of widgets.json is used instead. The two are never merged.
TEST_F(HubStoreFilesTest, liveDataComesFromDataFileElseFromTheOldDataMember) {
    const std::string widgets =
        R"({"activeVersion":0,"widgets":[],"data":{"old":{"widgetId":"old","data":1,"ts":2}}})";
    struct Case {
        const char* name;
        std::optional<std::string> dataFile;
        const char* expectedId;
    };
    std::vector<Case> cases = {
        {"noDataFile", std::nullopt, "old"},
        {"dataFile", R"({"new":{"widgetId":"new","data":[true],"ts":3}})", "new"},
        {"brokenDataFile", R"({"new":{"widgetId":"new"}})", "old"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir caseFolder;
        writeFile(caseFolder / "widgets.json", widgets);
        if (test.dataFile) writeFile(caseFolder / "data.json", *test.dataFile);
        HubStore store(caseFolder.path(), [] { return 1.0; });
        EXPECT_TRUE(store.data(test.expectedId));
        // Exactly one of the two ids must be present, which shows the sources are not combined.
        EXPECT_EQ(store.data("old").has_value() + store.data("new").has_value(), 1);
        if (test.dataFile) {
            EXPECT_EQ(readFile(caseFolder / "data.json"), *test.dataFile);  // loading never writes
        }
    }
}

// Two elements with id "a" load as one widget: the later html wins, while icon bytes from the
// earlier element stay. Actions and activeWidgetId that name no widget are kept as stored.
TEST_F(HubStoreFilesTest, danglingActiveIdActionsAndDuplicatesLoadAsStored) {
    writeFile(
        widgetsFile(),
        snapshotJson({widgetJson("a", 1, R"("html":"first","iconPNG":")" + Base64::encode("icon") + "\""),
                      widgetJson("a", 2, R"("html":"second")")},
                     R"(,"actions":{"gone":{"x":{"actionId":"x","command":"true"}}},"activeWidgetId":"gone")",
                     9));
    auto store = open();
    EXPECT_EQ(store->list().activeWidgetId, "gone");
    EXPECT_EQ(store->active(), (quorl::kit::ActiveWidget{"gone", 9}));
    EXPECT_EQ(store->widgetCount(), 1u);
    EXPECT_EQ(store->html("a"), "second");
    EXPECT_EQ(store->iconPNG("a"), "icon");  // a later element without icon bytes keeps the earlier ones
    EXPECT_EQ(store->action("gone", "x"), (ActionDefinition{"x", "true", {}, {}}));

    ASSERT_TRUE(store->setActive("a"));
    // Setting a widget active counts on from the stored version, 9, to 10.
    EXPECT_EQ(store->active(), (quorl::kit::ActiveWidget{"a", 10}));
}

// A value that cannot be written leaves the previous file in place; the next good save goes through.
TEST_F(HubStoreFilesTest, unwritableValuesNeverReplaceTheFile) {
    auto store = open();
    std::string id = store->publish("W", "<p/>");
    store->pushData(id, JSONValue(1), 1);
    store->flushData();
    std::string widgetsBefore = readFile(widgetsFile());
    std::string dataBefore = readFile(dataFile());

    // A NaN value cannot be written, so data.json stays as it was.
    store->pushData(id, JSONValue(std::numeric_limits<double>::quiet_NaN()), 2);
    store->flushData();
    EXPECT_EQ(readFile(dataFile()), dataBefore);
    store->pushData(id, JSONValue(1), 1);
    // One push with an unwritable timestamp blocks the whole file, including the valid push just
    // before it.
    store->pushData("other", JSONValue(1), std::numeric_limits<double>::infinity());
    store->flushData();
    EXPECT_EQ(readFile(dataFile()), dataBefore);

    // A change that cannot be written is not kept either.
    auto update = store->update(id, "<p/>", WidgetIcon{WidgetIcon::Kind::emoji, "\xff\xfe"});
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error(), HubStore::Refusal::notStored);
    EXPECT_EQ(readFile(widgetsFile()), widgetsBefore);
    EXPECT_EQ(store->list().widgets.at(0).version, 1);
    // A NaN clock makes the publish unstorable; it returns an empty id and adds nothing.
    now = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(store->publish("W2", "<p/>"), "");
    EXPECT_EQ(readFile(widgetsFile()), widgetsBefore);
    EXPECT_EQ(store->widgetCount(), 1u);
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"data.json", "widgets.json"}));

    auto reopened = open();
    EXPECT_EQ(reopened->widgetCount(), 1u);
    // The reopened store has the last data.json that was written successfully, which holds 1.
    EXPECT_EQ(reopened->data(id)->data, JSONValue(1));
}

// A folder that does not exist is not created. Widget changes are refused, while live data is
// still kept in memory.
TEST_F(HubStoreFilesTest, missingFolderIsNeverCreatedAndWidgetChangesAreRefused) {
    fs::path missing = folder / "nowhere";
    HubStore store(missing, [] { return 1.0; });
    EXPECT_EQ(store.publish("W", "<p/>"), "");
    EXPECT_EQ(store.widgetCount(), 0u);
    store.pushData("live", JSONValue(1), 1);  // live data keeps its own rule: kept in memory
    EXPECT_EQ(store.data("live")->data, JSONValue(1));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(HubStoreFilesTest, storeWithoutFolderWritesNothing) {
    fs::path previous = fs::current_path();
    // The store runs in the test folder as working directory, so any relative write would show up
    // there.
    fs::current_path(folder.path());
    HubStore store(std::nullopt);
    store.publish("W", "<p/>");
    store.pushData("W", JSONValue(1), 1);
    fs::current_path(previous);
    EXPECT_TRUE(folderEntries(folder.path()).empty());
}

}  // namespace

namespace {

// Everything a reader of the store can see, as text, to compare before and after.
std::string visibleState(const HubStore& store) {
    auto text = [](const auto& value) { return quorl::kit::encode(value).value(); };
    std::string state = text(store.list()) + text(store.active());
    for (const auto& manifest : store.list().widgets) {
        const std::string& id = manifest.id;
        state += text(quorl::kit::ListVersionsResult{store.versions(id)});
        state += store.html(id).value_or("-") + store.iconPNG(id).value_or("-");
        auto data = store.data(id);
        state += data ? text(*data) : "-";
        auto action = store.action(id, "a1");
        state += action ? text(*action) : "-";
    }
    return state;
}

// The folder moved away for a while: every write fails as when the disk is full or descriptors ran out.
class FolderAway {
  public:
    explicit FolderAway(const fs::path& folder) : folder_(folder), away_(folder.string() + "-away") {
        fs::rename(folder_, away_);
    }
    ~FolderAway() { fs::rename(away_, folder_); }

  private:
    fs::path folder_;
    fs::path away_;
};

}  // namespace

// Each change is attempted while the folder is away and must return notStored with the visible
// state unchanged. Since each one is undone, every change starts from the same state. No onChange
// report is sent, and the file is untouched.
TEST_F(HubStoreFilesTest, aWidgetChangeThatCannotBeStoredIsUndoneAndNotReported) {
    using Refusal = HubStore::Refusal;
    auto store = open();
    const std::string a = store->publish("Alpha", "<p>a1</p>");
    const std::string b = store->publish("Beta", "<p>b1</p>", std::nullopt,
                                         WidgetIcon{WidgetIcon::Kind::png, Base64::encode("png")});
    ASSERT_TRUE(store->update(b, "<p>b2</p>"));
    ASSERT_TRUE(store->setActions(a, {ActionDefinition{"a1", "true", std::nullopt, std::nullopt}}));
    store->pushData(a, JSONValue(7), 1);
    std::vector<quorl::kit::ControlMessage> reports;
    // Registered after setup, so only reports from the refused changes would end up here.
    store->setOnChange([&](const quorl::kit::ControlMessage& message) { reports.push_back(message); });
    const std::string before = visibleState(*store);
    const std::string fileBefore = readFile(widgetsFile());

    using Change = std::function<std::optional<Refusal>()>;
    // Converts an Outcome into its refusal, or into nullopt on success.
    auto refusal = [](const HubStore::Outcome<>& outcome) -> std::optional<Refusal> {
        return outcome ? std::nullopt : std::optional(outcome.error());
    };
    // Calls that return an id signal refusal with an empty string, which is mapped to notStored
    // here.
    auto emptyMeansRefused = [](const std::string& id) -> std::optional<Refusal> {
        return id.empty() ? std::optional(Refusal::notStored) : std::nullopt;
    };
    const std::vector<std::pair<std::string, Change>> changes = {
        {"publish", [&] { return emptyMeansRefused(store->publish("Gamma", "<p/>")); }},
        {"publishIfCountAtMost",
         [&] {
             auto id = store->publishIfCountAtMost(8, "Gamma", "<p/>");
             return id ? std::nullopt : std::optional(id.error());
         }},
        {"publishWithId new", [&] { return emptyMeansRefused(store->publishWithId("fixed", "<p/>")); }},
        {"publishWithId existing", [&] { return emptyMeansRefused(store->publishWithId(a, "<p>new</p>")); }},
        {"update active", [&] { return refusal(store->update(b, "<p>b3</p>")); }},
        {"update inactive", [&] { return refusal(store->update(a, "<p>a2</p>")); }},
        {"revert", [&] { return refusal(store->revert(b, 1)); }},
        {"setIcon",
         [&] {
             return refusal(store->setIcon(b, WidgetIcon{WidgetIcon::Kind::emoji, "x"}));
         }},
        {"setActive", [&] { return refusal(store->setActive(a)); }},
        {"delete active", [&] { return refusal(store->deleteWidget(b)); }},
        {"delete inactive", [&] { return refusal(store->deleteWidget(a)); }},
        {"registerAction",
         [&] {
             return refusal(store->registerAction(a, {"a1", "false", std::nullopt, std::nullopt}));
         }},
        {"setActions", [&] { return refusal(store->setActions(a, {})); }},
        {"adoptBuiltIn", [&] { return refusal(store->adoptBuiltIn("Alpha", "stats", 1)); }},
        {"setOrder",
         [&] {
             return refusal(store->setOrder({b, a}));
         }},
    };
    {
        FolderAway away(folder.path());
        for (const auto& [name, change] : changes) {
            EXPECT_EQ(change(), Refusal::notStored) << name;
            EXPECT_EQ(visibleState(*store), before) << name;
        }
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(readFile(widgetsFile()), fileBefore);
    // With the folder back, the same changes are made and stored.
    EXPECT_TRUE(store->setActive(a));
    EXPECT_TRUE(store->deleteWidget(b));
    EXPECT_EQ(listedIds(*open()), std::vector<std::string>{a});
}

TEST_F(HubStoreFilesTest, aStateFileThatIsNotAPlainFileIsSetAsideWithoutBlockingOrReadingWithoutEnd) {
    const std::string good = snapshotJson({widgetJson("a", 1, R"("html":"A")")});
    // Each case from hostileFiles is placed at widgets.json, with a size bound one byte over
    // kMaxWidgetsFileBytes. Loading must finish, start empty and set the entry aside.
    for (const auto& hostile : quorl::test::hostileFiles(good, HubStore::kMaxWidgetsFileBytes + 1)) {
        SCOPED_TRACE(hostile.name);
        TempDir caseFolder;
        hostile.make(caseFolder / "widgets.json");
        HubStore store(caseFolder.path(), [this] { return now; });
        EXPECT_EQ(store.widgetCount(), 0u);
        // symlink_status checks the entry itself, so a set-aside link counts even when its target
        // does not exist.
        EXPECT_TRUE(fs::exists(fs::symlink_status(caseFolder / "widgets.json.corrupt-5000")));
        store.publish("fresh", "<p/>");
        // After a publish, widgets.json must be a plain file and not a link or special file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(caseFolder / "widgets.json")));
    }
}

// A version at the largest value would overflow when it is next counted up.
TEST_F(HubStoreFilesTest, aVersionThatCouldNotBeCountedUpSetsTheFileAside) {
    // In the activeVersion, in a manifest, or in a history entry, the int64 maximum makes the
    // whole file unusable.
    const std::string last = std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"activeVersion",
         snapshotJson({widgetJson("a", 1, R"("html":"A")")}, "", std::numeric_limits<std::int64_t>::max())},
        {"manifest",
         snapshotJson({widgetJson("a", std::numeric_limits<std::int64_t>::max(), R"("html":"A")")})},
        {"history", snapshotJson({widgetJson("a", 1,
                                             R"("html":"A","versions":[{"version":)" + last +
                                                 R"(,"html":"A","htmlHash":"h","updatedAt":1}])")})},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        TempDir caseFolder;
        writeFile(caseFolder / "widgets.json", contents);
        HubStore store(caseFolder.path(), [this] { return now; });
        EXPECT_EQ(store.widgetCount(), 0u);
        EXPECT_EQ(readFile(caseFolder / "widgets.json.corrupt-5000"), contents);
    }
}

// 500 rounds push to the widget and to three stray ids in turn. Only the last value for each id
// reaches the file: the widget's 499, stray-0 498, stray-1 499, stray-2 497, which are the last i
// with i % 3 equal to 0, 1 and 2.
TEST_F(HubStoreFilesTest, aBurstOfPushesLeavesTheNewestDataInTheFile) {
    auto store = open();
    const std::string id = store->publish("W", "<p/>");
    for (int i = 0; i < 500; ++i) {
        store->pushData(id, JSONValue(i), i);
        store->pushData("stray-" + std::to_string(i % 3), JSONValue(i), i);
    }
    store->flushData();
    EXPECT_EQ(parsed(dataFile()),
              quorl::kit::Json::parse(
                  R"({")" + id + R"(":{"widgetId":")" + id +
                  R"(","data":499,"ts":499},"stray-0":{"widgetId":"stray-0","data":498,"ts":498},)"
                  R"("stray-1":{"widgetId":"stray-1","data":499,"ts":499},)"
                  R"("stray-2":{"widgetId":"stray-2","data":497,"ts":497}})"));
}

// There is no flushData: destroying the store must write the pending value, 100.
TEST_F(HubStoreFilesTest, theLastPushIsWrittenWhenTheStoreEnds) {
    {
        auto store = open();
        for (int i = 0; i <= 100; ++i) store->pushData("live", JSONValue(i), i);
    }
    EXPECT_EQ(open()->data("live"), (DataEnvelope{"live", JSONValue(100), 100}));
}

// The write made while the folder was away fails, and the file keeps 1. The next push and flush
// write everything pending, so both live=2 and other=3 reach the file.
TEST_F(HubStoreFilesTest, aFailedDataWriteIsTriedAgainAtTheNextPush) {
    auto store = open();
    store->pushData("live", JSONValue(1), 1);
    store->flushData();
    {
        FolderAway away(folder.path());
        store->pushData("live", JSONValue(2), 2);
        store->flushData();
    }
    EXPECT_EQ(open()->data("live")->data, JSONValue(1));
    store->pushData("other", JSONValue(3), 3);
    store->flushData();
    auto reopened = open();
    EXPECT_EQ(reopened->data("live")->data, JSONValue(2));
    EXPECT_EQ(reopened->data("other")->data, JSONValue(3));
}

// Ids that name no widget: the least recently pushed go first once there are too many or they are too
// large together; a widget's data is never dropped for them.
TEST_F(HubStoreFilesTest, dataOfIdsThatNameNoWidgetIsBoundedOldestFirst) {
    auto store = open();
    const std::string widget = store->publish("W", "<p/>");
    // The widget's million-byte value does not count toward the bound on unknown ids, and it
    // survives every eviction below.
    store->pushData(widget, JSONValue(std::string(1'000'000, 'w')), 1);
    const std::size_t count = HubStore::kMaxUnknownDataIds;
    for (std::size_t i = 0; i < count; ++i) store->pushData("id" + std::to_string(i), JSONValue(1), 1);
    // Pushing id0 again makes it the most recent. The one extra id then goes over the count bound
    // by one, evicting id1, the least recently pushed.
    store->pushData("id0", JSONValue(2), 2);  // pushed again: now the newest
    store->pushData("one-more", JSONValue(1), 1);
    EXPECT_TRUE(store->data("id0"));
    EXPECT_FALSE(store->data("id1"));
    EXPECT_TRUE(store->data("id2"));
    EXPECT_TRUE(store->data(widget));

    // Large values: only as many of the newest as fit in the total bound stay.
    const std::string large(1'048'000, 'x');
    // The test counts each large value at its JSON length, 1'048'000 characters plus two quotes.
    // Pushing three more than fit evicts exactly the first three.
    const std::size_t fit = HubStore::kMaxUnknownDataBytes / (large.size() + 2);
    for (std::size_t i = 0; i < fit + 3; ++i)
        store->pushData("large" + std::to_string(i), JSONValue(large), 1);
    for (std::size_t i = 0; i < fit + 3; ++i) {
        EXPECT_EQ(store->data("large" + std::to_string(i)).has_value(), i >= 3) << i;
    }
    // Eviction goes by recency, not size, so the small "one-more" goes before any large value.
    EXPECT_FALSE(store->data("one-more"));  // smaller, but older than every large one
    EXPECT_TRUE(store->data(widget));

    // The bound holds across a restart too.
    store->flushData();
    auto reopened = open();
    EXPECT_TRUE(reopened->data("large3"));
    EXPECT_FALSE(reopened->data("large2"));
    EXPECT_TRUE(reopened->data(widget));
}
