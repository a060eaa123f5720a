// Loads the input as a JPEG file, decodes it completely and draws it once.

#include "platform/picture/JpegImage.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<platform::TJPEGImage> jpeg;
    try {
        jpeg = std::make_unique<platform::TJPEGImage>(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const std::exception&) {
        return 0;
    }
    // Declared sizes go up to 65500 x 65500; larger ones only slow the search down.
    if (static_cast<long long>(jpeg->Width()) * jpeg->Height() > 4096LL * 4096)
        return 0;
    try {
        jpeg->Complete();
    } catch (const std::exception&) {
        // the rows decoded before the error are drawn below
    }
    QImage target(37, 23, QImage::Format_RGB32);
    QPainter painter(&target);
    jpeg->Draw(painter, target.rect());
    return 0;
}
