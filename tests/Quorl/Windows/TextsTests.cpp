#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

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

}  // namespace
}  // namespace quorl::app
