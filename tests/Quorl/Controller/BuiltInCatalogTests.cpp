// The built-in catalog: its entries and exact command lines, and adding or updating a built-in widget.
#include <gtest/gtest.h>

#include "tests/Quorl/Controller/Harness.h"

namespace quorl::app::test {
namespace {

// Returns the first entry in the hub's catalog whose slug matches. If no slug matches, it throws
// runtime_error naming the slug, so the calling test fails at once.
const BuiltInWidget& entry(const HubController& hub, std::string_view slug) {
    for (const auto& widget : hub.builtInCatalog()) {
        if (widget.slug == slug) return widget;
    }
    throw std::runtime_error("no entry " + std::string(slug));
}

// Checks that makeBuiltInCatalog yields exactly these six entries in this order, field by field.
// System alone is at version 2, and the first three carry no actions while the later ones carry
// 11, 3 and 5.
TEST(BuiltInCatalog, theSixEntriesInGalleryOrder) {
    auto catalog = makeBuiltInCatalog("/home/tester");
    struct Row {
        std::string slug;
        std::int64_t version;
        std::string name;
        std::string subtitle;
        std::string resource;
        std::string icon;
        // Holds a count, compared with the size of the entry's action list rather than with the
        // actions themselves.
        std::size_t actions;
    };
    const std::vector<Row> rows = {
        {"tap-demo", 1, "Tap demo", "Button on the phone \u2192 bird beat on this computer",
         "interactive-widget", "hand.rays.fill", 0},
        {"claude-code", 1, "Claude Code", "Live rate-limit bars (this computer feeds it)", "usage-widget",
         "fuelpump.fill", 0},
        {"system", 2, "System", "CPU \u00b7 Memory \u00b7 GPU load at a glance", "combo-widget",
         "gauge.with.dots.needle.67percent", 0},
        {"soundbar", 1, "Soundbar", "Yamaha True X Bar 40A \u2014 volume \u00b7 sub \u00b7 mute",
         "soundbar-widget", "hifispeaker.fill", 11},
        {"tv", 1, "TV", "Samsung Q60 \u2014 power \u00b7 keys \u00b7 apps", "tv-widget", "tv", 3},
        {"music", 1, "Music", "Apple Music \u2014 play \u00b7 skip \u00b7 volume", "music-widget",
         "music.note", 5},
    };
    // Uses ASSERT rather than EXPECT so that the indexed loop below never reads past the end of a
    // shorter catalog.
    ASSERT_EQ(catalog.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Tags each failure with the row's slug, since the assertions in the loop are the same for
        // every row.
        SCOPED_TRACE(rows[i].slug);
        EXPECT_EQ(catalog[i].slug, rows[i].slug);
        EXPECT_EQ(catalog[i].version, rows[i].version);
        EXPECT_EQ(catalog[i].name, rows[i].name);
        EXPECT_EQ(catalog[i].subtitle, rows[i].subtitle);
        EXPECT_EQ(catalog[i].resource, rows[i].resource);
        EXPECT_EQ(catalog[i].icon, rows[i].icon);
        EXPECT_EQ(catalog[i].actions.size(), rows[i].actions);
    }
}

// Every action command line is rooted in the home folder given to makeBuiltInCatalog. For example,
// "/home/tester" becomes the prefix of both the soundbar script and the tv interpreter and script
// paths. Commands that need no file, such as the osascript lines, stay fixed.
TEST(BuiltInCatalog, commandLinesAreBuiltFromTheHomeFolder) {
    auto catalog = makeBuiltInCatalog("/home/tester");
    // A map keyed "slug/actionId" is only used for lookups here. If two actions shared a key, the
    // later one would overwrite the earlier.
    std::map<std::string, kit::ActionDefinition> actions;
    for (const auto& widget : catalog) {
        for (const auto& action : widget.actionDefinitions())
            actions[widget.slug + "/" + action.actionId] = action;
    }
    using Keys = std::vector<std::string>;
    // The braces follow kit::ActionDefinition's fields in order: id, command line, group name and
    // a list of key strings, which is empty for the toggles and playpause.
    const std::vector<std::pair<std::string, kit::ActionDefinition>> expected = {
        {"soundbar/volset", {"volset", "/home/tester/.yamaha-bar/yctl.sh volset", "Soundbar", Keys{"vol"}}},
        {"soundbar/subset", {"subset", "/home/tester/.yamaha-bar/yctl.sh subset", "Soundbar", Keys{"sub"}}},
        {"soundbar/mutetoggle",
         {"mutetoggle", "/home/tester/.yamaha-bar/yctl.sh mutetoggle", "Soundbar", Keys{}}},
        {"tv/tv_key",
         {"tv_key",
          "/home/tester/.pyenv/versions/3.11.4/bin/python3 /home/tester/.quorl-tv/tv_control.py key", "TV",
          Keys{"key"}}},
        {"tv/tv_toggle",
         {"tv_toggle",
          "/home/tester/.pyenv/versions/3.11.4/bin/python3 /home/tester/.quorl-tv/tv_control.py toggle", "TV",
          Keys{}}},
        {"music/playpause",
         {"playpause", R"(osascript -e 'tell application "Music" to playpause')", "Music", Keys{}}},
        {"music/voldown",
         {"voldown",
          "osascript -e 'set v to (output volume of (get volume settings)) - 7' -e 'if v < 0 then set v to "
          "0' -e "
          "'set volume output volume v'",
          "Music", Keys{}}},
    };
    // at() throws on a missing key, so an action absent from the catalog fails the test instead of
    // being compared with a default. The streamed key names the pair that differed.
    for (const auto& [key, definition] : expected) EXPECT_EQ(actions.at(key), definition) << key;

    std::vector<std::string> soundbarIds;
    // Reads catalog[3] directly, which relies on the gallery order pinned by the first test.
    for (const auto& action : catalog[3].actions) soundbarIds.push_back(action.actionId);
    EXPECT_EQ(soundbarIds, (std::vector<std::string>{"volset", "voldown", "volup", "mutetoggle", "subset",
                                                     "subdown", "subup", "play", "pause", "prev", "next"}));
}

// Each test builds its own Harness and hub in SetUp. hub() dereferences the controller, so it is
// valid only after make().
class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.resources->missing = {"interactive-widget"};  // no tap demo: the tests fill the store themselves
        h.make();
    }
    HubController& hub() { return *h.controller; }
    // Publishes placeholder widgets w<i> from the current count up to count. It then calls
    // refresh() so the hub's cached list, which the install guards read, includes them. A count at
    // or below the current one publishes nothing but still refreshes.
    void fillTo(int count) {
        for (int i = static_cast<int>(hub().store().widgetCount()); i < count; ++i) {
            hub().store().publish("w" + std::to_string(i), "<p/>");
        }
        hub().refresh();
    }

    Harness h;
};

// Installing the soundbar publishes the resource page under the entry's name, version and icon
// with a 1500 ms refresh. It registers actions whose volset equals the catalog definition, and the
// new widget becomes the active one.
TEST_F(InstallTest, addingPublishesRegistersTheActionsAndActivatesTheWidget) {
    const auto& soundbar = entry(hub(), "soundbar");
    hub().installBuiltIn(soundbar);
    auto installed = hub().installedManifest(soundbar);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->name, "Soundbar");
    EXPECT_EQ(installed->builtInVersion, 1);
    EXPECT_EQ(installed->icon, soundbar.widgetIcon());
    EXPECT_EQ(installed->refreshMs, 1500);
    EXPECT_EQ(hub().store().html(installed->id), "<p>soundbar-widget</p>");
    EXPECT_EQ(hub().store().active().id, installed->id);
    EXPECT_EQ(hub().store().active().version, 2);  // published, then set active once more
    EXPECT_EQ(hub().store().action(installed->id, "volset"), soundbar.actionDefinitions().front());
}

// Each case makes its own Harness because the missing page must be chosen before make(). From the
// cases, 8 widgets plus the tv gives 9, but at 9 nothing is added. A second install of the tv, or
// an install whose page is missing, also leaves the count unchanged.
TEST_F(InstallTest, theGuardsLeaveEverythingUnchanged) {
    struct Case {
        const char* name;
        int widgetsBefore;
        bool resourceMissing;
        bool alreadyInstalled;
        std::size_t widgetsAfter;
    };
    const Case cases[] = {
        {"eight listed: a ninth is added", 8, false, false, 9},
        {"nine listed: no tenth", 9, false, false, 9},
        {"already installed", 1, false, true, 1},
        {"document missing", 1, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh;
        fresh.resources->missing = {"interactive-widget"};
        if (c.resourceMissing) fresh.resources->missing.push_back("tv-widget");
        auto& hub = fresh.make();
        const auto& tv = entry(hub, "tv");
        // In this case the first install is the one widget, so widgetsBefore is not published.
        if (c.alreadyInstalled) {
            hub.installBuiltIn(tv);
        } else {
            for (int i = 0; i < c.widgetsBefore; ++i) hub.store().publish("w" + std::to_string(i), "<p/>");
        }
        // Refreshes so that the guard reads a list holding the widgets just published straight to
        // the store.
        hub.refresh();
        hub.installBuiltIn(tv);
        EXPECT_EQ(hub.store().widgetCount(), c.widgetsAfter);
    }
}

// With 7 widgets, two installs of music in a row leave 8. The second call adds no copy even though
// no refresh() runs between the two calls.
TEST_F(InstallTest, twoQuickAddsOfOneEntryMakeOneWidget) {
    fillTo(7);
    const auto& music = entry(hub(), "music");
    hub().installBuiltIn(music);
    hub().installBuiltIn(music);
    EXPECT_EQ(hub().store().widgetCount(), 8u);
}

// The list the guard reads is at most one poll old; a widget published meanwhile through the admin API
// still counts, so the limit holds.
TEST_F(InstallTest, theLimitHoldsAgainstWidgetsPublishedSinceTheLastPoll) {
    // Refreshes at 8 widgets, then publishes a ninth without refreshing. The install is still
    // refused, leaving 9 widgets and no tv manifest.
    fillTo(8);
    hub().store().publish("from an assistant", "<p/>");
    hub().installBuiltIn(entry(hub(), "tv"));
    EXPECT_EQ(hub().store().widgetCount(), 9u);
    EXPECT_FALSE(hub().installedManifest(entry(hub(), "tv")));
}

TEST_F(InstallTest, updateReplacesTheDocumentIconAndActionsOfTheFirstInstalledCopy) {
    const auto& system = entry(hub(), "system");
    // Both copies are published with "system" and version 1 as their last two arguments, yet
    // installedManifest picks the first copy even after the second is made active.
    auto first = hub().store().publish("System", "<p>old</p>", std::nullopt,
                                       kit::WidgetIcon{kit::WidgetIcon::Kind::emoji, "x"}, "system", 1);
    auto second = hub().store().publish("System copy", "<p>old</p>", std::nullopt, std::nullopt, "system", 1);
    hub().store().setActive(second);
    hub().refresh();
    ASSERT_EQ(hub().installedManifest(system)->id, first);

    // The update touches the first copy only: a new version, the catalog page, the entry's icon in
    // place of the emoji, and version 2. It keeps the name "System".
    hub().updateBuiltIn(system);
    auto versions = hub().store().versions(first);
    // The two versions are the original publish and the update, and the update's note is read from
    // front().
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions.front().note, "built-in v2");
    auto updated = *hub().installedManifest(system);
    EXPECT_EQ(updated.builtInVersion, 2);
    EXPECT_EQ(updated.icon, system.widgetIcon());
    EXPECT_EQ(updated.name, "System");
    EXPECT_EQ(hub().store().html(first), "<p>combo-widget</p>");
    EXPECT_EQ(hub().store().html(second), "<p>old</p>");
    EXPECT_EQ(hub().store().active().id, second);  // an update does not activate
}

// Updating music with no installed copy publishes nothing and adds no version to the unrelated
// widget w0.
TEST_F(InstallTest, updatingAnEntryThatIsNotInstalledDoesNothing) {
    fillTo(1);
    hub().updateBuiltIn(entry(hub(), "music"));
    EXPECT_EQ(hub().store().widgetCount(), 1u);
    EXPECT_EQ(hub().store().versions(hub().widgets().front().id).size(), 1u);
}

}  // namespace
}  // namespace quorl::app::test
