// Reads the input as an EXIF block, then loads it as a JPEG file (header and EXIF orientation),
// decodes it completely, turned upright and converted through its colour profile, and draws it
// once.

#include "platform/picture/ColourProfile.h"
#include "platform/picture/ExifOrientation.h"
#include "platform/picture/JpegImage.h"

#include <QImage>
#include <QPainter>

#include "../tests/support/IccFixture.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

// A display profile other than sRGB for half the inputs: embedded profiles convert to it, and
// untagged pixels too.
void SetDisplay(bool wide)
{
    static const QByteArray p3 = glimora_test::DisplayP3Profile();
    platform::colour::SetDisplayProfile(wide ? p3 : QByteArray());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetDisplay(size % 2 == 1);
    const int orientation = platform::ExifOrientation(data, size);
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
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
