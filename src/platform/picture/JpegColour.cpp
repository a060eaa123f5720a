/*
 * Gathers the ICC profile that a JPEG stream carries in numbered pieces, and tells the colour
 * conversion how the decoded pixels are laid out. Pieces are noted as they arrive, in any order,
 * as pointers into the stream; one inconsistent piece rejects the whole profile for good. Joining
 * them waits until the layout is chosen, which depends on the output colour space, so that must be
 * set first.
 */
#include "platform/picture/JpegColour.h"

#include "platform/picture/ColourProfile.h"

#include <cstring>

namespace platform::jpeg {

namespace {

constexpr std::size_t kIccHeader = 14; // "ICC_PROFILE\0", the chunk's number and the count of chunks

} // namespace

void ProfileChunks::Add(const unsigned char* data, std::size_t size)
{
    if (unusable_ || size < kIccHeader || std::memcmp(data, "ICC_PROFILE", 12) != 0)
        return;
    const int number = data[12];
    const int count = data[13];
    if (count_ == 0)
        count_ = count;
    const std::size_t payload = size - kIccHeader;
    // Order matters: a number of 0 or above its count (at most 255) is refused before it indexes
    // chunks_. As bytes_ stays within the cap, the subtraction cannot wrap.
    if (number == 0 || number > count || count != count_ || chunks_[std::size_t(number)].data
        || payload > colour::kMaxProfileBytes - bytes_) {
        unusable_ = true;
        return;
    }
    chunks_[std::size_t(number)] = {data + kIccHeader, payload};
    bytes_ += payload;
}

QByteArray ProfileChunks::Assemble() const
{
    if (unusable_ || count_ == 0 || bytes_ == 0)
        return {};
    for (int n = 1; n <= count_; ++n)
        if (!chunks_[std::size_t(n)].data)
            return {};
    QByteArray profile;
    profile.reserve(qsizetype(bytes_));
    for (int n = 1; n <= count_; ++n)
        profile.append(reinterpret_cast<const char*>(chunks_[std::size_t(n)].data), qsizetype(chunks_[std::size_t(n)].size));
    return profile;
}

void ChooseConversion(j_decompress_ptr cinfo, const ProfileChunks& chunks, const colour::Destination* destination,
    colour::Conversion* conversion)
{
    colour::Layout layout;
    if (cinfo->out_color_space == JCS_CMYK)
        layout = cinfo->saw_Adobe_marker ? colour::Layout::CmykInverted : colour::Layout::Cmyk;
    else if (cinfo->out_color_space == JCS_EXT_BGRA)
        layout = cinfo->jpeg_color_space == JCS_GRAYSCALE ? colour::Layout::GrayInBgra : colour::Layout::Bgra;
    else
        return; // colour spaces shown as grey from their first component stay as they are
    conversion->Choose(chunks.Assemble(), layout, destination);
}

} // namespace platform::jpeg
