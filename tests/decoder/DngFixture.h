#pragma once

// DNG files written with libtiff: a raw CFA directory and the previews a camera or a converter
// stores beside it, each JPEG made with libjpeg. For the RAW adapter's tests and fuzz seeds.

#include "support/IccFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace testing {

using Bytes = std::vector<unsigned char>;

// A JPEG of a gradient, width x height.
inline Bytes MakeJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 0x80));
    const QByteArray jpeg = glimora_test::EncodeJpegWithProfile(image, {}, 90);
    return Bytes(jpeg.begin(), jpeg.end());
}

// libtiff over a growing buffer.
struct MemoryFile {
    Bytes bytes;
    toff_t at = 0;

    static tsize_t Read(thandle_t h, tdata_t data, tsize_t size)
    {
        auto* f = static_cast<MemoryFile*>(h);
        const toff_t n = std::min<toff_t>(toff_t(size), f->at < f->bytes.size() ? f->bytes.size() - f->at : 0);
        std::memcpy(data, f->bytes.data() + f->at, n);
        f->at += n;
        return tsize_t(n);
    }
    static tsize_t Write(thandle_t h, tdata_t data, tsize_t size)
    {
        auto* f = static_cast<MemoryFile*>(h);
        if (f->at + toff_t(size) > f->bytes.size())
            f->bytes.resize(f->at + toff_t(size));
        std::memcpy(f->bytes.data() + f->at, data, std::size_t(size));
        f->at += toff_t(size);
        return size;
    }
    static toff_t Seek(thandle_t h, toff_t offset, int whence)
    {
        auto* f = static_cast<MemoryFile*>(h);
        f->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset
                                                                 : f->bytes.size() + offset;
        return f->at;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
    static int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void Unmap(thandle_t, tdata_t, toff_t) {}

    TIFF* Open(const char* mode)
    {
        return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
    }
};

enum class Kind { Jpeg,
    Bitmap,
    NotJpeg };

struct Picture {
    Kind kind = Kind::Jpeg;
    int width = 0;
    int height = 0;
};

struct Dng {
    Bytes bytes;
    std::vector<Bytes> previews; // the strip of each picture after the raw one, in order
};

// The colour filter array of the raw picture: Bayer's 2 x 2, Fujifilm's 6 x 6 X-Trans, or 36
// pattern values under a 2 x 2 size, as no camera writes them.
enum class Pattern { Bayer,
    XTrans,
    XTransUnderBayerSize };

inline void WriteRaw(TIFF* tiff, int width, int height, Pattern pattern)
{
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    const std::uint16_t bayerSize[2] = {2, 2};
    const std::uint16_t xtransSize[2] = {6, 6};
    const std::uint8_t bayer[4] = {0, 1, 1, 2}; // RGGB
    const std::uint8_t xtrans[36] = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0,
        1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, pattern == Pattern::XTrans ? xtransSize : bayerSize);
    if (pattern == Pattern::Bayer)
        TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, bayer);
    else
        TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 36, xtrans);
    std::vector<std::uint16_t> pixels(std::size_t(width) * height, 0x0400);
    TIFFWriteRawStrip(tiff, 0, pixels.data(), tmsize_t(pixels.size() * 2));
}

inline Bytes WritePicture(TIFF* tiff, const Picture& picture)
{
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, picture.height);
    Bytes strip;
    if (picture.kind == Kind::Bitmap) {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        strip.assign(std::size_t(picture.width) * picture.height * 3, 0x60);
        // Pixels that happen to read as a JPEG's first marker: only the directory tells.
        std::copy_n("\xFF\xD8\xFF\xE0", 4, strip.begin());
    } else {
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_JPEGTABLESMODE, 0);
        strip = MakeJpeg(picture.width, picture.height);
        if (picture.kind == Kind::NotJpeg)
            std::fill(strip.begin(), strip.begin() + 16, 0x20);
    }
    TIFFWriteRawStrip(tiff, 0, strip.data(), tmsize_t(strip.size()));
    return strip;
}

struct DngLayout {
    std::vector<Picture> pictures;
    int orientation = 1; // the Orientation tag of IFD0
    // IFD0 holds the raw data, its SubIFDs the pictures; with rawFirst false, IFD0 holds the
    // first picture and the raw data comes in a SubIFD before the others, the layout of Adobe's
    // converter.
    bool rawFirst = true;
    int rawWidth = 256;
    int rawHeight = 192;
    Pattern pattern = Pattern::Bayer;
};

// A DNG of a 16-bit raw picture and the given pictures.
inline Dng MakeDng(const DngLayout& layout)
{
    const std::vector<Picture>& pictures = layout.pictures;
    MemoryFile file;
    TIFF* tiff = file.Open("w");
    Dng dng;
    const auto describe = [&] {
        const std::uint8_t version[4] = {1, 4, 0, 0};
        TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tiff, TIFFTAG_MAKE, "Glimora");
        TIFFSetField(tiff, TIFFTAG_MODEL, "Test Camera");
        TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Glimora Test Camera");
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    };
    std::vector<toff_t> subIfds(pictures.size(), 0);
    if (layout.rawFirst) {
        describe();
        if (!pictures.empty())
            TIFFSetField(tiff, TIFFTAG_SUBIFD, std::uint16_t(pictures.size()), subIfds.data());
        WriteRaw(tiff, layout.rawWidth, layout.rawHeight, layout.pattern);
        TIFFWriteDirectory(tiff);
        for (const Picture& picture : pictures) {
            dng.previews.push_back(WritePicture(tiff, picture));
            TIFFWriteDirectory(tiff);
        }
    } else {
        describe();
        TIFFSetField(tiff, TIFFTAG_SUBIFD, std::uint16_t(pictures.size()), subIfds.data());
        dng.previews.push_back(WritePicture(tiff, pictures.front()));
        TIFFWriteDirectory(tiff);
        WriteRaw(tiff, layout.rawWidth, layout.rawHeight, layout.pattern);
        TIFFWriteDirectory(tiff);
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            dng.previews.push_back(WritePicture(tiff, pictures[i]));
            TIFFWriteDirectory(tiff);
        }
    }
    TIFFClose(tiff);
    dng.bytes = std::move(file.bytes);
    return dng;
}

} // namespace testing
