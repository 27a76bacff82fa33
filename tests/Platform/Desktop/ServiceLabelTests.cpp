// AvahiAdvertiser::serviceLabel: names are cut to one DNS label (63 bytes) at a UTF-8 character boundary.
#include "Platform/Desktop/AvahiAdvertiser.h"

#include <gtest/gtest.h>

using quorl::desktop::AvahiAdvertiser;

namespace {

QString repeated(const QString& text, int count) {
    return text.repeated(count);
}

}  // namespace

TEST(ServiceLabel, cutsAtACharacterBoundaryWithinSixtyThreeBytes) {
    struct Case {
        QString name;
        QByteArray expected;
    };
    const QString e = QStringLiteral("\u00e9");             // 2 bytes
    const QString han = QStringLiteral("\u6f22");           // 3 bytes
    const QString bird = QString::fromUcs4(U"\U0001F426");  // 4 bytes
    const Case cases[] = {
        {QStringLiteral("Quorl Hub"), "Quorl Hub"},
        {QString(), ""},
        {repeated(QStringLiteral("a"), 63), QByteArray(63, 'a')},
        {repeated(QStringLiteral("a"), 64), QByteArray(63, 'a')},
        {repeated(QStringLiteral("a"), 200), QByteArray(63, 'a')},
        // 62 bytes then a 2-byte character: it does not fit and goes whole.
        {repeated(QStringLiteral("a"), 62) + e, QByteArray(62, 'a')},
        // 61 + 2 = 63 bytes: fits exactly.
        {repeated(QStringLiteral("a"), 61) + e + QStringLiteral("b"), QByteArray(61, 'a') + e.toUtf8()},
        // 21 three-byte characters are 63 bytes; the 22nd goes.
        {repeated(han, 22), repeated(han, 21).toUtf8()},
        // 15 four-byte characters are 60 bytes; the 16th would end at 64.
        {repeated(bird, 16), repeated(bird, 15).toUtf8()},
        {QStringLiteral("abc") + repeated(bird, 15), (QStringLiteral("abc") + repeated(bird, 15)).toUtf8()},
    };
    for (const Case& c : cases) {
        const QByteArray label = AvahiAdvertiser::serviceLabel(c.name);
        EXPECT_EQ(label, c.expected) << c.name.toStdString();
        EXPECT_LE(label.size(), 63);
        EXPECT_TRUE(QString::fromUtf8(label).toUtf8() == label)
            << "not whole UTF-8: " << c.name.toStdString();
    }
}
