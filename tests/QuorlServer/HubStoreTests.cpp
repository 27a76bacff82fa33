/*
 * Tests HubStore through a fixture that records every ControlMessage and data report the store
 * sends, and supplies a clock the tests can move. Each test drives the store with publish, update,
 * revert, setIcon, setOrder, delete, action and data calls. It then checks the results through
 * list(), versions(), active(), html() and iconPNG(), and against the recorded messages. Most
 * tests clear `messages` just before the step under test, so earlier publishes do not show up in
 * the expected message list.
 */
#include "QuorlServer/HubStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "QuorlKit/Crypto/QuorlCrypto.h"
#include "QuorlServer/Base64.h"

using namespace quorl::server;
using quorl::kit::ActionDefinition;
using quorl::kit::ControlMessage;
using quorl::kit::DataEnvelope;
using quorl::kit::JSONValue;
using quorl::kit::WidgetIcon;
namespace Crypto = quorl::kit::QuorlCrypto;

namespace {

// Sixteen bytes used as an icon payload; the length is passed explicitly because the literal
// contains NUL bytes, and building a std::string from the bare pointer would stop at the first
// one.
const std::string kPngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class HubStoreTest : public ::testing::Test {
  protected:
    // The callbacks are installed in the constructor, so every change from a test's first publish
    // onward is captured in `messages` and `dataReports`.
    HubStoreTest() {
        store.setOnChange([this](const ControlMessage& message) { messages.push_back(message); });
        store.setOnDataChange([this](const std::string& id, const DataEnvelope& envelope) {
            dataReports.emplace_back(id, envelope);
        });
    }

    // Widget ids in the order list() returns them, which is the display order that setOrder
    // changes.
    std::vector<std::string> orderOfList() const {
        std::vector<std::string> ids;
        for (const auto& manifest : store.list().widgets) ids.push_back(manifest.id);
        return ids;
    }

    // Version numbers in the order versions() returns them; the tests below expect newest first,
    // e.g. {3, 2, 1}.
    std::vector<std::int64_t> listedVersions(const std::string& id) const {
        std::vector<std::int64_t> numbers;
        for (const auto& version : store.versions(id)) numbers.push_back(version.version);
        return numbers;
    }

    // Only the entries flagged isCurrent; the tests expect exactly one such entry, which revert
    // can move to an older version.
    std::vector<std::int64_t> currentVersions(const std::string& id) const {
        std::vector<std::int64_t> numbers;
        for (const auto& version : store.versions(id)) {
            if (version.isCurrent) numbers.push_back(version.version);
        }
        return numbers;
    }

    // A linear search of list(); an unknown id records a non-fatal failure and returns an empty
    // manifest, so the calling test keeps running and reports its other checks.
    const quorl::kit::WidgetManifest manifest(const std::string& id) const {
        for (const auto& manifest : store.list().widgets) {
            if (manifest.id == id) return manifest;
        }
        ADD_FAILURE() << "no widget " << id;
        return {};
    }

    // The time the store stamps on publishedAt and updatedAt; tests assign to it before a call to
    // control those fields.
    double now = 1000;
    // The lambda reads `now` on every call rather than copying it, so later assignments take
    // effect; `now` is declared before `store`, so it is initialized first.
    HubStore store{std::nullopt, [this] { return now; }};
    std::vector<ControlMessage> messages;
    std::vector<std::pair<std::string, DataEnvelope>> dataReports;
};

// Publishing into an empty store activates the new widget, so active() reports version 1 and
// exactly one setActiveWidget message is sent; refreshMs falls back to 1500 when none is given.
TEST_F(HubStoreTest, publishIntoEmptyStoreMakesActiveVersionOne) {
    std::string id = store.publish("Clock", "<p>tick</p>");

    // The id must be a lowercase random UUID: the third group starts with 4 and the fourth with
    // one of 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    auto listed = store.list();
    ASSERT_EQ(listed.widgets.size(), 1u);
    EXPECT_EQ(listed.activeWidgetId, id);
    const auto& published = listed.widgets[0];
    EXPECT_EQ(published.id, id);
    EXPECT_EQ(published.name, "Clock");
    EXPECT_EQ(published.refreshMs, 1500);
    EXPECT_EQ(published.version, 1);
    EXPECT_EQ(published.publishedAt, 1000);
    EXPECT_EQ(published.htmlHash, Crypto::sha256Hex("<p>tick</p>"));
    EXPECT_FALSE(published.icon);
    // The history holds one entry stamped with the clock value 1000 and marked current.
    EXPECT_EQ(store.versions(id), (std::vector<quorl::kit::WidgetVersion>{
                                      {1, Crypto::sha256Hex("<p>tick</p>"), 1000, std::nullopt, true}}));
    EXPECT_EQ(store.active(), (quorl::kit::ActiveWidget{id, 1}));
    EXPECT_EQ(messages, std::vector{ControlMessage::setActiveWidget(id)});
    EXPECT_EQ(store.html(id), "<p>tick</p>");
}

// publish takes name, html, refreshMs, icon, builtInSlug and builtInVersion in that order; two
// publishes of equal content still get distinct ids.
TEST_F(HubStoreTest, publishKeepsGivenRefreshAndBuiltInTags) {
    std::string id = store.publish("Stats", "<p/>", 250, std::nullopt, "stats", 3);
    auto published = manifest(id);
    EXPECT_EQ(published.refreshMs, 250);
    EXPECT_EQ(published.builtInSlug, "stats");
    EXPECT_EQ(published.builtInVersion, 3);
    EXPECT_NE(store.publish("Other", "<p/>"), id);
}

// One icon input together with what the manifest should then hold and what iconPNG should return.
struct IconCase {
    const char* name;
    WidgetIcon given;
    std::optional<WidgetIcon> stored;  // in the manifest
    std::optional<std::string> bytes;  // iconPNG
};

// A PNG icon arrives as Base64; the store keeps the decoded bytes apart, and the manifest carries
// the SHA-256 hex of those bytes instead of the text. The decoding is strict: embedded spaces,
// line breaks, a length that is not a multiple of four ("QUI") and the URL-safe alphabet all give
// no icon and no bytes. An empty string is accepted as zero bytes. Emoji and symbol icons are
// stored as given and never have bytes.
std::vector<IconCase> iconCases() {
    std::string base64 = Base64::encode(kPngBytes);
    WidgetIcon hashed{WidgetIcon::Kind::png, Crypto::sha256Hex(kPngBytes)};
    return {
        {"png", {WidgetIcon::Kind::png, base64}, hashed, kPngBytes},
        {"pngEmptyDecodesToNoBytes",
         {WidgetIcon::Kind::png, ""},
         WidgetIcon{WidgetIcon::Kind::png, Crypto::sha256Hex("")},
         ""},
        {"pngWithSpace",
         {WidgetIcon::Kind::png, base64.substr(0, 8) + " " + base64.substr(8)},
         std::nullopt,
         std::nullopt},
        {"pngWithLineBreak", {WidgetIcon::Kind::png, base64 + "\n"}, std::nullopt, std::nullopt},
        {"pngWithoutPadding", {WidgetIcon::Kind::png, "QUI"}, std::nullopt, std::nullopt},
        {"pngUrlAlphabet", {WidgetIcon::Kind::png, "-_-_"}, std::nullopt, std::nullopt},
        {"emoji", {WidgetIcon::Kind::emoji, "🐦"}, WidgetIcon{WidgetIcon::Kind::emoji, "🐦"}, std::nullopt},
        {"symbol",
         {WidgetIcon::Kind::sfSymbol, "bird"},
         WidgetIcon{WidgetIcon::Kind::sfSymbol, "bird"},
         std::nullopt},
    };
}

// Every case starts from a widget that holds PNG bytes, so a case that must drop them shows it.
TEST_F(HubStoreTest, iconIntakeThroughPublishUpdateAndSetIcon) {
    using Operation = std::function<std::string(const WidgetIcon&)>;
    // The icon that the replacing operations start from, so a rejected icon in those cases shows
    // that the old bytes were dropped rather than kept.
    WidgetIcon png{WidgetIcon::Kind::png, Base64::encode("old bytes")};
    std::vector<std::pair<const char*, Operation>> operations = {
        {"publish", [&](const WidgetIcon& icon) { return store.publish("W", "<p/>", std::nullopt, icon); }},
        {"publishWithId",
         [&](const WidgetIcon& icon) {
             // The second publishWithId under the same id replaces the first, so the given icon
             // meets a widget that held `png`.
             store.publishWithId("fixed", "<p/>", std::nullopt, std::nullopt, png);
             return store.publishWithId("fixed", "<p/>", std::nullopt, std::nullopt, icon);
         }},
        {"update",
         [&](const WidgetIcon& icon) {
             std::string id = store.publish("W", "<p/>", std::nullopt, png);
             // When update gets an icon, the new icon replaces the old one even if it is rejected.
             EXPECT_TRUE(store.update(id, "<p>2</p>", icon));
             return id;
         }},
        {"setIcon",
         [&](const WidgetIcon& icon) {
             std::string id = store.publish("W", "<p/>", std::nullopt, png);
             EXPECT_TRUE(store.setIcon(id, icon));
             return id;
         }},
    };
    // Each operation is run once per icon case; widgets accumulate across iterations, which is
    // harmless because each check uses the id the operation returned.
    for (const auto& [operationName, operation] : operations) {
        for (const auto& test : iconCases()) {
            SCOPED_TRACE(std::string(operationName) + " " + test.name);
            std::string id = operation(test.given);
            EXPECT_EQ(manifest(id).icon, test.stored);
            EXPECT_EQ(store.iconPNG(id), test.bytes);
        }
    }
}

// Omitting the icon means different things: update keeps the existing icon and bytes, while
// publishWithId replaces the whole widget and so ends up with no icon.
TEST_F(HubStoreTest, publishWithoutIconAndUpdateWithoutIconKeepTheirRules) {
    std::string id = store.publish("W", "<p/>", std::nullopt,
                                   WidgetIcon{WidgetIcon::Kind::png, Base64::encode(kPngBytes)});
    ASSERT_TRUE(store.update(id, "<p>2</p>"));
    EXPECT_EQ(manifest(id).icon, (WidgetIcon{WidgetIcon::Kind::png, Crypto::sha256Hex(kPngBytes)}));
    EXPECT_EQ(store.iconPNG(id), kPngBytes);

    store.publishWithId("fixed", "<p/>", std::nullopt, std::nullopt,
                        WidgetIcon{WidgetIcon::Kind::png, Base64::encode(kPngBytes)});
    store.publishWithId("fixed", "<p/>");
    EXPECT_FALSE(manifest("fixed").icon);
    EXPECT_FALSE(store.iconPNG("fixed"));
}

// History is capped at twenty entries, newest first. After the update to version v there are
// min(v, 20) entries and the oldest kept is max(1, v - 19). For v = 22 that leaves versions 22
// down to 3, so reverting to 2 fails and reverting to 3 succeeds.
TEST_F(HubStoreTest, twentyOneUpdatesKeepTheTwentyNewestVersions) {
    std::string id = store.publish("W", "v1");
    for (int version = 2; version <= 22; ++version) {
        // A distinct time per update lets the test check that the newest entry carries 1022.
        now = 1000 + version;
        ASSERT_TRUE(
            store.update(id, "v" + std::to_string(version), std::nullopt, "note " + std::to_string(version)));
        EXPECT_EQ(store.versions(id).size(), std::min<std::size_t>(version, 20));
        EXPECT_EQ(store.versions(id).back().version, std::max(1, version - 19));
    }
    std::vector<std::int64_t> expected;
    for (int version = 22; version >= 3; --version) expected.push_back(version);
    EXPECT_EQ(listedVersions(id), expected);
    EXPECT_EQ(currentVersions(id), std::vector<std::int64_t>{22});
    auto newest = store.versions(id).front();
    EXPECT_EQ(newest.htmlHash, Crypto::sha256Hex("v22"));
    EXPECT_EQ(newest.updatedAt, 1022);
    EXPECT_EQ(newest.note, "note 22");
    EXPECT_EQ(manifest(id).version, 22);
    EXPECT_EQ(store.html(id), "v22");
    EXPECT_FALSE(store.revert(id, 2));
    EXPECT_TRUE(store.revert(id, 3));
    EXPECT_EQ(store.html(id), "v3");
}

// A document is held once: reverting to a version gives back that version's own copy, not a new one.
TEST_F(HubStoreTest, aWidgetAndItsHistoryShareOneCopyOfEachDocument) {
    // The documents are large enough that comparing get() addresses shows whether the store handed
    // back the same copy or a new one.
    std::string id = store.publish("W", std::string(4096, 'a'));
    HubStore::Html first = store.sharedHtml(id);
    ASSERT_TRUE(first);
    ASSERT_TRUE(store.update(id, std::string(4096, 'b')));
    // An update stores its own document, so the current copy differs from version 1's.
    EXPECT_NE(store.sharedHtml(id).get(), first.get());
    ASSERT_TRUE(store.revert(id, 1));
    EXPECT_EQ(store.sharedHtml(id).get(), first.get());
    // An unknown id gives an empty handle.
    EXPECT_FALSE(store.sharedHtml("nope"));
}

// update takes id, html, icon, note and builtInVersion. It keeps the name, refreshMs, publishedAt
// and builtInSlug, and changes builtInVersion only when the fifth argument is given.
TEST_F(HubStoreTest, updateKeepsIdentityFieldsAndSetsBuiltInVersionOnlyWhenGiven) {
    std::string id = store.publish("W", "v1", 700, std::nullopt, "slug", 1);
    now = 2000;
    ASSERT_TRUE(store.update(id, "v2"));
    auto updated = manifest(id);
    EXPECT_EQ(updated.name, "W");
    EXPECT_EQ(updated.refreshMs, 700);
    EXPECT_EQ(updated.publishedAt, 1000);
    EXPECT_EQ(updated.builtInSlug, "slug");
    EXPECT_EQ(updated.builtInVersion, 1);
    ASSERT_TRUE(store.update(id, "v3", std::nullopt, std::nullopt, 7));
    EXPECT_EQ(manifest(id).builtInVersion, 7);
    EXPECT_EQ(manifest(id).htmlHash, Crypto::sha256Hex("v3"));
}

// Revert adds no history entry. It moves the current flag and the manifest's htmlHash to the
// chosen version, while manifest.version stays at the highest number (3). The next update
// continues from that number and becomes version 4.
TEST_F(HubStoreTest, revertKeepsTheManifestVersionAndLaterUpdatesCountOn) {
    std::string id = store.publish("W", "v1");
    store.update(id, "v2");
    store.update(id, "v3");

    ASSERT_TRUE(store.revert(id, 2));
    EXPECT_EQ(listedVersions(id), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(currentVersions(id), std::vector<std::int64_t>{2});
    EXPECT_EQ(manifest(id).version, 3);
    EXPECT_EQ(manifest(id).htmlHash, Crypto::sha256Hex("v2"));
    EXPECT_EQ(store.html(id), "v2");

    ASSERT_TRUE(store.update(id, "v4"));
    EXPECT_EQ(listedVersions(id), (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(currentVersions(id), std::vector<std::int64_t>{4});
}

// Every call on an unknown id, or on a version missing from the history, reports failure or
// emptiness. None of them changes the active widget, the widget count or the recorded messages.
TEST_F(HubStoreTest, unknownIdsChangeNothing) {
    std::string id = store.publish("W", "v1");
    messages.clear();
    EXPECT_FALSE(store.update("nope", "x"));
    EXPECT_FALSE(store.revert("nope", 1));
    EXPECT_FALSE(store.revert(id, 2));
    EXPECT_FALSE(store.setIcon("nope", {WidgetIcon::Kind::emoji, "x"}));
    EXPECT_FALSE(store.setActive("nope"));
    EXPECT_FALSE(store.registerAction("nope", {"a", "true", {}, {}}));
    EXPECT_FALSE(store.setActions("nope", {}));
    EXPECT_TRUE(store.versions("nope").empty());
    EXPECT_FALSE(store.html("nope"));
    EXPECT_FALSE(store.iconPNG("nope"));
    EXPECT_FALSE(store.data("nope"));
    EXPECT_FALSE(store.action(id, "nope"));
    store.deleteWidget("nope");
    EXPECT_EQ(store.widgetCount(), 1u);
    EXPECT_EQ(store.active(), (quorl::kit::ActiveWidget{id, 1}));
    EXPECT_TRUE(messages.empty());
}

// activeVersion moves by exactly one on a successful setActive (publish included), an update or revert
// of the active widget, and the deletion of the active widget; on nothing else.
TEST_F(HubStoreTest, activeVersionMovesOnlyOnTheListedEvents) {
    // `delta` is the expected change of active().version, and `sent` builds the expected messages
    // from the two ids after `run` has finished.
    struct Case {
        const char* name;
        std::function<void(const std::string& active, const std::string& other)> run;
        std::int64_t delta;
        std::function<std::vector<ControlMessage>(const std::string& active, const std::string& other)> sent;
    };
    using Ids = const std::string&;
    // Expected messages for cases that must send nothing.
    auto none = [](Ids, Ids) { return std::vector<ControlMessage>{}; };
    std::vector<Case> cases = {
        {"setActiveOther", [&](Ids, Ids b) { store.setActive(b); }, 1,
         [](Ids, Ids b) { return std::vector{ControlMessage::setActiveWidget(b)}; }},
        {"setActiveAgain", [&](Ids a, Ids) { store.setActive(a); }, 1,
         [](Ids a, Ids) { return std::vector{ControlMessage::setActiveWidget(a)}; }},
        {"setActiveUnknown", [&](Ids, Ids) { store.setActive("unknown"); }, 0, none},
        {"updateActive", [&](Ids a, Ids) { store.update(a, "new"); }, 1,
         [](Ids a, Ids) { return std::vector{ControlMessage::reload(a)}; }},
        {"updateInactive", [&](Ids, Ids b) { store.update(b, "new"); }, 0, none},
        {"revertActive", [&](Ids a, Ids) { store.revert(a, 1); }, 1,
         [](Ids a, Ids) { return std::vector{ControlMessage::reload(a)}; }},
        {"revertActiveMissingVersion", [&](Ids a, Ids) { store.revert(a, 9); }, 0, none},
        {"revertInactive", [&](Ids, Ids b) { store.revert(b, 1); }, 0, none},
        {"setIconActive",
         [&](Ids a, Ids) {
             store.setIcon(a, {WidgetIcon::Kind::emoji, "x"});
         },
         0, none},
        {"deleteInactive", [&](Ids, Ids b) { store.deleteWidget(b); }, 0, none},
        {"deleteActive", [&](Ids a, Ids) { store.deleteWidget(a); }, 1,
         [](Ids, Ids b) { return std::vector{ControlMessage::setActiveWidget(b)}; }},
        {"publish", [&](Ids, Ids) { store.publish("new", "<p/>"); }, 1,
         [&](Ids, Ids) { return std::vector{ControlMessage::setActiveWidget(*store.active().id)}; }},
        {"publishWithId", [&](Ids a, Ids) { store.publishWithId(a, "<p>again</p>"); }, 0, none},
        {"setOrder",
         [&](Ids a, Ids b) {
             store.setOrder({b, a});
         },
         0, none},
        {"pushData", [&](Ids a, Ids) { store.pushData(a, JSONValue(1), 5); }, 0, none},
        {"actions",
         [&](Ids a, Ids) {
             store.registerAction(a, {"x", "true", {}, {}});
             store.setActions(a, {});
         },
         0, none},
        {"adoptBuiltIn", [&](Ids, Ids) { store.adoptBuiltIn("a", "slug", 1); }, 0, none},
    };
    // Each case starts from the same state: "b" is published first and "a" last, so "a" is active,
    // then "a" is updated so that revert(a, 1) has a version to return to.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& manifest : store.list().widgets) store.deleteWidget(manifest.id);
        std::string other = store.publish("b", "v1");
        std::string active = store.publish("a", "v1");
        store.update(active, "v2");
        messages.clear();
        // The baseline is read after the reset, because deleting and publishing also move
        // activeVersion.
        auto before = store.active().version;

        // In "setActiveAgain", re-activating the current widget still counts as a change. Updating
        // or reverting the active widget sends reload rather than setActiveWidget. Deleting "a"
        // leaves only "b" to activate. publishWithId on the active id, setOrder, pushData, actions
        // and adoptBuiltIn leave activeVersion and the messages untouched.
        test.run(active, other);

        EXPECT_EQ(store.active().version - before, test.delta);
        // `sent` runs after `run`, so in the "publish" case it reads the id of the widget that
        // publish just activated.
        EXPECT_EQ(messages, test.sent(active, other));
    }
}

// Deleting the active widget activates the remaining widget with the smallest name. Uppercase
// sorts before lowercase ("Alpha" before "alpha", "Zed" before "apple"), and a prefix sorts first
// ("a" before "ab"). Names are compared as Unicode text, so "Ä" sorts after "Z", and the
// combining-accent form sorts after "f" although its first byte is "e".
TEST_F(HubStoreTest, deletingTheActiveWidgetChoosesTheSmallestNameCaseSensitivelyAsUnicodeText) {
    struct Case {
        std::vector<std::string> remaining;
        std::string chosen;
    };
    std::vector<Case> cases = {
        {{"beta", "Alpha", "alpha"}, "Alpha"},
        {{"apple", "Zed"}, "Zed"},
        {{"b", "ab", "a"}, "a"},
        {{"Ä", "Z"}, "Z"},
        // Names compare as Unicode text: "éb" with a combining accent sorts after a precomposed "éa",
        // although its first byte is smaller.
        {{"e\xcc\x81"
          "b",
          "\xc3\xa9"
          "a"},
         "\xc3\xa9"
         "a"},
        {{"e\xcc\x81", "f"}, "f"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.chosen);
        for (const auto& manifest : store.list().widgets) store.deleteWidget(manifest.id);
        std::map<std::string, std::string> idByName;
        // The names in each case are distinct, so each maps to exactly one id. The widget named
        // "active" is published last, which makes it the active one before it is deleted.
        for (const auto& name : test.remaining) idByName[name] = store.publish(name, "<p/>");
        std::string doomed = store.publish("active", "<p/>");
        messages.clear();
        auto before = store.active().version;

        store.deleteWidget(doomed);

        // Activating the replacement is one step, so the version rises by exactly one.
        EXPECT_EQ(store.active(), (quorl::kit::ActiveWidget{idByName[test.chosen], before + 1}));
        EXPECT_EQ(messages, std::vector{ControlMessage::setActiveWidget(idByName[test.chosen])});
    }
}

// With no widget left, active() has no id; the version is 2 because the publish and the delete
// each moved it once.
TEST_F(HubStoreTest, deletingTheLastWidgetLeavesNoActiveWidgetAndSendsNothing) {
    std::string id = store.publish("only", "<p/>");
    messages.clear();
    store.deleteWidget(id);
    EXPECT_EQ(store.active(), (quorl::kit::ActiveWidget{std::nullopt, 2}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(store.widgetCount(), 0u);
    EXPECT_TRUE(store.list().widgets.empty());
}

// Deletion drops the HTML, icon bytes, pushed data, actions, history and the widget's place in the
// order.
TEST_F(HubStoreTest, deleteRemovesEverythingOfTheWidget) {
    std::string keep = store.publish("keep", "<p/>");
    std::string id = store.publish("gone", "<p/>", std::nullopt,
                                   WidgetIcon{WidgetIcon::Kind::png, Base64::encode(kPngBytes)});
    store.registerAction(id, {"a", "true", {}, {}});
    store.pushData(id, JSONValue(1), 5);
    store.deleteWidget(id);
    EXPECT_FALSE(store.html(id));
    EXPECT_FALSE(store.iconPNG(id));
    EXPECT_FALSE(store.data(id));
    EXPECT_FALSE(store.action(id, "a"));
    EXPECT_TRUE(store.versions(id).empty());
    EXPECT_EQ(orderOfList(), std::vector{keep});
    // A widget published again under the old id starts without the old actions.
    store.publishWithId(id, "<p/>");
    EXPECT_FALSE(store.action(id, "a"));
}

// setOrder places known ids in the given order, ignores unknown ones such as "x", and appends the
// rest in their previous order; an empty list therefore leaves the order as it was.
TEST_F(HubStoreTest, setOrderPutsKnownIdsFirstAndAppendsTheRest) {
    std::string a = store.publishWithId("a", "<p/>");
    std::string b = store.publishWithId("b", "<p/>");
    std::string c = store.publishWithId("c", "<p/>");
    store.setOrder({"c", "x", "a"});
    EXPECT_EQ(orderOfList(), (std::vector<std::string>{c, a, b}));
    store.setOrder({});
    EXPECT_EQ(orderOfList(), (std::vector<std::string>{c, a, b}));
}

// A widget is never listed twice, even when the caller repeats it.
TEST_F(HubStoreTest, setOrderKeepsTheFirstOfRepeatedIds) {
    store.publishWithId("a", "<p/>");
    store.publishWithId("b", "<p/>");
    store.setOrder({"b", "a", "b", "a"});
    EXPECT_EQ(orderOfList(), (std::vector<std::string>{"b", "a"}));
    store.setOrder({"a", "a"});
    EXPECT_EQ(orderOfList(), (std::vector<std::string>{"a", "b"}));
}

// publishWithId takes id, html, name and refreshMs. Replacing a widget resets the name to the id,
// refreshMs to 1500 and the version to 1, clears the built-in tags and keeps one history entry
// stamped 1200. It keeps the original publishedAt of 1100 and the widget's place in the order. The
// active widget stays at version 1, so publishWithId neither activated "fixed" when it was new nor
// sent anything now.
TEST_F(HubStoreTest, publishWithIdReplacesHistoryAndKeepsPublishedAtAndTheActiveWidget) {
    std::string active = store.publish("active", "<p/>");
    now = 1100;
    store.publishWithId("fixed", "v1", "Fixed", 900);
    store.update("fixed", "v2");
    ASSERT_TRUE(store.adoptBuiltIn("Fixed", "slug", 4));
    messages.clear();
    now = 1200;

    EXPECT_EQ(store.publishWithId("fixed", "fresh"), "fixed");

    auto replaced = manifest("fixed");
    EXPECT_EQ(replaced.name, "fixed");
    EXPECT_EQ(replaced.refreshMs, 1500);
    EXPECT_EQ(replaced.version, 1);
    EXPECT_EQ(replaced.publishedAt, 1100);
    EXPECT_FALSE(replaced.builtInSlug);
    EXPECT_FALSE(replaced.builtInVersion);
    EXPECT_EQ(
        store.versions("fixed"),
        (std::vector<quorl::kit::WidgetVersion>{{1, Crypto::sha256Hex("fresh"), 1200, std::nullopt, true}}));
    EXPECT_EQ(store.active(), (quorl::kit::ActiveWidget{active, 1}));
    EXPECT_EQ(orderOfList(), (std::vector<std::string>{active, "fixed"}));
    EXPECT_TRUE(messages.empty());
}

// adoptBuiltIn(name, slug, version) tags the first widget in display order whose name matches
// exactly and that carries no slug yet. It refuses when no such widget exists or when some widget
// already holds the slug.
TEST_F(HubStoreTest, adoptBuiltInTagsTheFirstUntaggedWidgetOfThatNameInDisplayOrder) {
    store.publishWithId("first", "<p/>", "Stats");
    store.publishWithId("second", "<p/>", "Stats");
    store.publishWithId("tagged", "<p/>", "Other");
    store.setOrder({"second", "first"});

    EXPECT_FALSE(store.adoptBuiltIn("stats", "stats", 1));  // names compare case-sensitively
    EXPECT_TRUE(store.adoptBuiltIn("Stats", "stats", 2));
    EXPECT_EQ(manifest("second").builtInSlug, "stats");
    EXPECT_EQ(manifest("second").builtInVersion, 2);
    EXPECT_FALSE(manifest("first").builtInSlug);

    // The slug is taken: nothing else is tagged, even though "first" has the name.
    EXPECT_FALSE(store.adoptBuiltIn("Stats", "stats", 3));
    EXPECT_FALSE(manifest("first").builtInSlug);
    // "second" is tagged already, so another slug goes to "first".
    EXPECT_TRUE(store.adoptBuiltIn("Stats", "clock", 1));
    EXPECT_EQ(manifest("first").builtInSlug, "clock");
    // Both widgets named "Stats" now carry slugs, so no untagged widget with the name is left.
    EXPECT_FALSE(store.adoptBuiltIn("Stats", "third", 1));
}

// A name stored with a combining accent matches the differently encoded spelling of the same text,
// but not the unaccented base letters alone.
TEST_F(HubStoreTest, adoptBuiltInMatchesTheNameAsUnicodeText) {
    store.publishWithId("decomposed", "<p/>", "Cafe\xcc\x81");
    EXPECT_FALSE(store.adoptBuiltIn("Cafe", "cafe", 1));
    EXPECT_TRUE(store.adoptBuiltIn("Caf\xc3\xa9", "cafe", 1));
    EXPECT_EQ(manifest("decomposed").builtInSlug, "cafe");
}

// registerAction replaces an action with the same id. setActions replaces the whole table: for a
// repeated id the later definition wins, and an empty list removes every action.
TEST_F(HubStoreTest, actionsAreReplacedOneByOneOrAsATable) {
    std::string id = store.publish("W", "<p/>");
    ActionDefinition ping{"ping", "echo ping", "Ping", std::vector<std::string>{"n"}};
    ASSERT_TRUE(store.registerAction(id, ping));
    ASSERT_TRUE(store.registerAction(id, {"ping", "echo pong", {}, {}}));
    EXPECT_EQ(store.action(id, "ping")->command, "echo pong");

    ASSERT_TRUE(store.setActions(id, {{"a", "one", {}, {}}, {"b", "two", {}, {}}, {"a", "three", {}, {}}}));
    EXPECT_FALSE(store.action(id, "ping"));
    EXPECT_EQ(store.action(id, "a")->command, "three");  // a repeated action id keeps its last definition
    EXPECT_EQ(store.action(id, "b")->command, "two");
    ASSERT_TRUE(store.setActions(id, {}));
    EXPECT_FALSE(store.action(id, "a"));
}

// pushData needs no widget. It stores the envelope under the id, reports it through the data
// callback, sends no ControlMessage and returns what it stored; a later push overwrites it, and
// deleteWidget removes it even when no widget has that id.
TEST_F(HubStoreTest, pushDataStoresAndReportsEvenForUnknownIds) {
    auto envelope = store.pushData("nobody", JSONValue(JSONValue::Object{{"cpu", 0.5}}), 1234.5);
    DataEnvelope expected{"nobody", JSONValue(JSONValue::Object{{"cpu", 0.5}}), 1234.5};
    EXPECT_EQ(envelope, expected);
    EXPECT_EQ(store.data("nobody"), expected);
    ASSERT_EQ(dataReports.size(), 1u);
    EXPECT_EQ(dataReports[0], std::pair(std::string("nobody"), expected));
    EXPECT_TRUE(messages.empty());

    store.pushData("nobody", JSONValue(), 1235);
    EXPECT_EQ(store.data("nobody")->data, JSONValue());
    store.deleteWidget("nobody");
    EXPECT_FALSE(store.data("nobody"));
}

// After both callbacks are set to null, the store still publishes and activates, and nothing
// reaches the fixture's vectors.
TEST_F(HubStoreTest, callbacksAreReplacedAndOptional) {
    store.setOnChange(nullptr);
    store.setOnDataChange(nullptr);
    std::string id = store.publish("W", "<p/>");
    store.pushData(id, JSONValue(1), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dataReports.empty());
    EXPECT_EQ(store.active().id, id);
}

// The admin route's limit: a store with 8 widgets takes a ninth, one with 9 refuses a tenth, and
// concurrent requests cannot pass the limit together.
TEST_F(HubStoreTest, publishIfCountAtMostIsOneAtomicStep) {
    for (int i = 0; i < 8; ++i) store.publish("w" + std::to_string(i), "<p/>");
    auto ninth = store.publishIfCountAtMost(8, "ninth", "<p/>", std::nullopt, std::nullopt, "tap-demo", 2);
    ASSERT_TRUE(ninth);
    auto manifests = store.list().widgets;
    EXPECT_EQ(manifests.back().id, *ninth);
    EXPECT_EQ(manifests.back().builtInSlug, "tap-demo");
    EXPECT_EQ(manifests.back().builtInVersion, 2);
    messages.clear();
    EXPECT_FALSE(store.publishIfCountAtMost(8, "tenth", "<p/>"));
    EXPECT_EQ(store.widgetCount(), 9u);
    EXPECT_EQ(store.active().version, 9);
    EXPECT_TRUE(messages.empty());

    // Four threads make ten attempts each against an empty store. Exactly nine attempts may
    // succeed, one for each count from 0 to 8, which holds only if the count check and the publish
    // happen as one step.
    HubStore fresh(std::nullopt, [] { return 1.0; });
    std::vector<std::thread> threads;
    std::atomic<int> published = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                if (fresh.publishIfCountAtMost(8, "w", "<p/>")) ++published;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(fresh.widgetCount(), 9u);
    EXPECT_EQ(published, 9);
}

}  // namespace
