#include "platform/picture/PictureKind.h"

#include "platform/picture/PictureFile.h"

#include <QFileInfo>

namespace platform {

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

namespace platform {

namespace {

QStringList MimeTypesOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg:
        return {QStringLiteral("image/jpeg"), QStringLiteral("image/pjpeg")};
    case PictureKind::Bitmap:
        return {QStringLiteral("image/bmp"), QStringLiteral("image/x-bmp"), QStringLiteral("image/x-MS-bmp")};
    case PictureKind::Icon:
    case PictureKind::Metafile:
    case PictureKind::Unknown:
        break;
    }
    return {};
}

} // namespace

QString ShownPicturesMask()
{
    QStringList patterns;
    for (const ShownPictureType& type : ShownPictureTypes)
        patterns << QStringLiteral("*.") + QLatin1String(type.extension);
    return patterns.join(QLatin1Char(';'));
}

bool IsShownPicture(const QByteArray& nativePath)
{
    const QString ext = ExtensionOf(nativePath).toLower();
    for (const ShownPictureType& type : ShownPictureTypes)
        if (ext == QLatin1String(type.extension))
            return true;
    return false;
}

QStringList ShownMimeTypes()
{
    QStringList types;
    for (const ShownPictureType& type : ShownPictureTypes)
        for (const QString& mime : MimeTypesOf(type.kind))
            if (!types.contains(mime))
                types << mime;
    return types;
}

} // namespace platform
