/*
 * Tests the text helpers and TextLabel. menuText doubles ampersands for menu captions, and
 * outsideText escapes control and direction characters in outside text and cuts it to a length.
 * plainTextLabel and markedTextHtml keep markup from being interpreted, and TextLabel's size hints
 * follow its format and wrapping. Each helper is checked through parameterized tables whose rows
 * pair an input with its exact expected output.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/Texts.h"

namespace quorl::app {
namespace {

// An input and its expected menu caption; PrintTo shows both when a case fails.
struct MenuCase {
    const char* text;
    const char* menu;

    friend void PrintTo(const MenuCase& c, std::ostream* out) {
        *out << '"' << c.text << "\" -> \"" << c.menu << '"';
    }
};

class MenuText : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuText, DoublesEachAmpersand) {
    EXPECT_EQ(menuText(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().menu));
}

// "&&x&" becomes four ampersands, x, then two: every ampersand is doubled, including ones that
// were already paired.
INSTANTIATE_TEST_SUITE_P(Texts, MenuText,
                         testing::Values(MenuCase{"", ""}, MenuCase{"Ann's iPhone", "Ann's iPhone"},
                                         MenuCase{"Tom & Jerry", "Tom && Jerry"}, MenuCase{"&", "&&"},
                                         MenuCase{"&&x&", "&&&&x&&"}, MenuCase{"R&D · ↗", "R&&D · ↗"}));

// Names a case and gives the input, the length limit and the exact expected result as UTF-16
// literals.
struct OutsideCase {
    const char* name;
    const char16_t* text;
    qsizetype maxLength;
    const char16_t* shown;

    friend void PrintTo(const OutsideCase& c, std::ostream* out) { *out << c.name; }
};

class OutsideText : public testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideText, EscapesWhatSteersTheLineAndKeepsABoundedPrefix) {
    EXPECT_EQ(outsideText(QString::fromUtf16(GetParam().text), GetParam().maxLength),
              QString::fromUtf16(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutsideText,
    testing::Values(
        OutsideCase{"plain", u"Ann's iPhone", 100, u"Ann's iPhone"},
        // Right to left by its own letters is not steering: Hebrew and Arabic names show as they are.
        OutsideCase{"hebrew", u"\u05e9\u05dc\u05d5\u05dd", 100, u"\u05e9\u05dc\u05d5\u05dd"},
        // Joiners and variation selectors belong to emoji.
        OutsideCase{"emojiSequence", u"\U0001F469\u200D\U0001F4BB\uFE0F", 100,
                    u"\U0001F469\u200D\U0001F4BB\uFE0F"},
        OutsideCase{"rightToLeftOverride", u"Ann\u202Eenohp", 100, u"Ann\\u{202E}enohp"},
        OutsideCase{"isolates", u"a\u2066b\u2069c", 100, u"a\\u{2066}b\\u{2069}c"},
        OutsideCase{"embeddingsAndMarks", u"\u202A\u202B\u202C\u200E\u200F\u061C", 100,
                    u"\\u{202A}\\u{202B}\\u{202C}\\u{200E}\\u{200F}\\u{61C}"},
        OutsideCase{"terminalColour", u"\x1b[31mred", 100, u"\\u{1B}[31mred"},
        OutsideCase{"lineFeed", u"one\ntwo", 100, u"one\\u{A}two"},
        OutsideCase{"tab", u"one\ttwo", 100, u"one\\u{9}two"},
        OutsideCase{"deleteAndC1", u"\x7f\u0085\u009f", 100, u"\\u{7F}\\u{85}\\u{9F}"},
        OutsideCase{"separators", u"a\u2028b\u2029", 100, u"a\\u{2028}b\\u{2029}"},
        OutsideCase{"exactlyTheLimit", u"abc", 3, u"abc"},
        OutsideCase{"pastTheLimit", u"abcdef", 3, u"abc\u2026"},
        OutsideCase{"ellipsisJoinsTheLastWord", u"ab  cd", 4, u"ab\u2026"},
        OutsideCase{"neverHalfAPair", u"ab\U0001F600", 3, u"ab\u2026"},
        // Cut first, then escaped: the limit bounds the work, the escapes may lengthen what is kept.
        OutsideCase{"cutThenEscaped", u"\x1b\x1b\x1b\x1b", 2, u"\\u{1B}\\u{1B}\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainTextLabel, ShowsMarkupAsTyped) {
    // The label must report plain format and hold the literal text. Its size hint, compared with a
    // rich-text label of just the bold word, shows that the tags were laid out as characters.
    const std::unique_ptr<QLabel> label(plainTextLabel(QStringLiteral("<b>Ann</b> & <img src=x>")));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>Ann</b> & <img src=x>"));
    // A rich-text label would lay out only "Ann" and an image: the plain one is much wider.
    QLabel rich(QStringLiteral("<b>Ann</b>"));
    EXPECT_GT(label->sizeHint().width(), rich.sizeHint().width() * 3);
}

struct MarkedCase {
    const char* text;
    const char* html;

    friend void PrintTo(const MarkedCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class MarkedText : public testing::TestWithParam<MarkedCase> {};

// Only paired ** marks become <b>, and an unpaired mark stays as typed. HTML special characters
// are escaped everywhere, including inside bold spans, and line feeds become <br>.
TEST_P(MarkedText, BoldsMarkedSpansAndEscapesTheRest) {
    EXPECT_EQ(markedTextHtml(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().html));
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkedText,
                         testing::Values(MarkedCase{"Open **Quorl** on your iPhone and scan.",
                                                    "Open <b>Quorl</b> on your iPhone and scan."},
                                         MarkedCase{"**a** and **b**", "<b>a</b> and <b>b</b>"},
                                         MarkedCase{"no marks", "no marks"},
                                         MarkedCase{"an **unpaired mark", "an **unpaired mark"},
                                         MarkedCase{"<i>x</i> & **<y>**",
                                                    "&lt;i&gt;x&lt;/i&gt; &amp; <b>&lt;y&gt;</b>"},
                                         MarkedCase{"one\ntwo", "one<br>two"}));

// Plain and marked labels given the same tagged text have equal size hints, and the plain one is
// more than twice as wide as a label of the bare word.
TEST(TextLabel, PlainTextIsNeverReadAsMarkup) {
    TextLabel plain(QStringLiteral("<b>Ann</b>"), TextStyle::body, Theme::Foreground::primary);
    TextLabel marked(QStringLiteral("<b>Ann</b>"), TextStyle::body, Theme::Foreground::primary);
    marked.setFormat(TextLabel::Format::marked);
    TextLabel rich(QStringLiteral("Ann"), TextStyle::body, Theme::Foreground::primary);
    EXPECT_EQ(marked.sizeHint(), plain.sizeHint());  // marked text escapes tags too
    EXPECT_GT(plain.sizeHint().width(), rich.sizeHint().width() * 2);
}

TEST(TextLabel, WrapsToTheWidthItIsGiven) {
    // The caption fits on one line at its size-hint width and needs at least two lines at half
    // that width. Its minimum width is below the hint while its minimum height stays one line, so
    // the label wraps rather than shrinking its text.
    TextLabel label(QStringLiteral("Yamaha True X Bar 40A \u2014 volume \u00b7 sub \u00b7 mute"),
                    TextStyle::caption, Theme::Foreground::secondary);
    const int line = label.sizeHint().height();
    EXPECT_EQ(label.heightForWidth(label.sizeHint().width()), line);
    EXPECT_GE(label.heightForWidth(label.sizeHint().width() / 2), 2 * line);
    EXPECT_LT(label.minimumSizeHint().width(), label.sizeHint().width());
    EXPECT_EQ(label.minimumSizeHint().height(), line);
}

}  // namespace
}  // namespace quorl::app
