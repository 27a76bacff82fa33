/*
 * Looks up a widget's HTML among the Qt resources and returns its bytes unchanged, but only if a
 * trial UTF-8 decode of them reports no error.
 */
#include "Quorl/Controller/WidgetResources.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>

namespace quorl::app {

std::optional<std::string> QtWidgetResources::html(std::string_view resource) const {
    QFile file(QStringLiteral(":/widgets/") + QString::fromUtf8(resource.data(), resource.size()) +
               QStringLiteral(".html"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoded text is discarded; the decode exists only to set hasError, and the original
    // bytes are what is returned.
    QString checked = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    return bytes.toStdString();
}

}  // namespace quorl::app
