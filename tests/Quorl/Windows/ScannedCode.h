// Reads the QR code in a picture back with zbarimg, as a phone's camera would from the screen.
#pragma once

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace quorl::test {

// The bytes of the one code zbarimg finds in the picture, or nothing.
inline std::optional<std::string> scannedCode(const QImage& picture) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.png"));
    if (!picture.save(file)) return std::nullopt;
    QProcess zbar;
    // QR codes only: with every symbology on, zbarimg now and then also reads a stretch of the picture as
    // a linear barcode and prints a second line.
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                QStringLiteral("-Sqrcode.enable"), file});
    if (!zbar.waitForFinished(60'000) || zbar.exitCode() != 0) return std::nullopt;
    std::string out = zbar.readAllStandardOutput().toStdString();
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace quorl::test
