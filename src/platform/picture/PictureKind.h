#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The picture class a file is read as, chosen by its extension whatever its letter case.
enum class PictureKind { Bitmap, Jpeg, Icon, Metafile, Unknown };

// "bmp" a bitmap, "jpg" and "jpeg" a JPEG, "ico" an icon, "wmf" and "emf" a metafile.
PictureKind KindOfFile(const QByteArray& nativePath);

// The extension as the file's shown name writes it, without the dot (for the message of an
// unknown one).
QString ExtensionOf(const QByteArray& nativePath);

} // namespace platform
