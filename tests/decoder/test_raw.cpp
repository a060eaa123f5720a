// The camera RAW adapter over DNG files written here with libtiff: a raw CFA directory and the
// previews a camera or a converter stores beside it, each JPEG made with libjpeg.

#include "decoder/Adapter.h"
#include "decoder/MemorySink.h"

#include <QTest>

#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using decoder::Status;
using Bytes = std::vector<unsigned char>;

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(decoder::Status)

namespace {

const QString kDamaged = "The RAW file is damaged or of an unknown camera";
const QString kTruncated = "The RAW file is truncated";
const QString kNoPreview = "The RAW file holds no preview that can be shown";

Bytes MakeJpeg(int width, int height)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &out, &length);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 3] = static_cast<unsigned char>(x * 255 / width);
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(cinfo.next_scanline * 255 / cinfo.image_height);
            row[std::size_t(x) * 3 + 2] = 0x80;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(out, out + length);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return jpeg;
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
        f->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : f->bytes.size() + offset;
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

enum class Kind { Jpeg, Bitmap, NotJpeg };

struct Picture {
    Kind kind = Kind::Jpeg;
    int width = 0;
    int height = 0;
};

struct Dng {
    Bytes bytes;
    std::vector<Bytes> previews; // the strip of each picture after the raw one, in order
};

constexpr int kRawWidth = 256;
constexpr int kRawHeight = 192;

void WriteRaw(TIFF* tiff)
{
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kRawWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRawHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRawHeight);
    const std::uint16_t repeat[2] = {2, 2};
    const std::uint8_t pattern[4] = {0, 1, 1, 2}; // RGGB
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
    std::vector<std::uint16_t> pixels(std::size_t(kRawWidth) * kRawHeight, 0x0400);
    TIFFWriteRawStrip(tiff, 0, pixels.data(), tmsize_t(pixels.size() * 2));
}

Bytes WritePicture(TIFF* tiff, const Picture& picture)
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

// IFD0 holds the raw data and the Orientation tag, its SubIFDs the previews; with rawFirst
// false, IFD0 holds the first preview and the raw data comes in a SubIFD before the others,
// the layout of Adobe's converter.
Dng MakeDng(const std::vector<Picture>& pictures, int orientation = 1, bool rawFirst = true)
{
    MemoryFile file;
    TIFF* tiff = file.Open("w");
    Dng dng;
    const auto describe = [&] {
        const std::uint8_t version[4] = {1, 4, 0, 0};
        TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tiff, TIFFTAG_MAKE, "Glimora");
        TIFFSetField(tiff, TIFFTAG_MODEL, "Test Camera");
        TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Glimora Test Camera");
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    };
    std::vector<toff_t> subIfds(pictures.size(), 0);
    if (rawFirst) {
        describe();
        if (!pictures.empty())
            TIFFSetField(tiff, TIFFTAG_SUBIFD, std::uint16_t(pictures.size()), subIfds.data());
        WriteRaw(tiff);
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
        WriteRaw(tiff);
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

// The file with the StripByteCounts of its first SubIFD made huge, the strip left as it is.
Bytes WithHugePreviewLength(Bytes bytes)
{
    MemoryFile file {bytes};
    TIFF* tiff = file.Open("r");
    std::uint16_t count = 0;
    toff_t* offsets = nullptr;
    toff_t ifd = 0;
    if (tiff && TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets) && count > 0)
        ifd = offsets[0];
    if (tiff)
        TIFFClose(tiff);
    const auto u16 = [&](std::size_t at) { return std::uint16_t(bytes.at(at) | bytes.at(at + 1) << 8); };
    if (ifd == 0 || bytes.at(0) != 'I')
        return {};
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t entry = ifd + 2 + i * 12;
        if (u16(entry) == TIFFTAG_STRIPBYTECOUNTS) {
            const unsigned char huge[] = {4, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F};
            std::copy(std::begin(huge), std::end(huge), bytes.begin() + std::ptrdiff_t(entry + 2));
            return bytes;
        }
    }
    return {};
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The file cut halfway through the given preview.
Bytes CutInside(const Bytes& bytes, const Bytes& preview)
{
    const auto at = std::search(bytes.begin(), bytes.end(), preview.begin(), preview.end());
    return Cut(bytes, std::size_t(at - bytes.begin()) + preview.size() / 2);
}

} // namespace

class TestRaw : public QObject {
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<Bytes>("file");
        QTest::addColumn<quint64>("budget");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("message"); // what it starts with
        QTest::addColumn<Bytes>("jpeg");
        QTest::addColumn<int>("orientation");

        const quint64 budget = 64 << 20;
        const Picture small {Kind::Jpeg, 64, 48};
        const Picture large {Kind::Jpeg, 160, 120};
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const Dng dng = MakeDng({small}, orientation);
            QTest::addRow("preview, orientation %d", orientation)
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[0] << orientation;
        }
        {
            const Dng dng = MakeDng({small, large});
            QTest::newRow("the larger of two previews, after the smaller")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[1] << 1;
        }
        {
            const Dng dng = MakeDng({large, small}, 6);
            QTest::newRow("the larger of two previews, before the smaller")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[0] << 6;
        }
        {
            const Dng dng = MakeDng({{Kind::Bitmap, 32, 24}, large}, 8, false);
            QTest::newRow("converter's layout: bitmap thumbnail in IFD0, preview beside the raw")
                << dng.bytes << budget << Status::Ok << QString() << dng.previews[1] << 8;
        }
        QTest::newRow("no preview") << MakeDng({}).bytes << budget << Status::Failed << kNoPreview << Bytes() << 0;
        QTest::newRow("bitmap thumbnail only")
            << MakeDng({{Kind::Bitmap, 64, 48}}).bytes << budget << Status::Failed << kNoPreview << Bytes() << 0;
        QTest::newRow("preview without a JPEG start")
            << MakeDng({{Kind::NotJpeg, 64, 48}}).bytes << budget << Status::Failed << kNoPreview << Bytes() << 0;

        const Dng dng = MakeDng({large});
        QTest::newRow("preview over the budget")
            << dng.bytes << quint64(dng.previews[0].size() - 1) << Status::OutOfMemory << QString() << Bytes() << 0;
        QTest::newRow("preview length far beyond the file")
            << WithHugePreviewLength(dng.bytes) << budget << Status::Failed << kTruncated << Bytes() << 0;
        // libtiff writes a directory after its strips: the cut takes the preview's away.
        QTest::newRow("cut inside the preview")
            << CutInside(dng.bytes, dng.previews[0]) << budget << Status::Failed << kNoPreview << Bytes() << 0;
        QTest::newRow("cut inside the header") << Cut(dng.bytes, 6) << budget << Status::Failed << kDamaged << Bytes() << 0;
        Bytes garbage(4096);
        for (std::size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<unsigned char>(i * 7919 >> 3);
        QTest::newRow("garbage") << garbage << budget << Status::Failed << kDamaged << Bytes() << 0;
        QTest::newRow("empty") << Bytes() << budget << Status::Failed << kDamaged << Bytes() << 0;
    }
    void decode()
    {
        QFETCH(Bytes, file);
        QFETCH(quint64, budget);
        QFETCH(Status, status);
        QFETCH(QString, message);
        QFETCH(Bytes, jpeg);
        QFETCH(int, orientation);

        testing::MemorySink sink;
        decoder::Input input;
        input.data = file.data();
        input.size = file.size();
        input.budget = budget;
        const decoder::Outcome outcome = decoder::DecodeRaw(input, sink);
        QCOMPARE(outcome.status, status);
        QVERIFY2(QString::fromStdString(outcome.message).startsWith(message), outcome.message.c_str());
        if (status == Status::Failed)
            QVERIFY(!message.isEmpty());
        QVERIFY(outcome.jpeg == jpeg);
        QCOMPARE(outcome.jpegOrientation, orientation);
        QVERIFY(!sink.began); // the decoder decodes the preview through its JPEG path
    }

    void cancelled()
    {
        const Dng dng = MakeDng({{Kind::Jpeg, 64, 48}});
        testing::MemorySink sink;
        sink.cancelAfterRows = 0;
        const decoder::Outcome outcome = decoder::DecodeRaw({dng.bytes.data(), dng.bytes.size(), 0, 0, 64 << 20}, sink);
        QCOMPARE(outcome.status, Status::Cancelled);
        QVERIFY(outcome.jpeg.empty());
    }
};

QTEST_GUILESS_MAIN(TestRaw)
#include "test_raw.moc"
