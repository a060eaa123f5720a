// The WebP and TIFF adapters against their libraries' own one-call decodes of the same files into
// memory of the same size (the floor), in rounds taking turns: a 12-megapixel lossy and lossless
// WebP whole and at the scale a 1000 x 750 view needs, and 12-megapixel TIFFs in strips, plain
// and LZW, RGB and RGBA.
// Usage: bench_webp_tiff [ROUNDS]

#include "BenchSupport.h"

#include "decoder/Adapter.h"

#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The source pictures all have this size: 12,000,000 pixels, or 48,000,000 bytes at four bytes
// each. The 4:3 shape matters too, because scaled heights are derived as need * 3 / 4; with
// another shape the scaled WebP floor would stretch the picture.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Gentle gradients with a little noise, as a photograph has.
std::vector<unsigned char> PhotoLike(int samples)
{
    // The fixed seed gives the same pixels on every run, so timings of separate runs compare the
    // same work.
    std::mt19937 random(3);
    std::vector<unsigned char> pixels(std::size_t(kWidth) * kHeight * std::size_t(samples));
    std::size_t i = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < samples; ++c) {
                // Each channel's wave runs at its own rate across x, so the channels differ from
                // one another. It stays within 27 to 227.
                const double wave = 127 + 100 * std::sin(x * 0.002 * (c + 1) + y * 0.003);
                // The noise is -4 to 4, so values stay within 23 to 231. The fourth sample is
                // opaque alpha and draws no random number, which gives the RGB and RGBA pictures
                // identical colours.
                pixels[i++] = c == 3 ? 255 : (unsigned char)std::clamp(int(wave) + int(random() % 9) - 4, 0, 255);
            }
    return pixels;
}

// Takes one frame into plain memory with no work of its own, so that the time measured is the
// adapter's.
class Sink : public decoder::Sink {
public:
    unsigned char* Begin(const decoder::Layout& layout) override
    {
        // Rows are packed at four bytes a pixel with no padding, the same amount WebpFloor and
        // TiffFloor allocate for the same size.
        pixels.resize(std::size_t(layout.width) * std::size_t(layout.height) * 4);
        return pixels.data();
    }
    void Rows(int) override {}
    bool Cancelled() override { return false; }
    // Null offers no memory for a further frame; one picture is all a run needs.
    unsigned char* EndFrame(int, bool) override { return nullptr; }
    std::vector<unsigned char> pixels;
};

// Runs one adapter decode and tells whether it succeeded. A need of 0 leaves both needed sizes at
// 0, for the whole picture; 1000 asks for 1000 x 750.
bool Adapter(decoder::Outcome (*decode)(const decoder::Input&, decoder::Sink&), const std::vector<std::uint8_t>& file,
    int need)
{
    decoder::Input input;
    input.data = file.data();
    input.size = file.size();
    input.needWidth = need;
    input.needHeight = need * 3 / 4;
    // 4 GiB, far above the 48 MB of the whole picture, so that the budget does not limit a decode
    // here.
    input.budget = std::uint64_t{1} << 32;
    // A new sink for each call puts the allocation of its pixels inside the measured time, as the
    // floors' own buffers are.
    Sink sink;
    return decode(input, sink).status == decoder::Status::Ok;
}

// The library decodes straight into a buffer made here, scaling as it goes when need is not 0.
bool WebpFloor(const std::vector<std::uint8_t>& file, int need)
{
    WebPDecoderConfig config;
    // This resets the whole structure, so it has to come before any option or output field is set.
    WebPInitDecoderConfig(&config);
    int width = kWidth, height = kHeight;
    if (need) {
        width = need;
        height = need * 3 / 4;
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    config.output.colorspace = MODE_BGRA;
    // The library writes into the vector and does not own it, so there is no output buffer to
    // release afterwards. Stride and size below must describe that vector exactly, as they bound
    // the writing.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = width * 4;
    config.output.u.RGBA.size = pixels.size();
    return WebPDecode(file.data(), file.size(), &config) == VP8_STATUS_OK;
}

std::vector<std::uint8_t> Webp(bool lossless)
{
    const std::vector<unsigned char> rgba = PhotoLike(4);
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), kWidth, kHeight, kWidth * 4, &out)
                                      : WebPEncodeRGBA(rgba.data(), kWidth, kHeight, kWidth * 4, 85, &out);
    // The encoder allocates its output, so it is copied into a vector and then given back with
    // WebPFree. A failed encode returns size 0 and leaves an empty file, which the floor then
    // fails to decode.
    std::vector<std::uint8_t> file(out, out + size);
    WebPFree(out);
    return file;
}

std::vector<std::uint8_t> Tiff(int samples, int compression)
{
    // The process id in the name keeps two runs at the same time from writing over each other's
    // file.
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_webp_tiff_" + std::to_string(::getpid()) + ".tif";
    const std::vector<unsigned char> pixels = PhotoLike(samples);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // 3000 rows make 188 strips, the last with only 8 rows. This and the other tags must be set
    // before the first row is written.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    if (samples == 4) {
        // Photometric RGB accounts for three samples; the fourth has to be declared, here as alpha
        // not multiplied into the colours.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (int y = 0; y < kHeight; ++y)
        TIFFWriteScanline(tif, const_cast<unsigned char*>(&pixels[std::size_t(y) * kWidth * samples]), y, 0);
    // Closing writes out the last strip and the directory, so the file can be read back only after
    // this.
    TIFFClose(tif);
    std::vector<std::uint8_t> file;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            file.insert(file.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return file;
}

// libtiff's own whole-picture read: TIFFReadRGBAImageOriented from a file in memory.
struct Memory {
    // Borrowed: the vector must outlive the TIFF handle that reads through it.
    const std::vector<std::uint8_t>* file;
    toff_t at;
};

bool TiffFloor(const std::vector<std::uint8_t>& file)
{
    Memory memory{&file, 0};
    TIFF* tif = TIFFClientOpen(
        "memory", "r", &memory,
        [](thandle_t h, void* buffer, tmsize_t n) -> tmsize_t {
            auto* m = static_cast<Memory*>(h);
            // Clamping the position to the file's size keeps the subtraction from wrapping. At 90
            // in a 100-byte file, a request for 64 bytes yields 10.
            const tmsize_t left = tmsize_t(m->file->size() - std::min<toff_t>(m->at, m->file->size()));
            n = std::min(n, left);
            std::memcpy(buffer, m->file->data() + m->at, std::size_t(n));
            m->at += toff_t(n);
            return n;
        },
        [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; },
        [](thandle_t h, toff_t offset, int whence) -> toff_t {
            auto* m = static_cast<Memory*>(h);
            m->at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at
                                                                 : m->file->size())
                + offset;
            return m->at;
        },
        [](thandle_t) { return 0; }, [](thandle_t h) -> toff_t { return static_cast<Memory*>(h)->file->size(); },
        [](thandle_t h, void** base, toff_t* size) {
            // Mapping hands libtiff the bytes in place, so it can work without copying them
            // through the read callback. The vector keeps ownership, which is why the unmap
            // callback is empty.
            auto* m = static_cast<Memory*>(h);
            *base = const_cast<std::uint8_t*>(m->file->data());
            *size = m->file->size();
            return 1;
        },
        [](thandle_t, void*, toff_t) {});
    if (!tif)
        return false;
    std::vector<std::uint32_t> raster(std::size_t(kWidth) * kHeight);
    // Top-left puts the top row first in the raster, and the final 1 makes the read stop and fail
    // at the first error.
    const bool ok = TIFFReadRGBAImageOriented(tif, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 1) != 0;
    TIFFClose(tif);
    return ok;
}

// Times both sides once a round, so that drift in the machine's speed falls on both. The ratio is
// between the two medians; above 1 the adapter is slower.
template <class Mine, class Floor>
void Compare(const char* name, int rounds, Mine&& mine, Floor&& floor)
{
    std::vector<double> ours, theirs;
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        // The decode stands before && ok so that it still runs, and is timed, after an earlier
        // failure.
        ours.push_back(bench::Milliseconds([&] { ok = mine() && ok; }));
        theirs.push_back(bench::Milliseconds([&] { ok = floor() && ok; }));
    }
    std::printf("%-36s adapter %8.1f ms   floor %8.1f ms   ratio %.2f%s\n", name, bench::Median(ours),
        bench::Median(theirs), bench::Median(ours) / bench::Median(theirs), ok ? "" : "   (a decode failed)");
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so the medians have at least one
    // time.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    TIFFSetWarningHandler(nullptr);
    std::printf("%d x %d, median of %d rounds; floor: the library's one-call decode\n", kWidth, kHeight, rounds);
    for (const bool lossless : {false, true}) {
        // Encoded once for each kind, outside the timed calls, and shared by both sizes.
        const std::vector<std::uint8_t> file = Webp(lossless);
        const char* kind = lossless ? "WebP lossless" : "WebP lossy";
        for (const int need : {0, 1000}) {
            const std::string name = std::string(kind) + (need ? " for 1000 x 750" : " whole");
            Compare(
                name.c_str(), rounds, [&] { return Adapter(decoder::DecodeWebp, file, need); },
                [&] { return WebpFloor(file, need); });
        }
    }
    for (const int compression : {COMPRESSION_NONE, COMPRESSION_LZW})
        for (const int samples : {3, 4}) {
            const std::vector<std::uint8_t> file = Tiff(samples, compression);
            const std::string name = std::string("TIFF ") + (samples == 3 ? "RGB" : "RGBA") + (compression == COMPRESSION_LZW ? " LZW" : " plain");
            // TIFFs are compared whole only, since TiffFloor has no scaled read.
            Compare(
                name.c_str(), rounds, [&] { return Adapter(decoder::DecodeTiff, file, 0); },
                [&] { return TiffFloor(file); });
        }
    return 0;
}
