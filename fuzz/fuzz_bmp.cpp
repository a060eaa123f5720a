// libFuzzer target: decoding a bitmap file (its colour space converted to sRGB, or to a wide
// display's profile for half the inputs) and drawing it stretched.

#include "platform/picture/BitmapDecoder.h"
#include "platform/picture/ColourProfile.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/QtImageGraphic.h"

#include <QPainter>

#include "../tests/support/IccFixture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static const platform::colour::DestinationPtr p3
        = platform::colour::Destination::Make(glimora_test::DisplayP3Profile());
    try {
        // Run-length codes let a few bytes declare a gigabyte picture; filling it proves nothing
        // and takes the fuzzer's whole time, so such sizes stop at the size check.
        platform::TQtImageGraphic graphic(platform::DecodeBitmap(bytes, std::int64_t{1} << 22, size % 2 ? p3.get() : nullptr));
        QImage canvas(7, 5, QImage::Format_RGB32);
        QPainter painter(&canvas);
        graphic.Draw(painter, canvas.rect());
    } catch (const platform::Exception&) {
    }
    return 0;
}
