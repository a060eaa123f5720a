/*
 * Keeps images at one common size and hands them out by index; an index outside the list yields a
 * null pixmap or icon.
 */
#include "platform/controls/ImageList.h"

namespace platform {

TImageList::TImageList(int width, int height, QObject* parent) : QObject(parent), width_(width), height_(height) {}

int TImageList::Add(const QPixmap& image)
{
    // An image of another size is stretched to fit, without keeping its proportions.
    images_.append(image.size() == QSize(width_, height_)
            ? image
            : image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return Count() - 1;
}

QPixmap TImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? images_[index] : QPixmap();
}

QIcon TImageList::Icon(int index) const
{
    return index >= 0 && index < Count() ? QIcon(images_[index]) : QIcon();
}

} // namespace platform
