/*
 * Keeps an image already in the screen's colours beside the destination it was converted for, so
 * that clones carry both on unchanged, while a whole copy is converted back and handed out as a
 * plain image graphic that needs no destination.
 */
#include "platform/picture/ScreenColourGraphic.h"

namespace platform {

namespace {

class TScreenColourGraphic : public TQtImageGraphic {
public:
    TScreenColourGraphic(QImage image, colour::DestinationPtr shown)
        : TQtImageGraphic(std::move(image)), shown_(std::move(shown))
    {
    }

    std::unique_ptr<TGraphic> Clone() const override
    {
        return std::make_unique<TScreenColourGraphic>(Image(), shown_);
    }

    std::unique_ptr<TGraphic> WholeCopy(QSize /*need*/) const override
    {
        // A deep copy, because ToSrgb works in place and the graphic on show must keep its screen
        // colours.
        QImage copy = Image().copy();
        if (copy.isNull() && !Image().isNull())
            return Clone(); // no memory for a copy: the screen's colours rather than no print
        colour::ToSrgb(copy.bits(), copy.width(), copy.height(), std::size_t(copy.bytesPerLine()), shown_.get());
        return std::make_unique<TQtImageGraphic>(std::move(copy));
    }

private:
    colour::DestinationPtr shown_;
};

} // namespace

std::unique_ptr<TGraphic> MakeScreenImageGraphic(QImage image, colour::DestinationPtr shown)
{
    if (!shown)
        return std::make_unique<TQtImageGraphic>(std::move(image));
    return std::make_unique<TScreenColourGraphic>(std::move(image), std::move(shown));
}

} // namespace platform
