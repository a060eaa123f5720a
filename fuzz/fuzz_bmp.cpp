// libFuzzer target: decoding a bitmap file and drawing it stretched.

#include "platform/picture/BitmapDecoder.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/QtImageGraphic.h"

#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        // Run-length codes let a few bytes declare a gigabyte picture; filling it proves nothing
        // and takes the fuzzer's whole time, so such sizes stop at the size check.
        platform::TQtImageGraphic graphic(platform::DecodeBitmap(bytes, std::int64_t{1} << 22));
        QImage canvas(7, 5, QImage::Format_RGB32);
        QPainter painter(&canvas);
        graphic.Draw(painter, canvas.rect());
    } catch (const platform::Exception&) {
    }
    return 0;
}
