/*
 * Typed helpers turn text, shorts and rationals into raw bytes and hand them to Put(), which adds
 * them as one entry to a directory of the block. CameraExif() fills a block this way and
 * serialises it to a byte array. The helpers encode numbers as little-endian, so the block has to
 * use that order too.
 */
#pragma once

// EXIF blocks written by libexif's writer, as a camera writes them.

#include <QByteArray>

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace glimora_test {

// One entry of an EXIF block being written.
inline void Put(ExifData* exif, ExifIfd ifd, int tag, ExifFormat format, unsigned components, const void* bytes)
{
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    // Three rationals of 8 bytes give 24; bytes must hold at least this many.
    const unsigned size = exif_format_get_size(format) * components;
    entry->tag = ExifTag(tag);
    entry->format = format;
    entry->components = components;
    entry->size = size;
    // Taken from the entry's own allocator, since the entry releases its data through it.
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
    std::memcpy(entry->data, bytes, size);
    exif_content_add_entry(exif->ifd[ifd], entry);
    // The directory holds its own reference, so the entry outlives this one.
    exif_entry_unref(entry);
    exif_mem_unref(mem);
}

inline void PutText(ExifData* exif, ExifIfd ifd, int tag, const char* text)
{
    // The count includes the terminating NUL: "N" has 2 components.
    Put(exif, ifd, tag, EXIF_FORMAT_ASCII, unsigned(std::strlen(text) + 1), text);
}

inline void PutRationals(ExifData* exif, ExifIfd ifd, int tag, std::initializer_list<ExifRational> values)
{
    // Room for three rationals, 4 bytes of numerator and 4 of denominator each; values must not
    // hold more.
    unsigned char bytes[24];
    unsigned i = 0;
    for (const ExifRational& value : values)
        exif_set_rational(bytes + 8 * i++, EXIF_BYTE_ORDER_INTEL, value);
    Put(exif, ifd, tag, EXIF_FORMAT_RATIONAL, i, bytes);
}

inline void PutShort(ExifData* exif, ExifIfd ifd, int tag, ExifShort value)
{
    unsigned char bytes[2];
    exif_set_short(bytes, EXIF_BYTE_ORDER_INTEL, value);
    Put(exif, ifd, tag, EXIF_FORMAT_SHORT, 1, bytes);
}

// A camera's EXIF block (read back in the tests as kCameraFields shows it), "Exif\0\0" first, turned a quarter clockwise (orientation 6).
inline QByteArray CameraExif()
{
    ExifData* exif = exif_data_new();
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Set before any entry is added, because a later change of order would convert the bytes
    // already stored.
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    PutText(exif, EXIF_IFD_0, EXIF_TAG_MAKE, "Glimora Optics");
    PutText(exif, EXIF_IFD_0, EXIF_TAG_MODEL, "GX-1 Mark II");
    PutShort(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 6);
    PutText(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:05:17 14:03:22");
    PutText(exif, EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL, "50mm F1.8");
    PutRationals(exif, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, {{1, 250}});
    PutRationals(exif, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, {{28, 10}});
    PutShort(exif, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, 400);
    PutRationals(exif, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, {{50, 1}});
    PutText(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, "N");
    // Degrees, minutes and seconds: 48, 51 and 3012/100 = 30.12, about 48.85837 north.
    PutRationals(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, {{48, 1}, {51, 1}, {3012, 100}});
    PutText(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, "W");
    PutRationals(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, {{2, 1}, {17, 1}, {402, 10}});
    unsigned char* data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &data, &size);
    // A deep copy, so the buffer libexif allocated can be freed next.
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    std::free(data);
    exif_data_unref(exif);
    return block;
}

} // namespace glimora_test
