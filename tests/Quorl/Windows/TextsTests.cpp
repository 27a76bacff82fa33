#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "Quorl/Windows/TextLabel.h"
#include "Quorl/Windows/Texts.h"

namespace quorl::app {
namespace {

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

INSTANTIATE_TEST_SUITE_P(Texts, MenuText,
                         testing::Values(MenuCase{"", ""}, MenuCase{"Ann's iPhone", "Ann's iPhone"},
                                         MenuCase{"Tom & Jerry", "Tom && Jerry"}, MenuCase{"&", "&&"},
                                         MenuCase{"&&x&", "&&&&x&&"}, MenuCase{"R&D · ↗", "R&&D · ↗"}));

TEST(PlainTextLabel, ShowsMarkupAsTyped) {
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

TEST(TextLabel, PlainTextIsNeverReadAsMarkup) {
    TextLabel plain(QStringLiteral("<b>Ann</b>"), TextStyle::body, Theme::Foreground::primary);
    TextLabel marked(QStringLiteral("<b>Ann</b>"), TextStyle::body, Theme::Foreground::primary);
    marked.setFormat(TextLabel::Format::marked);
    TextLabel rich(QStringLiteral("Ann"), TextStyle::body, Theme::Foreground::primary);
    EXPECT_EQ(marked.sizeHint(), plain.sizeHint());  // marked text escapes tags too
    EXPECT_GT(plain.sizeHint().width(), rich.sizeHint().width() * 2);
}

TEST(TextLabel, WrapsToTheWidthItIsGiven) {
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
