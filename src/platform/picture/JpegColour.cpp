#include "platform/picture/JpegColour.h"

#include "platform/picture/ColourProfile.h"

#include <cstdlib>
#include <cstring>

namespace platform::jpeg {

namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kIccHeader = 14; // "ICC_PROFILE\0", the chunk's number and the count of chunks

bool IsIccChunk(jpeg_saved_marker_ptr marker)
{
    return marker->marker == kIccMarker && marker->data_length >= kIccHeader
        && std::memcmp(marker->data, "ICC_PROFILE", 12) == 0;
}

// The profile's size if its chunks were whole, counted before libjpeg assembles a copy of them.
std::size_t ChunkedBytes(j_decompress_ptr cinfo)
{
    std::size_t total = 0;
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next)
        if (IsIccChunk(marker))
            total += marker->data_length - kIccHeader;
    return total;
}

} // namespace

void SaveProfileMarkers(j_decompress_ptr cinfo) { jpeg_save_markers(cinfo, kIccMarker, 0xFFFF); }

void ChooseConversion(j_decompress_ptr cinfo, const colour::Destination* destination, colour::Conversion* conversion)
{
    colour::Layout layout;
    if (cinfo->out_color_space == JCS_CMYK)
        layout = cinfo->saw_Adobe_marker ? colour::Layout::CmykInverted : colour::Layout::Cmyk;
    else if (cinfo->out_color_space == JCS_EXT_BGRA)
        layout = cinfo->jpeg_color_space == JCS_GRAYSCALE ? colour::Layout::GrayInBgra : colour::Layout::Bgra;
    else
        return; // colour spaces shown as grey from their first component stay as they are

    JOCTET* icc = nullptr;
    unsigned int size = 0;
    const std::size_t chunked = ChunkedBytes(cinfo);
    if (chunked == 0 || chunked > colour::kMaxProfileBytes || !jpeg_read_icc_profile(cinfo, &icc, &size)) {
        icc = nullptr;
        size = 0;
    }
    conversion->Choose(icc, size, layout, destination);
    std::free(icc);
}

} // namespace platform::jpeg
