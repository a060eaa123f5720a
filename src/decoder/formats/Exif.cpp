#include "decoder/Adapter.h"

#include <libexif/exif-data.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace decoder {

namespace {

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

constexpr unsigned char kSignature[] = {'E', 'x', 'i', 'f', 0, 0};

} // namespace

int ExifOrientation(const unsigned char* data, std::size_t size)
{
    if (!data || size < 8 || size > (std::size_t{64} << 20))
        return 1;
    // libexif reads a block only after the signature.
    std::vector<unsigned char> signed_;
    if (std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        signed_.assign(kSignature, kSignature + sizeof kSignature);
        signed_.insert(signed_.end(), data, data + size);
        data = signed_.data();
        size = signed_.size();
    }
    std::unique_ptr<ExifData, ExifDataUnref> exif(exif_data_new());
    if (!exif)
        return 1;
    // As stored: libexif would otherwise "fix" entries, turning a LONG orientation into a SHORT.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->components != 1 || !entry->data)
        return 1;
    // Some cameras store the tag as a LONG or SLONG; the value means the same.
    const ExifByteOrder order = exif_data_get_byte_order(exif.get());
    std::int64_t value = 0;
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        value = exif_get_short(entry->data, order);
    else if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4)
        value = exif_get_long(entry->data, order);
    else if (entry->format == EXIF_FORMAT_SLONG && entry->size >= 4)
        value = exif_get_slong(entry->data, order);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

} // namespace decoder
