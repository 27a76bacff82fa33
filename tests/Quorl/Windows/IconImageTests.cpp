/*
 * Runs decodeIconPng over a table of byte inputs. A PNG up to 1024 by 1024 must decode at its own
 * size. Every other input must give no image: one row too many, a header rewritten to declare an
 * oversized or empty picture, cut-off data, no bytes, text that isn't an image, or a valid image
 * in another format.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "IconFixtures.h"
#include "Quorl/Windows/IconImage.h"

namespace quorl::app {
namespace {

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    // A default QSize is invalid and marks a case that must be refused.
    QSize decoded;  // invalid: refused

    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
};

class DecodeIconPng : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeIconPng, AcceptsOnlySensiblePngs) {
    const std::optional<QImage> image = decodeIconPng(GetParam().bytes);
    if (!GetParam().decoded.isValid()) {
        EXPECT_FALSE(image);
        return;
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), GetParam().decoded);
}

std::vector<DecodeCase> decodeCases() {
    // One 64 by 64 icon is the base for the rewritten-header and truncated cases, so each differs
    // from a good PNG in one way only.
    const QByteArray icon = test::solidPng(QSize(64, 64), Qt::red);
    return {
        {"icon", icon, QSize(64, 64)},
        {"wide", test::solidPng(QSize(1024, 16), Qt::red), QSize(1024, 16)},
        {"atTheLimit", test::solidPng(QSize(1024, 1024), Qt::red), QSize(1024, 1024)},
        {"onePixelRowTooMany", test::solidPng(QSize(1024, 1025), Qt::red), QSize()},
        // A few hundred bytes that claim a picture of gigabytes, or just over the limit.
        {"declaresHuge", test::withDeclaredSize(icon, 60000, 60000), QSize()},
        {"declaresJustOver", test::withDeclaredSize(icon, 1025, 1024), QSize()},
        {"declaresNoPixels", test::withDeclaredSize(icon, 0, 64), QSize()},
        {"truncated", icon.left(icon.size() / 2), QSize()},
        {"empty", QByteArray(), QSize()},
        {"notAnImage", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), QSize()},
        // Another format is never decoded, even a valid one.
        {"bitmap", test::encoded(QSize(16, 16), "BMP"), QSize()},
    };
}

INSTANTIATE_TEST_SUITE_P(Bytes, DecodeIconPng, testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorl::app
