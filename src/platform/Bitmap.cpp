/*
 * Turns BMP and ICO bytes into graphics through Qt's image readers. Bytes that Qt cannot decode
 * throw an Exception, and metafiles are refused whatever they hold.
 */
#include "platform/ErrorReport.h"
#include "platform/Graphics.h"
#include "platform/QtImageGraphic.h"

namespace platform {

// Placeholder decoders over Qt's readers.
std::unique_ptr<TGraphic> LoadBitmapGraphic(const QByteArray& bytes)
{
    QImage image;
    // Empty input skips the decoder and gives a graphic over a null image, not an error.
    if (!bytes.isEmpty() && !image.loadFromData(bytes, "BMP"))
        throw Exception(QStringLiteral("Bitmap image is not valid"));
    return std::make_unique<TQtImageGraphic>(std::move(image));
}

std::unique_ptr<TGraphic> LoadIconGraphic(const QByteArray& bytes)
{
    QImage image;
    if (!bytes.isEmpty() && !image.loadFromData(bytes, "ICO"))
        throw Exception(QStringLiteral("Icon image is not valid"));
    return std::make_unique<TQtImageGraphic>(std::move(image));
}

std::unique_ptr<TGraphic> LoadMetafileGraphic(const QByteArray&)
{
    throw Exception(QStringLiteral("Metafile pictures are not supported"));
}

} // namespace platform
