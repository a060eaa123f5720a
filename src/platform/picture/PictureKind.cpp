/*
 * Sorts picture files by extension alone, never opening them. Lower-cased extensions are matched
 * against the table of shown types, which also yields the file mask and the MIME list, so a new
 * row there reaches them together.
 */
#include "platform/picture/PictureKind.h"

#include "platform/picture/PictureFile.h"

#include <QFileInfo>

namespace platform {

QString ExtensionOf(const QByteArray& nativePath) { return QFileInfo(ShownFileName(nativePath)).suffix(); }

PictureKind KindOfFile(const QByteArray& nativePath)
{
    const QString ext = ExtensionOf(nativePath).toLower();
    for (const ShownPictureType& type : ShownPictureTypes)
        if (ext == QLatin1String(type.extension))
            return type.kind;
    // These kinds have no row in the table, so a file ending in "ico" is an Icon here, yet
    // IsShownPicture denies it and the mask omits it.
    if (ext == QLatin1String("ico"))
        return PictureKind::Icon;
    if (ext == QLatin1String("wmf") || ext == QLatin1String("emf"))
        return PictureKind::Metafile;
    return PictureKind::Unknown;
}

} // namespace platform

namespace platform {

bool DecodedApart(PictureKind kind)
{
    // With no default label, compilers that check enum switches can warn when a new kind is not
    // placed here.
    switch (kind) {
    case PictureKind::Png:
    case PictureKind::Gif:
    case PictureKind::Webp:
    case PictureKind::Tiff:
    case PictureKind::Heif:
    case PictureKind::Jxl:
    case PictureKind::Raw: return true;
    case PictureKind::Bitmap:
    case PictureKind::Jpeg:
    case PictureKind::Icon:
    case PictureKind::Metafile:
    case PictureKind::Unknown: break;
    }
    return false;
}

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
    // The "heic" row already adds image/heif, so the "heif" row adds nothing; the linear search
    // keeps first-seen order.
    for (const ShownPictureType& type : ShownPictureTypes)
        for (const QString& mime : QString::fromLatin1(type.mimeTypes).split(QLatin1Char(';')))
            if (!types.contains(mime))
                types << mime;
    return types;
}

} // namespace platform
