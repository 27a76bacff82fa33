/*
 * Tests symbol lookup and drawing. findSymbol maps a symbol name to an entry of symbolTable()
 * holding a material icon name and a code point, symbolFont supplies the icon font, and
 * paintSymbol draws a named symbol into a rectangle. Parameterized cases cover exact names,
 * unlisted .fill variants that fall back to the plain name, and rejected names. Table tests check
 * that names are unique, that code points match the font package's own list and that the font has
 * every glyph. Drawing tests measure ink in offscreen images, and a contact sheet widget paints
 * every entry for a screenshot.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <map>
#include <set>
#include <string>

#include "Quorl/Windows/Symbol.h"
#include "Quorl/Windows/SymbolTable.h"
#include "Screenshot.h"

namespace quorl::app {
namespace {

// One lookup: the name asked for and the expected material name.
struct LookupCase {
    const char* name;
    const char* material;  // nullptr: unknown, draws nothing

    // Lets gtest print a case as readable text in failure messages instead of raw bytes.
    friend void PrintTo(const LookupCase& c, std::ostream* out) {
        *out << '"' << c.name << "\" is " << (c.material ? c.material : "unknown");
    }
};

class SymbolLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(SymbolLookup, FindsTheMaterialIcon) {
    const SymbolEntry* entry = findSymbol(GetParam().name);
    // An unknown name must give null, and the case ends there.
    if (!GetParam().material) {
        EXPECT_EQ(entry, nullptr);
        return;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->material, GetParam().material);
}

// This suite supplies no name generator, so failure output identifies cases through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    Names, SymbolLookup,
    testing::Values(
        // The built-in catalog's icons.
        LookupCase{"hand.rays.fill", "touch_app"}, LookupCase{"fuelpump.fill", "local_gas_station"},
        LookupCase{"gauge.with.dots.needle.67percent", "speed"}, LookupCase{"hifispeaker.fill", "speaker"},
        LookupCase{"tv", "tv"}, LookupCase{"music.note", "music_note"},
        // The windows' own symbols.
        LookupCase{"checkmark.circle.fill", "check_circle"},
        LookupCase{"play.circle.fill", "play_circle_filled"}, LookupCase{"square.dashed", "crop_free"},
        LookupCase{"photo", "photo"}, LookupCase{"wifi.slash", "wifi_off"},
        LookupCase{"exclamationmark.triangle.fill", "warning"}, LookupCase{"ellipsis.circle", "pending"},
        LookupCase{"iphone.gen3", "phone_iphone"}, LookupCase{"plus", "add"},
        // Names the tool description suggests to assistants.
        LookupCase{"hifispeaker", "speaker"}, LookupCase{"cpu", "memory"},
        LookupCase{"hand.tap.fill", "touch_app"},
        // A filled variant that is not listed falls back to the plain name.
        LookupCase{"tv.fill", "tv"}, LookupCase{"photo.fill", "photo"},
        // Unknown names, exact letter case.
        LookupCase{"", nullptr}, LookupCase{"TV", nullptr}, LookupCase{"no.such.symbol", nullptr},
        LookupCase{".fill", nullptr}, LookupCase{"tv.fill.fill", nullptr}, LookupCase{"tv ", nullptr}));

TEST(SymbolTable, NamesAreUnique) {
    std::set<std::string_view> names;
    // set::insert reports false for a repeated name, and the failing name is streamed into the
    // message.
    for (const SymbolEntry& entry : symbolTable()) EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
}

// The font package lists every icon's name and code point; the table must agree with it.
TEST(SymbolTable, CodePointsAgreeWithTheFontsOwnList) {
    // Reads the package's SCSS variables file from a fixed install path; if the file is absent,
    // the test fails with a setup hint.
    QFile list(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly))
        << "scripts/setup installs fonts-material-design-icons-iconfont";
    std::map<std::string, char32_t> codepoints;
    // Matches entries of the form "name": hex, capturing a lowercase name and its hexadecimal code
    // point.
    static const QRegularExpression line(QStringLiteral(R"re("([a-z0-9_]+)":\s*([0-9a-f]+))re"));
    for (auto match = line.globalMatch(QString::fromUtf8(list.readAll())); match.hasNext();) {
        const auto found = match.next();
        // A later match for the same name overwrites an earlier one; toUInt with base 16 parses
        // the hex digits.
        codepoints[found.captured(1).toStdString()] = found.captured(2).toUInt(nullptr, 16);
    }
    // Guards that the file was actually parsed, so a wrong or empty file cannot make every lookup
    // below fail for the wrong reason.
    ASSERT_GT(codepoints.size(), 1000u);
    for (const SymbolEntry& entry : symbolTable()) {
        const auto known = codepoints.find(std::string(entry.material));
        ASSERT_NE(known, codepoints.end()) << entry.material;
        EXPECT_EQ(known->second, entry.codepoint) << entry.name;
    }
}

TEST(SymbolTable, TheFontHasEveryGlyph) {
    // An empty optional means the font could not be had, which fails here rather than once for
    // every entry in the glyph loop.
    const std::optional<QFont> font = symbolFont(16);
    ASSERT_TRUE(font);
    const QRawFont raw = QRawFont::fromFont(*font);
    ASSERT_TRUE(raw.isValid());
    for (const SymbolEntry& entry : symbolTable())
        EXPECT_TRUE(raw.supportsCharacter(entry.codepoint)) << entry.name;
}

// Returns the smallest rectangle holding every pixel with nonzero alpha; uniting with the
// initially empty QRect starts from the first such pixel, so an image with nothing drawn gives an
// empty rectangle.
QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QImage transparentImage(int side) {
    // Premultiplied ARGB cleared to transparent, so any alpha above zero counts as ink.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(Symbol, IsDrawnCentredAtAboutItsSize) {
    // A 32 px symbol in a 60 px square: the ink centre must lie within 1.5 of 29.5, the middle of
    // pixels 0 to 59, and its width within 3 of 32.
    QImage image = transparentImage(60);
    QPainter painter(&image);
    ASSERT_TRUE(paintSymbol(painter, QRectF(0, 0, 60, 60), "checkmark.circle.fill", 32, Qt::black));
    painter.end();
    const QRect ink = inkBounds(image);
    EXPECT_NEAR(ink.center().x(), 29.5, 1.5);
    EXPECT_NEAR(ink.center().y(), 29.5, 1.5);
    EXPECT_NEAR(ink.width(), 32, 3);  // the circle fills its 40-pixel em square but for the margin
    EXPECT_EQ(image.pixelColor(30, 22), QColor(Qt::black));  // solid inside the circle
}

// paintSymbol returns false for an unknown name and leaves the image untouched.
TEST(Symbol, AnUnknownNameDrawsNothing) {
    QImage image = transparentImage(40);
    QPainter painter(&image);
    EXPECT_FALSE(paintSymbol(painter, QRectF(0, 0, 40, 40), "no.such.symbol", 24, Qt::black));
    painter.end();
    EXPECT_TRUE(inkBounds(image).isEmpty());
}

// Every symbol of the table with its name, for a person to look over.
class ContactSheet : public QWidget {
  public:
    static constexpr int kColumns = 6;
    static constexpr QSize kCell{150, 64};

    ContactSheet() {
        // The row count rounds up, as (N + 5) / 6 for N entries, so a partly filled last row still
        // gets space.
        const int rows = static_cast<int>((symbolTable().size() + kColumns - 1) / kColumns);
        setFixedSize(kColumns * kCell.width(), rows * kCell.height());
    }

  protected:
    // Each cell gets its symbol at 24 px in a 36 px band starting 4 px below the cell top, with
    // the name elided in the middle beneath it from 42 px down.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        QFont label = font();
        label.setPixelSize(10);
        painter.setFont(label);
        int index = 0;
        for (const SymbolEntry& entry : symbolTable()) {
            const QRect cell(QPoint((index % kColumns) * kCell.width(), (index / kColumns) * kCell.height()),
                             kCell);
            paintSymbol(painter, QRectF(cell.x(), cell.y() + 4, cell.width(), 36), entry.name, 24, Qt::black);
            painter.setPen(Qt::darkGray);
            // entry.name is a string_view, so its data and size are passed explicitly instead of
            // relying on a terminator.
            const QString name =
                QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
            painter.drawText(cell.adjusted(2, 42, -2, 0), Qt::AlignHCenter | Qt::AlignTop,
                             painter.fontMetrics().elidedText(name, Qt::ElideMiddle, cell.width() - 4));
            ++index;
        }
    }
};

TEST(Symbol, ContactSheetShowsEverySymbol) {
    ContactSheet sheet;
    const QImage image = test::screenshot(sheet, QStringLiteral("symbols"), 1);
    // Each cell has ink in its symbol area.
    for (int i = 0; i < static_cast<int>(symbolTable().size()); ++i) {
        const QRect area((i % ContactSheet::kColumns) * ContactSheet::kCell.width() + 50,
                         (i / ContactSheet::kColumns) * ContactSheet::kCell.height() + 6, 50, 32);
        bool ink = false;
        // The loops stop at the first pixel that is not white.
        for (int y = area.top(); y <= area.bottom() && !ink; ++y) {
            for (int x = area.left(); x <= area.right() && !ink; ++x)
                ink = image.pixelColor(x, y) != QColor(Qt::white);
        }
        EXPECT_TRUE(ink) << symbolTable()[static_cast<std::size_t>(i)].name;
    }
}

}  // namespace
}  // namespace quorl::app
