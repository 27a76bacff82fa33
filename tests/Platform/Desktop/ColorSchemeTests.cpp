// PortalAppearance::isDarkColorScheme: which portal values mean dark.
#include "Platform/Desktop/PortalAppearance.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

using quorl::desktop::PortalAppearance;

namespace {

// Wraps the value in `times` layers of QDBusVariant, innermost first; with 0 the value comes back
// as it is, and with 2 it has the shape the Read cases below stand for.
QVariant wrapped(const QVariant& value, int times) {
    QVariant result = value;
    for (int i = 0; i < times; ++i) result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

}  // namespace

TEST(ColorScheme, onlyOneMeansDarkAtAnyUsualNesting) {
    struct Case {
        const char* what;
        QVariant value;
        bool dark;
    };
    // The cases expect only the number 1 to mean dark, whether it is unsigned, signed or 64-bit,
    // bare or under one or two variants; nine layers are refused, and 0x100000001, whose low 32
    // bits are 1, must not count as dark.
    const Case cases[] = {
        {"1 (prefer dark)", QVariant(1u), true},
        {"0 (no preference)", QVariant(0u), false},
        {"2 (prefer light)", QVariant(2u), false},
        {"1 as a signed integer", QVariant(1), true},
        {"1 as a 64-bit integer", QVariant(qulonglong(1)), true},
        {"1 in a variant (ReadOne)", wrapped(1u, 1), true},
        {"1 in two variants (Read)", wrapped(1u, 2), true},
        {"2 in two variants", wrapped(2u, 2), false},
        {"a text", QVariant(QStringLiteral("1")), false},
        {"a boolean", QVariant(true), false},
        {"a double", QVariant(1.0), false},
        {"nothing", QVariant(), false},
        {"too deeply nested", wrapped(1u, 9), false},
        {"a large number that truncates to 1", QVariant(qulonglong(0x100000001ULL)), false},
    };
    // The description goes into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(PortalAppearance::isDarkColorScheme(c.value), c.dark) << c.what;
}
