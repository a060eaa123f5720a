#pragma once

#include <cstddef>

namespace platform {

// The Orientation tag (1 to 8) of IFD0 in an EXIF block: the bytes of a JPEG APP1 segment after
// its length, starting "Exif\0\0". Anything unreadable, a tag that is not one SHORT, LONG or
// SLONG, or a value outside 1 to 8 gives 1: the picture as stored.
int ExifOrientation(const unsigned char* data, std::size_t size);

} // namespace platform
