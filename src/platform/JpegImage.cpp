/*
 * Decodes JPEG bytes into a graphic with Qt's reader; empty bytes give a null image, undecodable
 * ones throw an Exception.
 */
#include "platform/ErrorReport.h"
#include "platform/Graphics.h"
#include "platform/QtImageGraphic.h"

namespace platform {

// Placeholder decoder over Qt's reader.
std::unique_ptr<TGraphic> LoadJpegGraphic(const QByteArray& bytes)
{
    QImage image;
    if (!bytes.isEmpty() && !image.loadFromData(bytes, "JPEG"))
        throw Exception(QStringLiteral("JPEG error #0"));
    return std::make_unique<TQtImageGraphic>(std::move(image));
}

} // namespace platform
