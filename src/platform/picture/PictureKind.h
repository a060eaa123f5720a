#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// The picture class a file is read as, chosen by its extension whatever its letter case.
enum class PictureKind {
    Bitmap,
    Jpeg,
    Icon,
    Metafile,
    // Decoded only by the decoder process (see platform/decoding).
    Png,
    Gif,
    Webp,
    Tiff,
    Heif, // HEIC, HEIF and AVIF
    Jxl,
    Raw, // a camera's RAW file, shown by its embedded preview
    Unknown
};

// By the table of shown types below, and "ico" an icon, "wmf" and "emf" a metafile.
PictureKind KindOfFile(const QByteArray& nativePath);

// The pictures the program shows, by extension. The file list's mask, the check of a path given
// on the command line and the types the desktop entry offers to open all come from here.
struct ShownPictureType {
    PictureKind kind;
    const char* extension; // lower case, without the dot
    const char* mimeTypes; // as shared-mime-info names them, aliases included, ";" between
};
inline constexpr ShownPictureType ShownPictureTypes[] = {
    {PictureKind::Jpeg, "jpg", "image/jpeg;image/pjpeg"},
    {PictureKind::Jpeg, "jpeg", "image/jpeg"},
    {PictureKind::Bitmap, "bmp", "image/bmp;image/x-bmp;image/x-MS-bmp"},
    {PictureKind::Jpeg, "jpe", "image/jpeg"},
    {PictureKind::Jpeg, "jfif", "image/jpeg"},
    {PictureKind::Png, "png", "image/png"},
    {PictureKind::Gif, "gif", "image/gif"},
    {PictureKind::Webp, "webp", "image/webp"},
    {PictureKind::Tiff, "tif", "image/tiff"},
    {PictureKind::Tiff, "tiff", "image/tiff"},
    {PictureKind::Heif, "heic", "image/heic;image/heif"},
    {PictureKind::Heif, "heif", "image/heif"},
    {PictureKind::Heif, "avif", "image/avif"},
    {PictureKind::Jxl, "jxl", "image/jxl"},
    {PictureKind::Raw, "dng", "image/x-adobe-dng"},
    {PictureKind::Raw, "cr2", "image/x-canon-cr2"},
    {PictureKind::Raw, "cr3", "image/x-canon-cr3"},
    {PictureKind::Raw, "nef", "image/x-nikon-nef"},
    {PictureKind::Raw, "arw", "image/x-sony-arw"},
    {PictureKind::Raw, "raf", "image/x-fuji-raf"},
    {PictureKind::Raw, "orf", "image/x-olympus-orf"},
    {PictureKind::Raw, "rw2", "image/x-panasonic-rw2"},
    {PictureKind::Raw, "pef", "image/x-pentax-pef"},
};

// Whether only the decoder process reads pictures of this kind.
bool DecodedApart(PictureKind kind);

// "*.jpg;*.jpeg;*.bmp;...": the file list's mask.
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
