/*
 * Chooses a picture's class from its file name alone, without opening the file: KindOfFile lowers
 * the case of what ExtensionOf returns and compares it.
 */
#include "platform/picture/PictureKind.h"

#include "platform/picture/PictureFile.h"

#include <QFileInfo>

namespace platform {

// Only the part after the last dot: "scan.v2.JPG" gives "JPG"; a name without a dot gives an empty
// string, hence Unknown.
QString ExtensionOf(const QByteArray& nativePath) { return QFileInfo(ShownFileName(nativePath)).suffix(); }

PictureKind KindOfFile(const QByteArray& nativePath)
{
    const QString ext = ExtensionOf(nativePath).toLower();
    if (ext == QLatin1String("bmp"))
        return PictureKind::Bitmap;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return PictureKind::Jpeg;
    if (ext == QLatin1String("ico"))
        return PictureKind::Icon;
    if (ext == QLatin1String("wmf") || ext == QLatin1String("emf"))
        return PictureKind::Metafile;
    return PictureKind::Unknown;
}

} // namespace platform
