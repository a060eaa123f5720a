#pragma once

// The embedded ICC profile of a JPEG stream (APP2 "ICC_PROFILE" segments) and the conversion of
// its decoded rows.

#include <cstdio>

#include <jpeglib.h>

namespace platform::colour {
class Conversion;
class Destination;
} // namespace platform::colour

namespace platform::jpeg {

// Before jpeg_read_header: keeps the segments a profile may come in.
void SaveProfileMarkers(j_decompress_ptr cinfo);

// After jpeg_read_header, with the output colour space chosen: the conversion of the rows to
// destination (null: sRGB) through the stream's profile. Chunks missing or repeated, or more
// than colour::kMaxProfileBytes in all, give none (the stream counts as untagged). Makes no
// libjpeg call that can fail.
void ChooseConversion(j_decompress_ptr cinfo, const colour::Destination* destination, colour::Conversion* conversion);

} // namespace platform::jpeg
