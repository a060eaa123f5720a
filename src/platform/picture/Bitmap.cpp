/*
 * Turns the bytes of bitmaps, icons and metafiles into picture objects, and refuses what cannot be
 * decoded with an exception. Bitmaps are converted to the screen's colours as they are decoded,
 * from a whole buffer or through a reader; icons go through Qt's loader without that step.
 */
#include "platform/picture/BitmapDecoder.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/Graphics.h"
#include "platform/picture/QtImageGraphic.h"
#include "platform/picture/ScreenColourGraphic.h"

namespace platform {

std::optional<std::size_t> ProbeBitmapFile(const QByteArray& prefix, bool whole)
{
    return ProbeBitmap(prefix, whole);
}

std::unique_ptr<TGraphic> LoadBitmapGraphic(const QByteArray& bytes)
{
    // The destination is fetched once and held, so decoding and the finished picture refer to the
    // same profile even if SetDisplayProfile replaces it meanwhile.
    colour::DestinationPtr screen = colour::ScreenDestination();
    return MakeScreenImageGraphic(DecodeBitmap(bytes, MaxBitmapPixels, screen.get()), screen);
}

std::unique_ptr<TGraphic> LoadBitmapGraphic(const QByteArray& head, qint64 fileSize,
    const std::function<qsizetype(char*, qsizetype, qint64)>& readAt)
{
    colour::DestinationPtr screen = colour::ScreenDestination();
    std::optional<QImage> image = DecodeBitmapStream(head, fileSize, readAt, screen.get());
    // No image is not an error here: an empty head or a run-length bitmap is not streamed.
    if (!image)
        return nullptr;
    return MakeScreenImageGraphic(std::move(*image), screen);
}

std::unique_ptr<TGraphic> LoadIconGraphic(const QByteArray& bytes)
{
    QImage image;
    if (!bytes.isEmpty() && !image.loadFromData(bytes, "ICO"))
        throw Exception(QStringLiteral("Icon image is not valid"), ErrorKind::BadPicture);
    return std::make_unique<TQtImageGraphic>(std::move(image));
}

// No metafile decoder is wired in: an empty file is still a 0 x 0 picture like any other.
std::unique_ptr<TGraphic> LoadMetafileGraphic(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        throw Exception(QStringLiteral("Metafile pictures are not supported"), ErrorKind::BadPicture);
    return std::make_unique<TQtImageGraphic>(QImage());
}

} // namespace platform
