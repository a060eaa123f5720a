#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// The picture class a file is read as, chosen by its extension whatever its letter case.
enum class PictureKind { Bitmap,
    Jpeg,
    Icon,
    Metafile,
    Unknown };

// "bmp" a bitmap, "jpg" and "jpeg" a JPEG, "ico" an icon, "wmf" and "emf" a metafile.
PictureKind KindOfFile(const QByteArray& nativePath);

// The pictures the program shows, by extension. The file list's mask, the check of a path given
// on the command line and the types the desktop entry offers to open all come from here.
struct ShownPictureType {
    PictureKind kind;
    const char* extension; // lower case, without the dot
};
inline constexpr ShownPictureType ShownPictureTypes[] = {
    {PictureKind::Jpeg, "jpg"},
    {PictureKind::Jpeg, "jpeg"},
    {PictureKind::Bitmap, "bmp"},
};

// "*.jpg;*.jpeg;*.bmp": the file list's mask.
QString ShownPicturesMask();

// A file of a shown type by its extension, whatever its letter case.
bool IsShownPicture(const QByteArray& nativePath);

// The MIME types of the shown pictures as shared-mime-info names them, aliases included, each
// once, in the table's order.
QStringList ShownMimeTypes();

// The extension as the file's shown name writes it, without the dot (for the message of an
// unknown one).
QString ExtensionOf(const QByteArray& nativePath);

} // namespace platform
