#pragma once

// The picture classes behind TPicture, one loader per file kind. Each takes the whole
// file's bytes and throws platform::Exception with the user's message on failure.

#include "platform/picture/Picture.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <optional>

namespace platform {

// Header checks on a file's first bytes for ReadPictureFile (see PictureFile.h).
std::optional<std::size_t> ProbeBitmapFile(const QByteArray& prefix, bool whole);
std::optional<std::size_t> ProbeJpegFile(const QByteArray& prefix, bool whole);

std::unique_ptr<TGraphic> LoadBitmapGraphic(const QByteArray& bytes); // Windows bitmap
// An uncompressed bitmap as it is read (see DecodeBitmapStream); null for other bitmaps.
std::unique_ptr<TGraphic> LoadBitmapGraphic(const QByteArray& head, qint64 fileSize,
    const std::function<qsizetype(char*, qsizetype, qint64)>& readAt);
std::unique_ptr<TGraphic> LoadJpegGraphic(const QByteArray& bytes); // JPEG through libjpeg
std::unique_ptr<TGraphic> LoadIconGraphic(const QByteArray& bytes); // Windows icon
std::unique_ptr<TGraphic> LoadMetafileGraphic(const QByteArray& bytes); // WMF and EMF

} // namespace platform
