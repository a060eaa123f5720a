#pragma once

#include "printing/Pixels.h"

#include <QRect>

// The print geometry's plain sizes and rectangles as Qt's.
namespace printing {

inline QRect ToQRect(const Rect& rect) { return QRect(rect.left(), rect.top(), rect.width(), rect.height()); }

} // namespace printing
