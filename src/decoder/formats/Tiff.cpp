#include "decoder/Adapter.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace decoder {

namespace {

constexpr char kDamaged[] = "The TIFF file is damaged";
constexpr char kTruncated[] = "The TIFF file is truncated";
constexpr char kCompression[] = "The TIFF file uses a compression that cannot be read";
constexpr char kUnsupported[] = "The TIFF file uses a kind of picture that cannot be shown";

Outcome Plain(Status status) { return {status, {}, {}, 0}; }

// Strips of 16-bit samples take up to twice the pixels handed on; small pictures' strips may
// still be a little larger than their pixels.
std::uint64_t SamplesLimit(std::uint64_t budget)
{
    const std::uint64_t most = std::max<std::uint64_t>(budget, std::uint64_t{8} << 20);
    return std::min<std::uint64_t>(most * 2, std::uint64_t(std::numeric_limits<tmsize_t>::max()));
}

// The file's bytes, read by libtiff through the client procedures below.
struct Memory {
    const unsigned char* data;
    std::uint64_t size;
    std::uint64_t at;
    std::string error; // libtiff's first error, for the message's tail
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<Memory*>(handle);
    if (count <= 0 || m->at >= m->size)
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), m->size - m->at);
    std::memcpy(buffer, m->data + m->at, std::size_t(n));
    m->at += n;
    return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<Memory*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = m->at;
    else if (whence == SEEK_END)
        base = m->size;
    if (offset > std::numeric_limits<std::uint64_t>::max() - base)
        return toff_t(-1);
    m->at = base + offset;
    return m->at;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<Memory*>(handle)->size; }

// The bytes are in memory already: libtiff reads uncompressed strips from them in place.
int MapProc(thandle_t handle, void** base, toff_t* size)
{
    auto* m = static_cast<Memory*>(handle);
    *base = const_cast<unsigned char*>(m->data);
    *size = m->size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* m = static_cast<Memory*>(user);
    if (m->error.empty()) {
        char text[200];
        std::vsnprintf(text, sizeof text, format, args);
        m->error = text;
    }
    return 1; // handled: nothing reaches libtiff's default handler and stderr
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct RgbaEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

Outcome Damaged(const Memory& memory)
{
    return Failed(memory.error.empty() ? std::string(kDamaged) : kDamaged + (": " + memory.error));
}

// A file whose first directory or strips lie past its end was cut short; any other failure is
// damage.
bool Truncated(TIFF* tif, const Memory& memory)
{
    if (!tif) {
        if (memory.size < 8)
            return true;
        const bool little = memory.data[0] == 'I';
        // An unsigned number of bytes bytes at offset, in the file's byte order.
        auto number = [&](std::uint64_t at, int bytes) {
            std::uint64_t value = 0;
            for (int i = 0; i < bytes; ++i)
                value |= std::uint64_t(memory.data[at + std::uint64_t(i)]) << (little ? 8 * i : 8 * (bytes - 1 - i));
            return value;
        };
        const std::uint64_t version = number(2, 2);
        const bool big = version == 43;
        if (version != 42 && !big)
            return false;
        if (big && memory.size < 16)
            return true;
        // The first directory: its count of entries, the entries and the next one's offset.
        const std::uint64_t first = big ? number(8, 8) : number(4, 4);
        const std::uint64_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
        if (first > memory.size || countBytes > memory.size - first)
            return true;
        const std::uint64_t entries = number(first, int(countBytes));
        // libtiff takes a count past this for an offset that points at no directory.
        if (entries > 4096)
            return false;
        return entries * entryBytes + countBytes + countBytes * 2 > memory.size - first;
    }
    const std::uint32_t striles = TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < striles; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
        if (offset > memory.size || count > memory.size - offset)
            return true;
    }
    return false;
}

Outcome ReadFailure(TIFF* tif, const Memory& memory)
{
    return Truncated(tif, memory) ? Failed(kTruncated) : Damaged(memory);
}

// What the adapter needs of the first directory.
struct Shape {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    std::uint32_t bandRows = 0; // rows of one strip or one row of tiles
    std::uint32_t tileWidth = 0;
    bool associated = false; // the first extra sample is alpha multiplied into the colours
    bool unassociated = false;
    std::uint64_t most = 0; // the largest buffer of samples the adapter allocates
};

// A 16-bit sample to 8 bits, rounded as libtiff's own reduction rounds.
inline std::uint8_t Narrow(std::uint16_t v) { return std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535); }

// Decodes rows [y, y + rows) of one plane's samples into out, rows tight; rows is the band's
// height (a strip, a row of tiles) or what is left of the picture.
bool ReadBand(TIFF* tif, const Shape& s, std::uint32_t y, std::uint32_t rows, std::uint16_t plane,
    std::vector<unsigned char>& tile, unsigned char* out)
{
    const std::size_t pixelBytes = std::size_t(s.bits / 8) * (s.planar == PLANARCONFIG_CONTIG ? std::size_t(s.samples) : std::size_t(1));
    const std::size_t rowBytes = pixelBytes * s.width;
    if (!s.tiled) {
        const tmsize_t want = tmsize_t(rowBytes * rows);
        return TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), out, want) == want;
    }
    if (tile.empty()) {
        const std::uint64_t bytes = std::uint64_t(std::max<tmsize_t>(TIFFTileSize(tif), 0));
        if (bytes == 0 || bytes > s.most)
            return false;
        tile.resize(std::size_t(bytes));
    }
    const std::size_t tileRowBytes = pixelBytes * s.tileWidth;
    if (tile.size() < tileRowBytes * std::min(rows, s.bandRows))
        return false;
    for (std::uint32_t x = 0; x < s.width; x += s.tileWidth) {
        if (TIFFReadTile(tif, tile.data(), x, y, 0, plane) < 0)
            return false;
        const std::size_t columns = pixelBytes * std::min(s.tileWidth, s.width - x);
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(out + r * rowBytes + x * pixelBytes, tile.data() + r * tileRowBytes, columns);
    }
    return true;
}

// Band after band through ReadBand: fill(y, rows, planes) writes the rows into the sink from the
// planes' samples.
template <class Fill>
Outcome ReadBands(TIFF* tif, const Shape& s, const Memory& memory, Sink& sink, bool direct, unsigned char* pixels,
    Fill&& fill)
{
    const int planes = s.planar == PLANARCONFIG_CONTIG ? 1 : s.samples;
    const std::size_t planeRow = std::size_t(s.bits / 8) * (planes == 1 ? std::size_t(s.samples) : std::size_t(1)) * s.width;
    std::vector<std::vector<unsigned char>> bands(direct ? 0 : std::size_t(std::min<int>(planes, 4)));
    if (std::uint64_t(planeRow) * s.bandRows * bands.size() > s.most)
        return Plain(Status::OutOfMemory);
    std::vector<unsigned char> tile;
    for (auto& band : bands)
        band.resize(planeRow * s.bandRows);
    for (std::uint32_t y = 0; y < s.height; y += s.bandRows) {
        const std::uint32_t rows = std::min(s.bandRows, s.height - y);
        for (std::size_t p = 0; p < bands.size() || (direct && p == 0); ++p) {
            unsigned char* out = direct ? pixels + std::size_t(y) * s.width * 4 : bands[p].data();
            if (!ReadBand(tif, s, y, rows, std::uint16_t(p), tile, out))
                return ReadFailure(tif, memory);
        }
        fill(y, rows, bands);
        sink.Rows(int(y + rows));
        if (sink.Cancelled())
            return Plain(Status::Cancelled);
    }
    return Plain(Status::Ok);
}

// Separated CMYK: the inks as stored for a CMYK profile, or with none the plain inversion
// R = (1 - C)(1 - K) and so on that libtiff's own RGBA reading makes.
Outcome ReadCmyk(TIFF* tif, const Shape& s, const Memory& memory, Sink& sink, const Layout& layout)
{
    const bool inks = layout.pixels == PixelLayout::Cmyk;
    unsigned char* pixels = sink.Begin(layout);
    if (!pixels)
        return Plain(Status::OutOfMemory);
    const bool contig = s.planar == PLANARCONFIG_CONTIG;
    const bool direct = contig && s.bits == 8 && s.samples == 4;
    return ReadBands(tif, s, memory, sink, direct, pixels,
        [&](std::uint32_t y, std::uint32_t rows, const std::vector<std::vector<unsigned char>>& bands) {
            const std::size_t count = std::size_t(rows) * s.width;
            unsigned char* out = pixels + std::size_t(y) * s.width * 4;
            if (!direct) {
                const std::size_t step = contig ? s.samples : 1;
                for (int c = 0; c < 4; ++c) {
                    const unsigned char* in = bands[contig ? 0 : std::size_t(c)].data();
                    const std::size_t first = contig ? std::size_t(c) : 0;
                    if (s.bits == 8) {
                        for (std::size_t i = 0; i < count; ++i)
                            out[i * 4 + std::size_t(c)] = in[i * step + first];
                    } else {
                        const auto* in16 = reinterpret_cast<const std::uint16_t*>(in);
                        for (std::size_t i = 0; i < count; ++i)
                            out[i * 4 + std::size_t(c)] = Narrow(in16[i * step + first]);
                    }
                }
            }
            if (inks)
                return;
            for (std::size_t i = 0; i < count; ++i) {
                unsigned char* p = out + i * 4;
                const unsigned k = 255u - p[3];
                const unsigned r = k * (255u - p[0]) / 255, g = k * (255u - p[1]) / 255, b = k * (255u - p[2]) / 255;
                p[0] = std::uint8_t(b);
                p[1] = std::uint8_t(g);
                p[2] = std::uint8_t(r);
                p[3] = 0xFF;
            }
        });
}

void Unpremultiply(unsigned char* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            p[c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
}

// Plain 8-bit RGB or RGBA in strips, samples side by side: the strips' own bytes reordered.
Outcome ReadRgb8(TIFF* tif, const Shape& s, const Memory& memory, Sink& sink, const Layout& layout)
{
    unsigned char* pixels = sink.Begin(layout);
    if (!pixels)
        return Plain(Status::OutOfMemory);
    const bool direct = s.samples == 4;
    return ReadBands(tif, s, memory, sink, direct, pixels,
        [&](std::uint32_t y, std::uint32_t rows, const std::vector<std::vector<unsigned char>>& bands) {
            const std::size_t count = std::size_t(rows) * s.width;
            unsigned char* out = pixels + std::size_t(y) * s.width * 4;
            if (direct) {
                for (std::size_t i = 0; i < count; ++i)
                    std::swap(out[i * 4], out[i * 4 + 2]);
                if (s.associated)
                    Unpremultiply(out, count);
                return;
            }
            const unsigned char* in = bands[0].data();
            const std::size_t step = s.samples;
            for (std::size_t i = 0; i < count; ++i, in += step, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 0xFF;
            }
        });
}

// Everything else libtiff's RGBA reading knows: grey, palette, YCbCr, Lab, 1 to 16 bits, planes,
// tiles. It gives the rows as stored when it is told they are already upright.
Outcome ReadRgba(TIFF* tif, const Shape& s, Memory& memory, Sink& sink, Layout layout)
{
    // Unassociated alpha would come out multiplied into the colours; told that it is associated,
    // libtiff passes the samples as they are.
    std::uint16_t extraCount = 0;
    const std::uint16_t* extra = nullptr;
    if (s.unassociated && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) {
        std::vector<std::uint16_t> changed(extra, extra + extraCount);
        changed[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extraCount, changed.data());
    }
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why))
        return Failed(why[0] ? kUnsupported + (": " + std::string(why)) : std::string(kUnsupported));
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 1, why))
        return why[0] ? Failed(kUnsupported + (": " + std::string(why))) : Damaged(memory);
    const std::unique_ptr<TIFFRGBAImage, RgbaEnd> end(&image);
    image.orientation = ORIENTATION_TOPLEFT;
    image.req_orientation = ORIENTATION_TOPLEFT;
    layout.alpha = image.alpha != 0;
    unsigned char* pixels = sink.Begin(layout);
    if (!pixels)
        return Plain(Status::OutOfMemory);
    // Strips of a row or two each are read a few at a time: each call sets up its own buffers.
    const std::uint32_t step = s.bandRows * std::max<std::uint32_t>(1, 32 / s.bandRows);
    for (std::uint32_t y = 0; y < s.height; y += step) {
        const std::uint32_t rows = std::min(step, s.height - y);
        unsigned char* out = pixels + std::size_t(y) * s.width * 4;
        image.row_offset = int(y);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(out), s.width, rows))
            return ReadFailure(tif, memory);
        const std::size_t count = std::size_t(rows) * s.width;
        for (std::size_t i = 0; i < count; ++i)
            std::swap(out[i * 4], out[i * 4 + 2]);
        if (s.associated)
            Unpremultiply(out, count);
        sink.Rows(int(y + rows));
        if (sink.Cancelled())
            return Plain(Status::Cancelled);
    }
    return Plain(Status::Ok);
}

// The profile's colour space, from its header.
bool ProfileOf(const std::vector<unsigned char>& icc, const char (&space)[5])
{
    return icc.size() >= 128 && std::memcmp(icc.data() + 16, space, 4) == 0;
}

Outcome Decode(TIFF* tif, Memory& memory, const Input& input, Sink& sink)
{
    Shape s;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height) || s.width == 0 || s.height == 0)
        return Damaged(memory);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &s.compression);
    if (!TIFFIsCODECConfigured(s.compression))
        return Failed(kCompression);
    if (std::uint64_t(s.width) * s.height * 4 > input.budget)
        return Plain(Status::OutOfMemory);
    s.most = SamplesLimit(input.budget);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &s.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &s.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &s.format);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &s.photometric))
        s.photometric = s.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (s.format != SAMPLEFORMAT_UINT && s.format != SAMPLEFORMAT_VOID)
        return Failed(kUnsupported);
    s.tiled = TIFFIsTiled(tif) != 0;
    if (s.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &s.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &s.bandRows);
        if (s.tileWidth == 0 || s.bandRows == 0)
            return Damaged(memory);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &s.bandRows);
        s.bandRows = std::clamp<std::uint32_t>(s.bandRows, 1, s.height);
    }
    std::uint16_t extraCount = 0;
    const std::uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) {
        s.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
        s.unassociated = extra[0] == EXTRASAMPLE_UNASSALPHA;
    }

    Layout layout;
    layout.width = layout.naturalWidth = int(s.width);
    layout.height = layout.naturalHeight = int(s.height);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    layout.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
        layout.icc.assign(static_cast<const unsigned char*>(icc), static_cast<const unsigned char*>(icc) + iccSize);

    std::uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    if (s.photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && s.samples >= 4 && (s.bits == 8 || s.bits == 16)) {
        if (ProfileOf(layout.icc, "CMYK"))
            layout.pixels = PixelLayout::Cmyk;
        else
            layout.icc.clear();
        return ReadCmyk(tif, s, memory, sink, layout);
    }
    // A grey profile does not describe the BGRA rows handed on.
    if (!ProfileOf(layout.icc, "RGB "))
        layout.icc.clear();
    if (s.photometric == PHOTOMETRIC_RGB && s.bits == 8 && s.planar == PLANARCONFIG_CONTIG && !s.tiled && (s.samples == 3 || (s.samples == 4 && extraCount == 1))) {
        layout.alpha = s.samples == 4;
        return ReadRgb8(tif, s, memory, sink, layout);
    }
    return ReadRgba(tif, s, memory, sink, std::move(layout));
}

} // namespace

Outcome DecodeTiff(const Input& input, Sink& sink)
{
    Memory memory{input.data, input.data ? input.size : 0, 0, {}};
    if (memory.size < 8)
        return Failed(kTruncated);
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return Plain(Status::OutOfMemory);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(SamplesLimit(input.budget)));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &memory);
    const std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("memory", "r", &memory, ReadProc, WriteProc,
        SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tif)
        return ReadFailure(nullptr, memory);
    try {
        return Decode(tif.get(), memory, input, sink);
    } catch (const std::bad_alloc&) {
        return Plain(Status::OutOfMemory);
    }
}

} // namespace decoder
