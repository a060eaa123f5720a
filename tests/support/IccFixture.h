#pragma once

// ICC profiles made with Little CMS's constructors, and JPEG and bitmap files that carry them,
// for tests and benchmarks.

#include <QByteArray>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace glimora_test {

// An owned profile handle.
struct Lcms {
    cmsHPROFILE handle;
    explicit Lcms(cmsHPROFILE h) : handle(h) {}
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;
    ~Lcms() { cmsCloseProfile(handle); }
};

inline QByteArray SavedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// An RGB profile of the given white, primaries (x, y) and tone curve.
inline QByteArray RgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve)
{
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const Lcms profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return SavedProfile(profile.handle);
}

inline cmsToneCurve* SrgbCurve()
{
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

inline constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
inline constexpr cmsCIExyY kD50{0.3457, 0.3585, 1.0};

inline QByteArray DisplayP3Profile()
{
    return RgbProfile(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve());
}

// Adobe RGB (1998)'s primaries, white and gamma.
inline QByteArray AdobeRgbProfile()
{
    return RgbProfile(kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
}

inline QByteArray ProPhotoProfile()
{
    return RgbProfile(kD50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, cmsBuildGamma(nullptr, 1.8));
}

inline QByteArray SrgbProfile()
{
    const Lcms profile(cmsCreate_sRGBProfile());
    return SavedProfile(profile.handle);
}

// A CMYK output profile whose colours are the plain inversion of sRGB (R = (1 - C)(1 - K) and so
// on), as a table from CMYK to Lab.
inline QByteArray CmykProfile()
{
    const Lcms srgb(cmsCreate_sRGBProfile());
    const Lcms lab(cmsCreateLab2Profile(nullptr));
    const cmsHTRANSFORM toLab = cmsCreateTransform(srgb.handle, TYPE_RGB_16, lab.handle, TYPE_LabV2_16, INTENT_PERCEPTUAL, 0);
    const Lcms profile(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(profile.handle, 2.1);
    cmsSetDeviceClass(profile.handle, cmsSigOutputClass);
    cmsSetColorSpace(profile.handle, cmsSigCmykData);
    cmsSetPCS(profile.handle, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const double k = 1 - in[3] / 65535.0;
            cmsUInt16Number rgb[3];
            for (int i = 0; i < 3; ++i)
                rgb[i] = cmsUInt16Number(std::lround((1 - in[i] / 65535.0) * k * 65535));
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, out, 1);
            return TRUE;
        },
        toLab, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile.handle, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile.handle, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    return SavedProfile(profile.handle);
}

// A profile put together by hand, as a hostile file would be: an RGB input profile to Lab with
// the given tags (signature, contents), each placed after the tag table on a 4-byte boundary.
inline QByteArray HandMadeProfile(const std::vector<std::pair<const char*, QByteArray>>& tags, const char* pcs = "Lab ")
{
    auto put32 = [](QByteArray& bytes, qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (24 - 8 * i));
    };
    QByteArray profile(128, '\0');
    put32(profile, 8, 0x02100000);
    profile.replace(12, 4, "scnr");
    profile.replace(16, 4, "RGB ");
    profile.replace(20, 4, pcs);
    profile.replace(36, 4, "acsp");
    put32(profile, 68, 0x0000F6D6); // D50
    put32(profile, 72, 0x00010000);
    put32(profile, 76, 0x0000D32D);
    QByteArray table(4 + 12 * qsizetype(tags.size()), '\0');
    put32(table, 0, std::uint32_t(tags.size()));
    QByteArray data;
    qsizetype offset = 128 + table.size();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        table.replace(4 + 12 * qsizetype(i), 4, tags[i].first);
        put32(table, 8 + 12 * qsizetype(i), std::uint32_t(offset + data.size()));
        put32(table, 12 + 12 * qsizetype(i), std::uint32_t(tags[i].second.size()));
        data += tags[i].second;
        while (data.size() % 4)
            data += '\0';
    }
    profile += table + data;
    put32(profile, 0, std::uint32_t(profile.size()));
    return profile;
}

// A table tag's bytes: its type, the reserved word, then the fields given.
inline QByteArray TagOf(const char* type, const QByteArray& fields) { return QByteArray(type, 4) + QByteArray(4, '\0') + fields; }

inline QByteArray Big16(int value) { return QByteArray(1, char(value >> 8)) + char(value & 0xFF); }
inline QByteArray Big32(std::uint32_t value) { return Big16(int(value >> 16)) + Big16(int(value & 0xFFFF)); }

inline QByteArray IdentityMatrix()
{
    QByteArray matrix;
    for (int i = 0; i < 9; ++i)
        matrix += Big32(i % 4 == 0 ? 0x00010000 : 0);
    return matrix;
}

// An A2B0 lut16 that declares a table of 255^3 points of outputs values (15: about 500 MB once
// read) and holds none of it.
inline QByteArray Lut16BombProfile(int outputs = 15)
{
    const QByteArray fields = QByteArray("\x03", 1) + char(outputs) + QByteArray("\xFF\x00", 2) + IdentityMatrix() + Big16(2) + Big16(2)
        + QByteArray(3 * 2 * 2, '\x10');
    return HandMadeProfile({{"A2B0", TagOf("mft2", fields)}});
}

// The same with a lut8: 255^3 points of 3 values.
inline QByteArray Lut8BombProfile()
{
    const QByteArray fields = QByteArray("\x03\x03\xFF\x00", 4) + IdentityMatrix() + QByteArray(3 * 256, '\x20');
    return HandMadeProfile({{"A2B0", TagOf("mft1", fields)}});
}

// A lutAtoB whose colour table declares 255^3 points of 3 16-bit values, with identity B curves.
inline QByteArray LutAtoBBombProfile()
{
    const QByteArray curve = TagOf("curv", Big32(0));
    QByteArray fields = QByteArray("\x03\x03\x00\x00", 4) + Big32(32) + Big32(0) + Big32(0) + Big32(32 + 3 * 12)
        + Big32(0);
    fields += curve + curve + curve;
    fields += QByteArray("\xFF\xFF\xFF", 3) + QByteArray(13, '\0') + QByteArray("\x02\x00\x00\x00", 4);
    return HandMadeProfile({{"A2B0", TagOf("mAB ", fields)}});
}

// A D2B0 multiProcessElements tag whose one float colour table declares 200^3 points of 3 values
// (about 96 MB once read) and holds none of it: a type the profile check leaves to Little CMS,
// whose allocation the memory cap refuses.
inline QByteArray FloatTableBombProfile()
{
    const QByteArray element = QByteArray("clut", 4) + QByteArray(4, '\0') + Big16(3) + Big16(3)
        + QByteArray("\xC8\xC8\xC8", 3) + QByteArray(13, '\0');
    const QByteArray fields = Big16(3) + Big16(3) + Big32(1) + Big32(8 + 8 + 8) + Big32(std::uint32_t(element.size()));
    return HandMadeProfile({{"D2B0", TagOf("mpet", fields) + element}});
}

// A matrix-shaper profile whose red tone curve declares 2^31 entries in 12 bytes.
inline QByteArray CurveBombProfile()
{
    const QByteArray xyz = TagOf("XYZ ", Big32(0x6000) + Big32(0x4000) + Big32(0x1000));
    const QByteArray gamma = TagOf("curv", Big32(1) + Big16(0x0233));
    return HandMadeProfile({{"rXYZ", xyz}, {"gXYZ", xyz}, {"bXYZ", xyz}, {"rTRC", TagOf("curv", Big32(0x80000000u))},
                               {"gTRC", gamma}, {"bTRC", gamma}},
        "XYZ ");
}

// Pixels of image (RGB32) through Little CMS from source to destination (empty: sRGB), perceptual.
inline QImage Transformed(const QImage& image, const QByteArray& source, const QByteArray& destination)
{
    const Lcms from(source.isEmpty() ? cmsCreate_sRGBProfile()
                                     : cmsOpenProfileFromMem(source.constData(), cmsUInt32Number(source.size())));
    const Lcms to(destination.isEmpty()
            ? cmsCreate_sRGBProfile()
            : cmsOpenProfileFromMem(destination.constData(), cmsUInt32Number(destination.size())));
    const cmsHTRANSFORM transform
        = cmsCreateTransform(from.handle, TYPE_BGRA_8, to.handle, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    QImage out = image.convertToFormat(QImage::Format_RGB32).copy();
    for (int y = 0; y < out.height(); ++y)
        cmsDoTransform(transform, out.scanLine(y), out.scanLine(y), cmsUInt32Number(out.width()));
    cmsDeleteTransform(transform);
    return out;
}

// CMYK samples (the 4 bytes of each RGB32 pixel; inverted as Adobe writes them, or not) through
// Little CMS from source to sRGB, perceptual, as B, G, R, 0xFF pixels.
inline QImage CmykTransformed(const QImage& cmyk, const QByteArray& source, bool inverted)
{
    const Lcms from(cmsOpenProfileFromMem(source.constData(), cmsUInt32Number(source.size())));
    const Lcms srgb(cmsCreate_sRGBProfile());
    const cmsHTRANSFORM transform = cmsCreateTransform(from.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
        srgb.handle, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    QImage out = cmyk.copy();
    for (int y = 0; y < out.height(); ++y) {
        cmsDoTransform(transform, cmyk.constScanLine(y), out.scanLine(y), cmsUInt32Number(out.width()));
        for (int x = 0; x < out.width(); ++x)
            out.scanLine(y)[4 * x + 3] = 0xFF;
    }
    cmsDeleteTransform(transform);
    return out;
}

// A JPEG file's embedded ICC profile (empty without one), its samples as libjpeg decodes them
// with no conversion to RGB (CMYK in the 4 bytes of each pixel; RGB otherwise) and whether it
// has Adobe's marker.
inline QByteArray JpegProfile(const QByteArray& jpeg, QImage* samples = nullptr, bool* adobe = nullptr)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned int size = 0;
    QByteArray profile;
    if (jpeg_read_icc_profile(&cinfo, &icc, &size))
        profile = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(size));
    std::free(icc);
    if (adobe)
        *adobe = cinfo.saw_Adobe_marker;
    if (samples) {
        const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        *samples = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = samples->scanLine(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return profile;
}

// A JPEG of image (RGB, 4:4:4 at the given quality) with icc embedded by libjpeg (none when empty).
inline QByteArray EncodeJpegWithProfile(const QImage& image, const QByteArray& icc, int quality = 100)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(source.width());
    cinfo.image_height = JDIMENSION(source.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(source.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// A CMYK JPEG (Adobe's inverted values, with its APP14 marker) of flat cmyk bytes, width x height.
inline QByteArray EncodeCmykJpeg(const QByteArray& cmyk, int width, int height, const QByteArray& icc)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(cmyk.constData())) + cinfo.next_scanline * width * 4;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// One APP2 segment of an ICC profile: chunk number (from 1) of count, payload as given.
inline QByteArray IccSegment(int number, int count, const QByteArray& payload)
{
    const QByteArray body = QByteArray("ICC_PROFILE\0", 12) + char(number) + char(count) + payload;
    const int length = int(body.size()) + 2;
    return QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) + body;
}

// The profile cut in chunks of at most chunkSize bytes, as APP2 segments in order.
inline std::vector<QByteArray> IccSegments(const QByteArray& icc, int chunkSize = 65519)
{
    std::vector<QByteArray> segments;
    const int count = int((icc.size() + chunkSize - 1) / chunkSize);
    for (int i = 0; i < count; ++i)
        segments.push_back(IccSegment(i + 1, count, icc.mid(qsizetype(i) * chunkSize, chunkSize)));
    return segments;
}

// The JPEG with segments inserted right after its start-of-image marker.
inline QByteArray WithSegments(const QByteArray& jpeg, const std::vector<QByteArray>& segments)
{
    QByteArray inserted;
    for (const QByteArray& s : segments)
        inserted += s;
    return jpeg.left(2) + inserted + jpeg.mid(2);
}

// A top-down 32-bit bitmap of image with a V5 info header. csType: the colour space tag
// ('MBED' with the profile after the pixels, 0 for calibrated RGB with endpoints and gammas).
inline QByteArray BitmapV5(const QImage& image, std::uint32_t csType, const QByteArray& profile = {},
    const double endpoints[9] = nullptr, const double gammas[3] = nullptr)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const int infoSize = 124;
    const int pixelBytes = pixels.width() * pixels.height() * 4;
    QByteArray bytes(14 + infoSize, '\0');
    auto put16 = [&bytes](int at, std::uint32_t v) {
        bytes[at] = char(v & 0xFF);
        bytes[at + 1] = char((v >> 8) & 0xFF);
    };
    auto put32 = [&bytes](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(14 + infoSize + pixelBytes + profile.size()));
    put32(10, 14 + infoSize);
    put32(14, infoSize);
    put32(18, std::uint32_t(pixels.width()));
    put32(22, std::uint32_t(-pixels.height()));
    put16(26, 1);
    put16(28, 32);
    put32(30, 3); // bit fields
    put32(14 + 40, 0x00FF0000);
    put32(14 + 44, 0x0000FF00);
    put32(14 + 48, 0x000000FF);
    put32(14 + 56, csType);
    if (endpoints)
        for (int i = 0; i < 9; ++i)
            put32(14 + 60 + 4 * i, std::uint32_t(std::int32_t(std::lround(endpoints[i] * (1 << 30)))));
    if (gammas)
        for (int i = 0; i < 3; ++i)
            put32(14 + 96 + 4 * i, std::uint32_t(std::lround(gammas[i] * 65536)));
    put32(14 + 108, 4); // LCS_GM_IMAGES
    if (!profile.isEmpty()) {
        put32(14 + 112, std::uint32_t(infoSize + pixelBytes));
        put32(14 + 116, std::uint32_t(profile.size()));
    }
    for (int y = 0; y < pixels.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4);
    return bytes + profile;
}

inline constexpr std::uint32_t kBitmapEmbedded = 0x4D424544; // 'MBED'
inline constexpr std::uint32_t kBitmapSrgb = 0x73524742; // 'sRGB'
inline constexpr std::uint32_t kBitmapLinked = 0x4C494E4B; // 'LINK'

// Flat patches of colours, 16 x 16 pixels each, in a row.
inline QImage Patches(const std::vector<QRgb>& colours)
{
    QImage image(int(colours.size()) * 16, 16, QImage::Format_RGB32);
    for (int i = 0; i < int(colours.size()); ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                image.setPixel(i * 16 + x, y, colours[std::size_t(i)]);
    return image;
}

// The largest difference of a colour channel between two images of one size.
inline int MaxChannelDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 256;
    int most = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace glimora_test
