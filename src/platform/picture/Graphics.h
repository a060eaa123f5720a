#pragma once

// The picture classes behind TPicture, one loader per file kind. Each takes the whole
// file's bytes and throws platform::Exception with the user's message on failure.

#include "platform/picture/Picture.h"

#include <QByteArray>

namespace platform {

QByteArray ReadWholeFile(const QString& fileName); // "Cannot open file %s" on failure

std::unique_ptr<TGraphic> LoadBitmapGraphic(const QByteArray& bytes);   // Windows bitmap
std::unique_ptr<TGraphic> LoadJpegGraphic(const QByteArray& bytes);     // JPEG through libjpeg
std::unique_ptr<TGraphic> LoadIconGraphic(const QByteArray& bytes);     // Windows icon
std::unique_ptr<TGraphic> LoadMetafileGraphic(const QByteArray& bytes); // WMF and EMF

} // namespace platform
