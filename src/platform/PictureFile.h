#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace platform {

// Looks at the first bytes of a picture file (all of it when whole is set): returns the memory
// its pixels will take beyond the file's bytes, nullopt when the header needs more bytes, or
// throws the picture's message when the header is bad.
using HeaderProbe = std::function<std::optional<std::size_t>(const QByteArray& prefix, bool whole)>;

// Reads a picture file by its name as the file system has it. The header is checked on the first
// bytes; then the file's bytes and the pixels' together must stay within PixelBufferLimit()
// ("Out of memory" before the rest is read). A file whose size reads as 0 is still read to its
// end. Throws "Cannot open file %s" (the bare name) when it cannot be opened or read.
QByteArray ReadPictureFile(const QByteArray& nativePath, const HeaderProbe& probe);

// The bare file name of a native path, as shown in messages.
QString ShownFileName(const QByteArray& nativePath);

} // namespace platform
