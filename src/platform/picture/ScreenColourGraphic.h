#pragma once

#include "platform/picture/ColourProfile.h"
#include "platform/picture/QtImageGraphic.h"

namespace platform {

// Pixels converted to the screen's colours (a display profile other than sRGB): a print takes
// them back to sRGB. With no such destination, a plain TQtImageGraphic.
std::unique_ptr<TGraphic> MakeScreenImageGraphic(QImage image, colour::DestinationPtr shown);

} // namespace platform
