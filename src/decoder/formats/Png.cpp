#include "decoder/Adapter.h"

#include <lcms2.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace decoder {

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
struct ProfileClose {
    void operator()(cmsHPROFILE profile) const { cmsCloseProfile(profile); }
};
struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

// Rows between reports to the sink: enough for the view to grow smoothly, few enough calls.
constexpr int kRowsPerReport = 16;

// libspng's words for every code; ours first. The library reports a short file as an end of
// input, and memory or its own chunk limits as such.
Outcome Failure(int code)
{
    switch (code) {
    case SPNG_EMEM:
    case SPNG_ECHUNK_LIMITS:
    case SPNG_EOVERFLOW: return {Status::OutOfMemory, {}, {}, 0};
    case SPNG_IO_EOF:
    case SPNG_IO_ERROR:
    case SPNG_EOF: return Failed("The PNG file is truncated");
    default: return Failed(std::string("The PNG file is damaged: ") + spng_strerror(code));
    }
}

bool Chromaticity(double x, double y) { return x > 0 && x < 1 && y > 0 && y <= 1 && x + y <= 1; }

// A profile for the gAMA and cHRM chunks of a file that has neither iCCP nor sRGB: the
// primaries and white of cHRM (sRGB's without it), the power curve of gAMA (sRGB's own curve
// without it). Values Little CMS cannot build from leave the picture as sRGB.
std::vector<unsigned char> DescribedProfile(spng_ctx* context)
{
    double gamma = 0;
    const bool hasGamma = spng_get_gama(context, &gamma) == 0;
    spng_chrm chrm{};
    const bool hasChrm = spng_get_chrm(context, &chrm) == 0 && Chromaticity(chrm.white_point_x, chrm.white_point_y)
        && Chromaticity(chrm.red_x, chrm.red_y) && Chromaticity(chrm.green_x, chrm.green_y)
        && Chromaticity(chrm.blue_x, chrm.blue_y);
    // gAMA holds the encoding exponent; the file is decoded with its inverse.
    const double exponent = hasGamma && gamma > 0 ? 1.0 / gamma : 0;
    const bool usableGamma = exponent >= 0.1 && exponent <= 10;
    if (!usableGamma && !hasChrm)
        return {};

    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (hasChrm) {
        white = {chrm.white_point_x, chrm.white_point_y, 1.0};
        primaries = {{chrm.red_x, chrm.red_y, 1.0}, {chrm.green_x, chrm.green_y, 1.0}, {chrm.blue_x, chrm.blue_y, 1.0}};
    }
    std::unique_ptr<cmsToneCurve, CurveFree> curve;
    if (usableGamma) {
        curve.reset(cmsBuildGamma(nullptr, exponent));
    } else {
        const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve.reset(cmsBuildParametricToneCurve(nullptr, 4, srgb));
    }
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const std::unique_ptr<void, ProfileClose> profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsUInt32Number length = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &length) || length == 0)
        return {};
    std::vector<unsigned char> bytes(length);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &length))
        return {};
    bytes.resize(length);
    return bytes;
}

std::vector<unsigned char> ColourProfile(spng_ctx* context)
{
    spng_iccp iccp{};
    if (spng_get_iccp(context, &iccp) == 0 && iccp.profile && iccp.profile_len > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(iccp.profile);
        return {bytes, bytes + iccp.profile_len};
    }
    std::uint8_t intent = 0;
    if (spng_get_srgb(context, &intent) == 0)
        return {};
    return DescribedProfile(context);
}

// The pixels of an Adam7 pass in a row start at a column and repeat at a step; a picture
// without interlace has one pass of every pixel.
constexpr int kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};

// libspng writes R, G, B, A; the sink takes B, G, R, A.
void SwapRedBlue(unsigned char* row, std::size_t width, int column, int step)
{
    for (std::size_t x = std::size_t(column); x < width; x += std::size_t(step))
        std::swap(row[x * 4], row[x * 4 + 2]);
}

} // namespace

Outcome DecodePng(const Input& input, Sink& sink)
{
    const std::unique_ptr<spng_ctx, ContextFree> owner(spng_ctx_new(0));
    spng_ctx* context = owner.get();
    if (!context)
        return {Status::OutOfMemory, {}, {}, 0};
    // Chunks held in memory (profiles, text, EXIF) stay far below the pixels' budget.
    const std::size_t cache = std::size_t(std::min<std::uint64_t>(input.budget / 4 + 1, std::uint64_t{64} << 20));
    spng_set_chunk_limits(context, std::min<std::size_t>(cache, std::size_t{32} << 20), cache);
    if (int code = spng_set_png_buffer(context, input.data, input.size); code != 0)
        return Failure(code);

    spng_ihdr header{};
    if (int code = spng_get_ihdr(context, &header); code != 0)
        return Failure(code);
    const std::size_t width = header.width;
    const std::size_t height = header.height;
    if (std::uint64_t(width) * std::uint64_t(height) * 4 > input.budget)
        return {Status::OutOfMemory, {}, {}, 0};

    Layout layout;
    layout.width = layout.naturalWidth = int(width);
    layout.height = layout.naturalHeight = int(height);
    layout.icc = ColourProfile(context);
    spng_trns trns{};
    layout.alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA
        || header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(context, &trns) == 0;
    spng_exif exif{};
    if (spng_get_exif(context, &exif) == 0 && exif.data)
        layout.orientation = ExifOrientation(reinterpret_cast<const unsigned char*>(exif.data), exif.length);

    if (int code = spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        code != 0)
        return Failure(code);
    unsigned char* const pixels = sink.Begin(layout);
    if (!pixels)
        return {Status::OutOfMemory, {}, {}, 0};

    const std::size_t stride = width * 4;
    const bool interlaced = header.interlace_method == SPNG_INTERLACE_ADAM7;
    int reported = 0;
    for (;;) {
        spng_row_info row{};
        int code = spng_get_row_info(context, &row);
        if (code == SPNG_EOI)
            break;
        if (code != 0)
            return Failure(code);
        unsigned char* line = pixels + std::size_t(row.row_num) * stride;
        code = spng_decode_row(context, line, stride);
        if (code != 0 && code != SPNG_EOI)
            return Failure(code);
        const int pass = interlaced ? row.pass : 6;
        SwapRedBlue(line, width, kPassColumn[pass], kPassStep[pass]);
        // Interlaced rows are whole only in the last pass, which fills the odd rows below the
        // even ones already done.
        const int done = pass == 6 ? std::min<int>(int(row.row_num) + (interlaced ? 2 : 1), int(height)) : 0;
        if (done - reported >= kRowsPerReport) {
            sink.Rows(done);
            reported = done;
            if (sink.Cancelled())
                return {Status::Cancelled, {}, {}, 0};
        }
        if (code == SPNG_EOI)
            break;
    }
    sink.Rows(int(height));
    return {};
}

} // namespace decoder
