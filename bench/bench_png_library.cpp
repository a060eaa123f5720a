// PNG decoding by library: the same 24-megapixel file (made here by libspng's encoder, once RGB
// and once RGBA, photo-like pixels) decoded to B, G, R, A rows by the decoder's PNG adapter over
// libspng, and by libpng with its own transforms to the same layout; best of five runs each.
// The faster library is the one the adapter should use.
// Usage: bench_png_library [WIDTH HEIGHT]      (default 6000 x 4000)

#include "BenchSupport.h"
#include "decoder/Adapter.h"

#include <png.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Fills a raw buffer with gradients plus noise and encodes it in memory; a failed encode ends the
// process, so callers always get a complete file.
std::vector<unsigned char> Encode(int width, int height, bool alpha)
{
    const int channels = alpha ? 4 : 3;
    std::vector<unsigned char> raw(std::size_t(width) * height * channels);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = raw.data() + std::size_t(y) * width * channels;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The seed is fixed and unsigned arithmetic wraps, so each run of the program
                // encodes the same pixels.
                noise = noise * 1664525u + 1013904223u;
                // Dividing by c + 2 keeps each colour within 0 to 255: for blue (c = 2) the sum
                // reaches at most 3 * 255 + 255 = 1020, and 1020 / 4 = 255. Alpha falls from 255
                // at the left edge to about 128 at the right.
                const int smooth = c == 3 ? 255 - (x * 255 / width) / 2 : (x * (c + 1) * 255 / width + y * 255 / height) / (c + 2);
                // The top three bits give 0 to 7, so the noise is -4 to 3; the clamp stops it from
                // wrapping at black and white.
                row[x * channels + c] = static_cast<unsigned char>(std::clamp(smooth + int(noise >> 29) - 4, 0, 255));
            }
    }
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{std::uint32_t(width), std::uint32_t(height), 8,
        std::uint8_t(alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR), 0, 0, 0};
    spng_set_ihdr(context, &header);
    const int code = spng_encode_image(context, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    int error = 0;
    // The buffer passes to the caller here, so it outlives the context and has to be released with
    // free. After a failed encode it stays null and code holds the reason.
    auto* bytes = static_cast<unsigned char*>(code == 0 ? spng_get_png_buffer(context, &length, &error) : nullptr);
    spng_ctx_free(context);
    if (!bytes) {
        std::fprintf(stderr, "cannot encode the file: %s\n", spng_strerror(code ? code : error));
        std::exit(1);
    }
    std::vector<unsigned char> file(bytes, bytes + length);
    std::free(bytes);
    return file;
}

// A sink over one buffer, mapped ahead.
class BufferSink : public decoder::Sink {
public:
    explicit BufferSink(std::vector<unsigned char>& pixels) : pixels_(pixels) {}
    unsigned char* Begin(const decoder::Layout&) override { return pixels_.data(); }
    void Rows(int) override {}
    bool Cancelled() override { return false; }
    unsigned char* EndFrame(int, bool) override { return nullptr; }

private:
    std::vector<unsigned char>& pixels_;
};

// The sink hands out the buffer whatever the layout, so pixels must already hold width * height *
// 4 bytes.
bool ThroughAdapter(const std::vector<unsigned char>& file, std::vector<unsigned char>& pixels)
{
    BufferSink sink(pixels);
    decoder::Input input;
    input.data = file.data();
    input.size = file.size();
    input.budget = pixels.size();
    return decoder::DecodePng(input, sink).status == decoder::Status::Ok;
}

// A read position in the file's bytes; at never passes size, so size - at cannot wrap below zero.
struct Source {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

// libpng expects exactly length bytes or no return at all: png_error jumps back to the setjmp in
// ThroughLibpng.
void ReadFromMemory(png_structp png, png_bytep into, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "truncated");
    std::memcpy(into, source->data + source->at, length);
    source->at += length;
}

// libpng's fastest path to the same rows: its transforms, one row at a time into the buffer.
bool ThroughLibpng(const std::vector<unsigned char>& file, std::vector<unsigned char>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{file.data(), file.size(), 0};
    // Errors in the libpng calls below land here. The jump runs no destructors, so keep objects
    // that need them out of the code that follows.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);
    // Files from Encode are already 8-bit truecolour, so only the BGR swap and, for RGB, the 0xFF
    // filler change anything; RGBA keeps its own alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the transforms and precede the first row, so that rows come out four bytes a
    // pixel.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // One pass is enough because Encode writes the files without interlacing.
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, pixels.data() + std::size_t(y) * width * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The minimum is the run least disturbed by other work; a failed decode exits rather than count as
// a fast one.
template <class Decode>
double Best(Decode&& decode, const std::vector<unsigned char>& file, std::vector<unsigned char>& pixels)
{
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        bool ok = false;
        best = std::min(best, bench::Milliseconds([&] { ok = decode(file, pixels); }));
        if (!ok) {
            std::fprintf(stderr, "a decode failed\n");
            std::exit(1);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 6000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 4000;
    // Both buffers are allocated and zeroed before any timing, so neither library pays for first
    // touching the memory.
    std::vector<unsigned char> spngPixels(std::size_t(width) * height * 4);
    std::vector<unsigned char> libpngPixels(spngPixels.size());
    std::printf("PNG %d x %d, 8 bits, decoded to BGRA, best of 5:\n", width, height);
    for (const bool alpha : {false, true}) {
        const std::vector<unsigned char> file = Encode(width, height, alpha);
        const double spng = Best(ThroughAdapter, file, spngPixels);
        const double libpng = Best(ThroughLibpng, file, libpngPixels);
        const bool same = spngPixels == libpngPixels;
        std::printf("  %-4s (%zu bytes): libspng (the adapter) %7.1f ms   libpng %7.1f ms   ratio %.2f   %s\n",
            alpha ? "RGBA" : "RGB", file.size(), spng, libpng, spng / libpng,
            same ? "same pixels" : "PIXELS DIFFER");
    }
    return 0;
}
