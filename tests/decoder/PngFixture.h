/*
 * Encodes synthetic PNG files and computes, on its own, the picture each should decode to. Sample
 * is the shared source of pixel values: Encode packs its results into raw rows for libspng, and
 * Expected converts the same results to 8-bit colour through To8 or the palette functions. A
 * change to Sample, PaletteColour or PaletteAlpha therefore moves the file and the expectation
 * together. The options in Png have to fit one another, for instance an indexed picture needs
 * entries above zero.
 */
#pragma once

// PNG files made with libspng's own encoder, of every depth and colour type, and the pixels
// they hold as an adapter should hand them on: for the adapter's tests and its fuzzer's seeds.

#include <QByteArray>
#include <QImage>

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace glimora_test {

struct Png {
    int width = 0;
    int height = 0;
    int depth = 8;
    int colour = SPNG_COLOR_TYPE_TRUECOLOR;
    bool interlace = false;
    int entries = 0; // palette entries
    int transparent = 0; // palette entries with an alpha of their own (tRNS)
    bool trns = false; // grey or RGB: the first pixel's value is transparent
    // Called after header, palette and transparency are set and before the pixels are encoded, so
    // a test can add further chunks.
    std::function<void(spng_ctx*)> chunks;
};

// Samples stored for each pixel. Grey and indexed pictures take the default, one.
inline int Channels(int colour)
{
    switch (colour) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;
    }
}

// The stored sample of channel c at (x, y): every value of the depth turns up.
inline int Sample(const Png& png, int x, int y, int c)
{
    // The remainder keeps each index inside the palette; with no entries this would divide by
    // zero.
    if (png.colour == SPNG_COLOR_TYPE_INDEXED)
        return (x + 3 * y) % png.entries;
    if (png.depth == 16)
        return (x * 4099 + y * 9001 + c * 13007 + 7) & 0xFFFF;
    // The mask keeps the low bits that fit the depth: at depth 2, x = 1, y = 0, c = 0 gives 38 & 3
    // = 2.
    return (x * 37 + y * 91 + c * 53 + 1) & ((1 << png.depth) - 1);
}

inline int To8(const Png& png, int value)
{
    if (png.depth == 16)
        return value >> 8; // libspng's reduction keeps the high byte
    // Stretches the depth's range to 0..255: at depth 2 the values 0, 1, 2, 3 become 0, 85, 170,
    // 255, and at depth 8 nothing changes.
    return value * 255 / ((1 << png.depth) - 1);
}

// The factors are odd, so the 256 possible indices get distinct values in each channel even after
// wrapping.
inline QRgb PaletteColour(int i) { return qRgb(i * 29 & 0xFF, i * 71 & 0xFF, i * 113 & 0xFF); }
// Reaches 255 at index 6. Index 7 gives 295, which wraps to 39 both in the chunk's byte and in
// Expected's shift by 24.
inline int PaletteAlpha(int i) { return i * 40 + 15; }

inline QByteArray Encode(const Png& png)
{
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    // Makes libspng collect the output in a buffer of its own, which spng_get_png_buffer fetches
    // below.
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{std::uint32_t(png.width), std::uint32_t(png.height), std::uint8_t(png.depth),
        std::uint8_t(png.colour), 0, 0, std::uint8_t(png.interlace ? 1 : 0)};
    spng_set_ihdr(context, &header);
    if (png.colour == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(png.entries);
        for (int i = 0; i < png.entries; ++i)
            plte.entries[i] = {std::uint8_t(qRed(PaletteColour(i))), std::uint8_t(qGreen(PaletteColour(i))),
                std::uint8_t(qBlue(PaletteColour(i))), 255};
        spng_set_plte(context, &plte);
    }
    // libspng reads the fields that suit the colour type, so the palette, grey and RGB forms are
    // filled together. It checks them against the header and palette, which must be set first.
    if (png.transparent > 0 || png.trns) {
        spng_trns trns{};
        trns.n_type3_entries = std::uint32_t(png.transparent);
        for (int i = 0; i < png.transparent; ++i)
            trns.type3_alpha[i] = std::uint8_t(PaletteAlpha(i));
        // The key is the raw sample at full depth, taken from the pixel at (0, 0), so at least
        // that pixel turns transparent.
        trns.gray = std::uint16_t(Sample(png, 0, 0, 0));
        trns.red = std::uint16_t(Sample(png, 0, 0, 0));
        trns.green = std::uint16_t(Sample(png, 0, 0, 1));
        trns.blue = std::uint16_t(Sample(png, 0, 0, 2));
        spng_set_trns(context, &trns);
    }
    if (png.chunks)
        png.chunks(context);
    const int channels = Channels(png.colour);
    // Rows start on a byte boundary: five one-channel pixels at depth 2 need 10 bits and take 2
    // bytes.
    const std::size_t rowBytes = (std::size_t(png.width) * channels * png.depth + 7) / 8;
    // Zeroed because samples narrower than a byte are merged in with OR.
    std::vector<unsigned char> raw(rowBytes * png.height, 0);
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int value = Sample(png, x, y, c);
                const std::size_t bit = (std::size_t(x) * channels + c) * png.depth;
                unsigned char* at = raw.data() + y * rowBytes + bit / 8;
                if (png.depth == 16) {
                    // libspng's encoder takes 16-bit samples in the machine's order.
                    const std::uint16_t sample = std::uint16_t(value);
                    std::memcpy(at, &sample, 2);
                } else {
                    // PNG packs samples from the high bit down. At depth 2, x = 5 starts at bit
                    // 10, which is byte 1 with a shift of 8 - 2 - 2 = 4; at depth 8 the shift is
                    // 0.
                    at[0] |= std::uint8_t(value << (8 - png.depth - bit % 8));
                }
            }
    const int code = spng_encode_image(context, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    int error = 0;
    // Fetching the buffer passes its ownership to the caller, so it outlives the context and is
    // released with std::free once QByteArray has copied it.
    void* bytes = code == 0 ? spng_get_png_buffer(context, &length, &error) : nullptr;
    spng_ctx_free(context);
    if (!bytes)
        qFatal("libspng could not encode the test file: %s", spng_strerror(code ? code : error));
    QByteArray file(static_cast<const char*>(bytes), qsizetype(length));
    std::free(bytes);
    return file;
}

// The pixels the file holds, as the sink should receive them (B, G, R, A in memory).
inline QImage Expected(const Png& png)
{
    QImage image(png.width, png.height, QImage::Format_ARGB32);
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            QRgb pixel = 0;
            const auto s = [&](int c) { return To8(png, Sample(png, x, y, c)); };
            switch (png.colour) {
            case SPNG_COLOR_TYPE_GRAYSCALE: pixel = qRgb(s(0), s(0), s(0)); break;
            case SPNG_COLOR_TYPE_TRUECOLOR: pixel = qRgb(s(0), s(1), s(2)); break;
            case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: pixel = qRgba(s(0), s(0), s(0), s(1)); break;
            case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: pixel = qRgba(s(0), s(1), s(2), s(3)); break;
            case SPNG_COLOR_TYPE_INDEXED: {
                const int i = Sample(png, x, y, 0);
                // PaletteColour comes with an alpha of 255, which is masked off first. Entries
                // past the tRNS list stay opaque.
                pixel = (PaletteColour(i) & 0xFFFFFF) | QRgb(i < png.transparent ? PaletteAlpha(i) : 255) << 24;
                break;
            }
            }
            if (png.trns) {
                // Compares the stored samples, not the 8-bit ones: two 16-bit values that share a
                // high byte look alike after reduction, yet just the exact match is transparent.
                // The colour stays and the alpha goes to zero.
                bool same = true;
                for (int c = 0; c < Channels(png.colour); ++c)
                    same = same && Sample(png, x, y, c) == Sample(png, 0, 0, c);
                if (same)
                    pixel &= 0x00FFFFFF;
            }
            image.setPixel(x, y, pixel);
        }
    return image;
}

} // namespace glimora_test
