// HEIC, HEIF and AVIF through libheif, with the codecs it is built with (libde265, dav1d, aom).
// The primary image only. libheif applies the file's own transforms (irot, imir, clap) as it
// decodes, so the pixels are written upright and the orientation reported is 1. An EXIF
// orientation inside the file is not applied on top: in HEIF the transform properties rule, and
// writers keep the EXIF tag only as a record of how the camera was held.

#include "decoder/Adapter.h"

#include "Profile.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace decoder {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

std::uint64_t Big(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Whether a top-level box runs past the end of the bytes: the file was cut short. libheif
// often meets that as a box it misses, not as the end of the data.
bool CutShort(const Input& input)
{
    if (input.size < 8 || std::memcmp(input.data + 4, "ftyp", 4) != 0)
        return false; // not a HEIF file at all
    std::size_t at = 0;
    while (input.size - at >= 8) {
        std::uint64_t box = Big(input.data + at, 4);
        std::uint64_t header = 8;
        if (box == 1) { // a 64-bit size follows the type
            if (input.size - at < 16)
                return true;
            box = Big(input.data + at + 8, 8);
            header = 16;
        } else if (box == 0) { // the last box, to the end
            return false;
        }
        if (box < header)
            return false; // damaged, not cut
        if (box > input.size - at)
            return true;
        at += std::size_t(box);
    }
    return at != input.size;
}

// The one place where libheif's errors become outcomes: by its codes, with its words after.
Outcome FromError(const heif_error& error, const char* kind, const Input& input)
{
    if (error.code == heif_error_Memory_allocation_error)
        return {Status::OutOfMemory, {}, {}, 0};
    std::string message = std::string("The ") + kind + " file ";
    if (error.subcode == heif_suberror_End_of_data || CutShort(input))
        message += "is truncated";
    else if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype
        || error.subcode == heif_suberror_Unsupported_codec || error.subcode == heif_suberror_Unsupported_bit_depth)
        message += "uses a coding that cannot be decoded";
    else
        message += "is damaged";
    if (error.message && *error.message)
        message += std::string(": ") + error.message;
    return Failed(std::move(message));
}

bool TooBig(long long width, long long height, std::uint64_t budget)
{
    // Divided, not multiplied: the sides are the file's word and their product may not fit.
    return width > 0 && height > 0 && std::uint64_t(width) > budget / 4 / std::uint64_t(height);
}

std::vector<unsigned char> ColourProfile(const heif_image_handle* handle, const heif_image* image)
{
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size > 0) {
        std::vector<unsigned char> icc(size);
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            return ProfileForRgbPixels(icc.data(), icc.size());
    }
    heif_color_profile_nclx* raw = nullptr;
    // Without an nclx box the coded stream's own colour description, as libheif put it on the
    // decoded image.
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok)
        if (heif_image_get_nclx_color_profile(image, &raw).code != heif_error_Ok)
            return {};
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
    return ProfileFromCodePoints(int(nclx->color_primaries), int(nclx->transfer_characteristics));
}

// One row of libheif's interleaved RGB or RGBA into the sink's BGRA, each kind in a loop of its
// own so the compiler can vectorise the common ones.
void CopyRgb(const std::uint8_t* in, unsigned char* out, int width)
{
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0xFF;
    }
}

void CopyRgba(const std::uint8_t* in, unsigned char* out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
}

void CopyPremultipliedRgba(const std::uint8_t* in, unsigned char* out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned a = in[3];
        const auto un = [a](unsigned v) { return a == 0 ? 0u : std::min(255u, (v * 255 + a / 2) / a); };
        out[0] = static_cast<unsigned char>(un(in[2]));
        out[1] = static_cast<unsigned char>(un(in[1]));
        out[2] = static_cast<unsigned char>(un(in[0]));
        out[3] = static_cast<unsigned char>(a);
    }
}

Outcome Decode(const Input& input, Sink& sink)
{
    const int head = int(std::min<std::size_t>(input.size, 64));
    const heif_brand2 brand = input.data ? heif_read_main_brand(input.data, head) : 0;
    const char* kind = brand == heif_fourcc_to_brand("avif") || brand == heif_fourcc_to_brand("avis") ? "AVIF" : "HEIF";
    if (!input.data || input.size == 0)
        return Failed(std::string("The ") + kind + " file is truncated");

    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return {Status::OutOfMemory, {}, {}, 0};
    // libheif refuses, before it allocates, every item whose side is longer than this; the
    // area's check below is ours.
    const std::uint64_t longestSide = std::max<std::uint64_t>(input.budget / 4, 1);
    if (longestSide < 32768)
        heif_context_set_maximum_image_size_limit(context.get(), int(longestSide));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), input.data, input.size, nullptr);
    if (error.code != heif_error_Ok)
        return FromError(error, kind, input);

    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok)
        return FromError(error, kind, input);
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);

    // The stored size (ispe) and the size after the transforms, before anything is decoded.
    if (TooBig(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()), input.budget)
        || TooBig(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), input.budget))
        return {Status::OutOfMemory, {}, {}, 0};
    if (sink.Cancelled())
        return {Status::Cancelled, {}, {}, 0};

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        return {Status::OutOfMemory, {}, {}, 0};
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    if (error.code != heif_error_Ok)
        return FromError(error, kind, input);
    if (sink.Cancelled())
        return {Status::Cancelled, {}, {}, 0};

    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int channels = alpha ? 4 : 3; // the bytes of a pixel libheif gives
    if (!plane || width <= 0 || height <= 0 || stride < width * channels
        || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        return Failed(std::string("The ") + kind + " file uses a coding that cannot be decoded");
    if (TooBig(width, height, input.budget))
        return {Status::OutOfMemory, {}, {}, 0};

    Layout layout;
    layout.width = layout.naturalWidth = width;
    layout.height = layout.naturalHeight = height;
    layout.alpha = alpha;
    layout.icc = ColourProfile(handle.get(), image.get());
    unsigned char* pixels = sink.Begin(layout);
    if (!pixels)
        return {Status::OutOfMemory, {}, {}, 0};

    const bool premultiplied = alpha && heif_image_is_premultiplied_alpha(image.get()) != 0;
    constexpr int kRowsPerReport = 32;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
        unsigned char* out = pixels + std::size_t(y) * std::size_t(width) * 4;
        if (!alpha)
            CopyRgb(in, out, width);
        else if (!premultiplied)
            CopyRgba(in, out, width);
        else
            CopyPremultipliedRgba(in, out, width);
        if ((y + 1) % kRowsPerReport == 0 || y + 1 == height) {
            sink.Rows(y + 1);
            if (sink.Cancelled())
                return {Status::Cancelled, {}, {}, 0};
        }
    }
    return {};
}

} // namespace

Outcome DecodeHeif(const Input& input, Sink& sink)
{
    // libheif is C++ behind its C functions and lets an allocation's failure through them as
    // an exception (under the decoder's address-space cap, for a picture larger than it says).
    try {
        return Decode(input, sink);
    } catch (const std::bad_alloc&) {
        return {Status::OutOfMemory, {}, {}, 0};
    }
}

} // namespace decoder
