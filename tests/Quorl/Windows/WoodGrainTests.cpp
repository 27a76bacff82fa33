/*
 * Checks woodGrainLines, which fills a size with wavy horizontal lines, each a list of points plus
 * an opacity and a stroke width. The tests fix how many lines a height yields, exact points and
 * stroke values for the first lines, the six-pixel spacing of points, and the ranges every line
 * keeps on a tall canvas.
 */
#include <gtest/gtest.h>

#include "Quorl/Windows/WoodGrain.h"

namespace quorl::app {
namespace {

struct LineCountCase {
    QSizeF size;
    std::size_t lines;

    friend void PrintTo(const LineCountCase& c, std::ostream* out) {
        *out << c.size.width() << "x" << c.size.height() << " has " << c.lines << " lines";
    }
};

class WoodGrainLineCount : public testing::TestWithParam<LineCountCase> {};

TEST_P(WoodGrainLineCount, DependsOnlyOnTheHeight) {
    EXPECT_EQ(woodGrainLines(GetParam().size).size(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WoodGrainLineCount,
                         testing::Values(LineCountCase{{420, 0}, 0}, LineCountCase{{420, 2}, 0},
                                         LineCountCase{{420, 2.5}, 1}, LineCountCase{{420, 3}, 1},
                                         LineCountCase{{420, 6}, 1}, LineCountCase{{420, 6.01}, 2},
                                         // Golden count from an independent implementation.
                                         LineCountCase{{420, 100}, 16}, LineCountCase{{0, 100}, 16}));

struct PointCase {
    std::size_t line;
    std::size_t point;
    double x;
    double y;

    friend void PrintTo(const PointCase& c, std::ostream* out) {
        *out << "line " << c.line << " point " << c.point << " at (" << c.x << ", " << c.y << ")";
    }
};

class WoodGrainPoints : public testing::TestWithParam<PointCase> {};

// The first point of a line is (0, y); the wave starts with the second.
TEST_P(WoodGrainPoints, FollowTheWave) {
    // A 12-pixel width gives each line points at x 0, 6 and 12 after its leading point.
    const auto lines = woodGrainLines({12, 20});
    const PointCase& c = GetParam();
    ASSERT_LT(c.line, lines.size());
    ASSERT_LT(c.point, lines[c.line].points.size());
    EXPECT_NEAR(lines[c.line].points[c.point].x(), c.x, 1e-9);
    EXPECT_NEAR(lines[c.line].points[c.point].y(), c.y, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    FirstLines, WoodGrainPoints,
    testing::Values(PointCase{0, 0, 0, 2}, PointCase{0, 1, 0, 2},
                    // Phase 0: 2.4 sin(x / 90) + 0.7 sin(x / 23) around y = 2.
                    PointCase{0, 2, 6, 2 + 2.4 * 0.066617294923393 + 0.7 * 0.25792079370276405},
                    PointCase{1, 0, 0, 6}, PointCase{1, 1, 0, 8.195980726444875},
                    PointCase{1, 2, 6, 8.359944196696988}, PointCase{1, 3, 12, 8.469483243739846},
                    PointCase{2, 0, 0, 12.576870748950764}));

struct StrokeCase {
    std::size_t line;
    double opacity;
    double width;

    friend void PrintTo(const StrokeCase& c, std::ostream* out) {
        *out << "line " << c.line << " opacity " << c.opacity << " width " << c.width;
    }
};

class WoodGrainStrokes : public testing::TestWithParam<StrokeCase> {};

TEST_P(WoodGrainStrokes, FollowThePhase) {
    const auto lines = woodGrainLines({100, 20});
    const StrokeCase& c = GetParam();
    ASSERT_LT(c.line, lines.size());
    EXPECT_NEAR(lines[c.line].opacity, c.opacity, 1e-9);
    EXPECT_NEAR(lines[c.line].width, c.width, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(FirstLines, WoodGrainStrokes,
                         testing::Values(StrokeCase{0, 0.3, 0.6},
                                         StrokeCase{1, 0.552641196700784, 1.3959394798220648},
                                         StrokeCase{2, 0.610114921241746, 0.7601839877774164}));

TEST(WoodGrain, PointsRunEverySixPixelsUpToTheWidthInclusive) {
    // Points step by 6 from x 0 while x stays within the width, plus the leading point. For 420
    // that is x 0 to 420, 71 points, plus one, making 72. For 5.9 only x 0 fits, giving two.
    for (const auto& [width, points] : {std::pair{0.0, 2u}, {5.9, 2u}, {6.0, 3u}, {11.0, 3u}, {420.0, 72u}}) {
        const auto lines = woodGrainLines({width, 3});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].points.size(), points) << "width " << width;
        EXPECT_LE(lines[0].points.back().x(), width);
    }
}

// Over a height of 2000: opacity stays in 0.3 to 0.62, width in 0.6 to 1.4, and start gaps in 4 to
// 8. Each wave stays within 3.1 of its base, the sum of the 2.4 and 0.7 amplitudes. The epsilons
// absorb rounding at the top ends.
TEST(WoodGrain, LinesStayInTheirRangesOverATallCanvas) {
    const auto lines = woodGrainLines({420, 2000});
    ASSERT_GT(lines.size(), 200u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_GE(lines[i].opacity, 0.3);
        EXPECT_LE(lines[i].opacity, 0.62 + 1e-12);
        EXPECT_GE(lines[i].width, 0.6);
        EXPECT_LE(lines[i].width, 1.4 + 1e-12);
        EXPECT_LT(lines[i].points.front().y(), 2000);
        if (i > 0) {
            const double gap = lines[i].points.front().y() - lines[i - 1].points.front().y();
            EXPECT_GE(gap, 4);
            EXPECT_LE(gap, 8 + 1e-12);
        }
        const double base = lines[i].points.front().y();
        for (const QPointF& point : lines[i].points) EXPECT_LE(std::abs(point.y() - base), 3.1 + 1e-12);
    }
}

}  // namespace
}  // namespace quorl::app
