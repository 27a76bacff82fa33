/*
 * Tests theme colours and the application's appearance. Each dynamic colour resolves to fixed RGB
 * for dark and light, both from a flag and from the palette that appearancePalette builds.
 * applyAppearance installs the Fusion style and that palette for the whole application. Foreground
 * levels share one RGB and differ only in alpha.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

#include "Quorl/Windows/Appearance.h"
#include "Quorl/Windows/Theme.h"
#include "Screenshot.h"

namespace quorl::app {
namespace {

// A named colour with its expected dark and light values, all opaque.
struct ColourCase {
    const char* name;
    Theme::DynamicColor colour;
    QColor dark;
    QColor light;

    friend void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }
};

class ThemeColours : public testing::TestWithParam<ColourCase> {};

// Resolving from the palette of an appearance must give the same colour as resolving from its
// flag.
TEST_P(ThemeColours, ResolveToTheirExactRgb) {
    const ColourCase& c = GetParam();
    EXPECT_EQ(c.colour.resolve(true), c.dark);
    EXPECT_EQ(c.colour.resolve(false), c.light);
    EXPECT_EQ(c.colour.resolve(appearancePalette(true)), c.dark);
    EXPECT_EQ(c.colour.resolve(appearancePalette(false)), c.light);
    EXPECT_EQ(c.colour.resolve(true).alpha(), 255);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ThemeColours,
    testing::Values(ColourCase{"accent", Theme::accent, QColor(224, 67, 92), QColor(194, 20, 58)},
                    ColourCase{"background", Theme::background, QColor(36, 29, 21), QColor(240, 238, 230)},
                    ColourCase{"grain", Theme::grain, QColor(58, 45, 31), QColor(205, 193, 170)},
                    ColourCase{"green", Theme::green, QColor(50, 120, 58), QColor(46, 160, 67)}),
    [](const auto& info) { return std::string(info.param.name); });

// isDark follows the window colour: a palette built from white and black counts as dark once its
// window is black.
TEST(Theme, APaletteIsDarkWhenItsWindowColourIs) {
    EXPECT_TRUE(Theme::isDark(appearancePalette(true)));
    EXPECT_FALSE(Theme::isDark(appearancePalette(false)));
    QPalette black(Qt::white, Qt::black);
    black.setColor(QPalette::Window, Qt::black);
    EXPECT_TRUE(Theme::isDark(black));
}

// Primary equals ink for the appearance; secondary and tertiary keep its RGB with strictly falling
// alpha that stays above zero.
TEST(Theme, ForegroundLevelsShareTheTextColourWithLessAlpha) {
    for (bool dark : {false, true}) {
        const QPalette palette = appearancePalette(dark);
        const QColor primary = Theme::foreground(palette, Theme::Foreground::primary);
        const QColor secondary = Theme::foreground(palette, Theme::Foreground::secondary);
        const QColor tertiary = Theme::foreground(palette, Theme::Foreground::tertiary);
        EXPECT_EQ(primary, Theme::ink.resolve(dark));
        EXPECT_EQ(secondary.rgb(), primary.rgb());
        EXPECT_EQ(tertiary.rgb(), primary.rgb());
        EXPECT_GT(primary.alpha(), secondary.alpha());
        EXPECT_GT(secondary.alpha(), tertiary.alpha());
        EXPECT_GT(tertiary.alpha(), 0);
    }
}

// Theme::resolve accepts a dynamic colour, a foreground level or a fixed QColor, and a fixed
// colour passes through unchanged.
TEST(Theme, ATintResolvesEachOfItsKinds) {
    const QPalette dark = appearancePalette(true);
    EXPECT_EQ(Theme::resolve(Theme::accent, dark), QColor(224, 67, 92));
    EXPECT_EQ(Theme::resolve(Theme::Foreground::secondary, dark),
              Theme::foreground(dark, Theme::Foreground::secondary));
    EXPECT_EQ(Theme::resolve(QColor(Qt::red), dark), QColor(Qt::red));
}

// applyAppearance changes the global style and palette, so this test leaves the light appearance
// installed for any later test in the same process.
TEST(Appearance, InstallsFusionAndThePaletteOfTheAppearance) {
    applyAppearance(true);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(36, 29, 21));
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), Theme::ink.resolve(true));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(224, 67, 92));
    applyAppearance(false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(240, 238, 230));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(194, 20, 58));
}

}  // namespace
}  // namespace quorl::app
