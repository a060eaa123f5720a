// libFuzzer target: decoding a bitmap file and drawing it stretched.

#include "platform/BitmapDecoder.h"
#include "platform/ErrorReport.h"
#include "platform/QtImageGraphic.h"

#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        platform::TQtImageGraphic graphic(platform::DecodeBitmap(bytes));
        QImage canvas(7, 5, QImage::Format_RGB32);
        QPainter painter(&canvas);
        graphic.Draw(painter, canvas.rect());
    } catch (const platform::Exception&) {
    }
    return 0;
}
