/*
 * Tells a file's format by comparing its first bytes with known signatures, falling back on the
 * format its name gives. Starts does the bounded comparison and HasBrand looks through the brands
 * of ISO media files. The order of the tests matters, because some RAW files share their signature
 * with TIFF.
 */
#include "protocol/Sniff.h"

#include <algorithm>
#include <cstring>

namespace protocol {

namespace {

// The length is passed explicitly because several signatures contain NUL bytes, where a C string
// would end.
bool Starts(const unsigned char* data, std::size_t size, const char* magic, std::size_t length, std::size_t at = 0)
{
    return size >= at + length && std::memcmp(data + at, magic, length) == 0;
}

// An ISO base media file's major brand (or a compatible one) among brands.
bool HasBrand(const unsigned char* data, std::size_t size, const char* const* brands, std::size_t count)
{
    if (size < 16 || !Starts(data, size, "ftyp", 4, 4))
        return false;
    // The box size is big-endian: 00 00 00 18 gives 24, so the brands at 8, 16 and 20 are
    // compared. The four bytes at 12 are the minor version, hence the first step of 8.
    std::size_t box = (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) | (std::size_t{data[2]} << 8) | data[3];
    // A size too small or beyond the data is replaced by at most 64 bytes, which keeps the loop
    // inside the buffer.
    box = box < 16 || box > size ? std::min<std::size_t>(size, 64) : box;
    for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4)
        for (std::size_t i = 0; i < count; ++i)
            if (std::memcmp(data + at, brands[i], 4) == 0)
                return true;
    return false;
}

} // namespace

Format Sniff(const unsigned char* data, std::size_t size, protocol::Format named)
{

    static const char* const kHeif[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"};
    static const char* const kCanon[] = {"crx "};
    // Has to come before the TIFF test: "II*" and a NUL means RAW for a file named so, and TIFF
    // for any other.
    if (named == Format::Raw) {
        // Most RAW files are TIFF inside, and a CR3 is an ISO media file.
        if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4) || HasBrand(data, size, kCanon, 1)
            || Starts(data, size, "FUJIFILM", 8) || Starts(data, size, "IIRO", 4) || Starts(data, size, "IIRS", 4)
            || Starts(data, size, "MMOR", 4) || Starts(data, size, "IIU\0", 4))
            return Format::Raw;
    }
    if (Starts(data, size, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (Starts(data, size, "\x89PNG\r\n\x1A\n", 8))
        return Format::Png;
    if (Starts(data, size, "GIF87a", 6) || Starts(data, size, "GIF89a", 6))
        return Format::Gif;
    if (Starts(data, size, "RIFF", 4) && Starts(data, size, "WEBP", 4, 8))
        return Format::Webp;
    if (Starts(data, size, "II*\0", 4) || Starts(data, size, "MM\0*", 4))
        return Format::Tiff;
    if (HasBrand(data, size, kHeif, sizeof kHeif / sizeof *kHeif))
        return Format::Heif;
    if (Starts(data, size, "\xFF\x0A", 2) || Starts(data, size, "\0\0\0\x0CJXL \r\n\x87\n", 12))
        return Format::Jxl;
    if (Starts(data, size, "BM", 2))
        return Format::Bitmap;
    if (HasBrand(data, size, kCanon, 1) || Starts(data, size, "FUJIFILM", 8))
        return Format::Raw;
    return named;
}

} // namespace protocol
