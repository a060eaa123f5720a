#pragma once

// Colour profiles the adapters hand on in Layout::icc, made with Little CMS: one from the
// coding-independent code points (H.273) that HEIF's nclx box and AV1/HEVC streams carry, and
// the RGB counterpart of a profile whose pixels the library gives out as RGB.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decoder {

// An ICC profile for the H.273 colour primaries and transfer characteristics. Empty (sRGB) for
// sRGB itself, and for unknown primaries with an unknown transfer; unknown primaries alone are
// taken as BT.709's, an unknown transfer alone as sRGB's.
std::vector<unsigned char> ProfileFromCodePoints(int primaries, int transfer);

// The profile for pixels written as RGB: an RGB profile as it is; a grey profile as the RGB
// profile with its tone curve on all three channels (a grey pixel given out as R = G = B);
// anything else (CMYK, unreadable) empty, so the pixels are taken as sRGB.
std::vector<unsigned char> ProfileForRgbPixels(const unsigned char* icc, std::size_t size);

} // namespace decoder
