/*
 * Covers the built-in gallery: galleryRowState compares a catalog entry with the stored manifest
 * to decide whether a row is notInstalled, needsUpdate or current, and widgetLimitReached caps
 * stored widgets at nine. The fixture starts a ViewHarness, whose store already holds the tap
 * demo, and builds a BuiltInGallery over its hub. Rows are looked up by slug and follow adds,
 * updates and deletes made through the hub.
 */
#include <gtest/gtest.h>

#include "Quorl/Windows/BuiltInGallery.h"
#include "Quorl/Windows/GalleryRow.h"
#include "Quorl/Windows/PushButton.h"
#include "ViewHarness.h"

namespace quorl::app {
namespace {

using State = GalleryRowState;
using test::ViewHarness;

// A catalog entry with slug "system" at the given version; every other field keeps its default.
BuiltInWidget entry(std::int64_t version) {
    BuiltInWidget widget;
    widget.slug = "system";
    widget.version = version;
    return widget;
}

// A stored manifest adopted from "system" at builtInVersion, or carrying no version when given
// nullopt.
std::optional<kit::WidgetManifest> installed(std::optional<std::int64_t> builtInVersion) {
    kit::WidgetManifest manifest;
    manifest.id = "w";
    manifest.builtInSlug = "system";
    manifest.builtInVersion = builtInVersion;
    return manifest;
}

struct StateCase {
    const char* name;
    std::int64_t catalogVersion;
    std::optional<kit::WidgetManifest> installed;
    State state;

    // Lets gtest print a failing case by its name.
    friend void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }
};

class RowState : public testing::TestWithParam<StateCase> {};

TEST_P(RowState, ComparesTheStoredCopyWithTheCatalog) {
    EXPECT_EQ(galleryRowState(entry(GetParam().catalogVersion), GetParam().installed), GetParam().state);
}

// An installed version below the catalog's gives needsUpdate. A missing version acts as 0, so
// catalog 1 still needs an update. A copy newer than the catalog (5 against 1) stays current
// instead of being offered as a downgrade.
INSTANTIATE_TEST_SUITE_P(Gallery, RowState,
                         testing::Values(StateCase{"notInstalled", 1, std::nullopt, State::notInstalled},
                                         StateCase{"older", 2, installed(1), State::needsUpdate},
                                         StateCase{"noVersionCountsAsZero", 1, installed(std::nullopt),
                                                   State::needsUpdate},
                                         StateCase{"equal", 2, installed(2), State::current},
                                         StateCase{"newerIsNotDowngraded", 1, installed(5), State::current}),
                         [](const auto& info) { return std::string(info.param.name); });

// 8 is under the limit; 9 and anything above reach it.
TEST(WidgetLimit, ReachedAtNineStoredWidgets) {
    EXPECT_FALSE(widgetLimitReached(0));
    EXPECT_FALSE(widgetLimitReached(8));
    EXPECT_TRUE(widgetLimitReached(9));
    EXPECT_TRUE(widgetLimitReached(10));
    EXPECT_EQ(widgetLimitNote(), "Widget limit reached (9). Remove one to add another.");
}

class GalleryTest : public testing::Test {
  protected:
    void SetUp() override {
        v.start();  // the tap demo is the store's first widget
        gallery = std::make_unique<BuiltInGallery>(v.hub());
    }
    // Throws so that a missing slug fails the test instead of returning an invalid reference.
    GalleryRow& row(const std::string& slug) {
        for (GalleryRow* row : gallery->rows()) {
            if (row->entry().slug == slug) return *row;
        }
        throw std::runtime_error("no row " + slug);
    }
    // Publishes fillers until the hub lists count widgets; does nothing when it already has that
    // many or more.
    void fillTo(std::size_t count) {
        while (v.hub().widgets().size() < count) v.publish("Filler");
    }

    ViewHarness v;
    std::unique_ptr<BuiltInGallery> gallery;
};

TEST_F(GalleryTest, OneRowPerCatalogEntryInCatalogOrder) {
    std::vector<std::string> slugs;
    for (GalleryRow* row : gallery->rows()) slugs.push_back(row->entry().slug);
    EXPECT_EQ(slugs,
              (std::vector<std::string>{"tap-demo", "claude-code", "system", "soundbar", "tv", "music"}));
    EXPECT_EQ(row("tap-demo").state(), State::current);
    EXPECT_EQ(row("tap-demo").rowOpacity(), GalleryRow::kCurrentOpacity);
    EXPECT_EQ(row("system").state(), State::notInstalled);
    EXPECT_EQ(row("system").rowOpacity(), 1);
}

TEST_F(GalleryTest, AddInstallsAndUpdateBringsTheStoredCopyUpToDate) {
    row("system").addButton().click();
    EXPECT_EQ(row("system").state(), State::current);
    EXPECT_TRUE(v.hub().installedManifest(row("system").entry()));

    // An older copy of the entry: published under its name, adopted at version 1.
    v.hub().store().publish("Music", "<p>old</p>", std::nullopt, std::nullopt, "music", 0);
    // The store was written directly, so the hub is refreshed before the row's state is read.
    v.hub().refresh();
    ASSERT_EQ(row("music").state(), State::needsUpdate);
    row("music").updateButton().click();
    EXPECT_EQ(row("music").state(), State::current);
    EXPECT_EQ(v.hub().installedManifest(row("music").entry())->builtInVersion, 1);
}

TEST_F(GalleryTest, AtNineWidgetsTheNoteShowsAndAddIsDisabledButUpdateIsNot) {
    // The old TV copy is stored at version 0 first, so it still needs an update once the limit is
    // hit. With the tap demo that makes two widgets, and fillTo(8) adds six fillers.
    v.hub().store().publish("TV", "<p>old</p>", std::nullopt, std::nullopt, "tv", 0);
    fillTo(8);
    EXPECT_FALSE(gallery->showsLimitNote());
    EXPECT_TRUE(row("system").addButton().isEnabled());

    fillTo(9);
    EXPECT_TRUE(gallery->showsLimitNote());
    EXPECT_FALSE(row("system").addButton().isEnabled());
    row("system").addButton().click();  // a disabled button does nothing
    EXPECT_EQ(v.hub().widgets().size(), 9u);
    EXPECT_TRUE(row("tv").updateButton().isEnabled());
    row("tv").updateButton().click();
    EXPECT_EQ(row("tv").state(), State::current);

    // Removing the newest filler drops the count to 8, which hides the note and enables Add again.
    v.hub().deleteWidget(v.hub().widgets().back().id);
    EXPECT_FALSE(gallery->showsLimitNote());
    EXPECT_TRUE(row("system").addButton().isEnabled());
}

TEST_F(GalleryTest, DeletingAnInstalledWidgetOffersItAgain) {
    const std::string tapDemo = v.hub().installedManifest(row("tap-demo").entry())->id;
    v.hub().deleteWidget(tapDemo);
    EXPECT_EQ(row("tap-demo").state(), State::notInstalled);
    EXPECT_FALSE(row("tap-demo").addButton().isHidden());
    EXPECT_EQ(row("tap-demo").rowOpacity(), 1);
}

}  // namespace
}  // namespace quorl::app
