#include "Profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace decoder {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveFree>;

struct Primaries {
    cmsCIExyY white;
    cmsCIExyYTRIPLE rgb;
};

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};

Primaries PrimariesOf(int code)
{
    switch (code) {
    case 4: // BT.470 System M
        return {{0.310, 0.316, 1.0}, {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}}};
    case 5: // BT.470 System B, G
        return {kD65, {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
    case 6: // BT.601 525 lines
    case 7: // SMPTE 240M
        return {kD65, {{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}}};
    case 8: // generic film, illuminant C
        return {{0.310, 0.316, 1.0}, {{0.681, 0.319, 1.0}, {0.243, 0.692, 1.0}, {0.145, 0.049, 1.0}}};
    case 9: // BT.2020 and BT.2100
        return {kD65, {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}};
    case 11: // DCI-P3, its own white
        return {{0.314, 0.351, 1.0}, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}};
    case 12: // Display P3
        return {kD65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}};
    case 22: // EBU Tech 3213
        return {kD65, {{0.630, 0.340, 1.0}, {0.295, 0.605, 1.0}, {0.155, 0.077, 1.0}}};
    default: // BT.709 and sRGB, and what is unknown
        return {kD65, {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}};
    }
}

// The curves of HDR transfers as a table. The view is SDR: the reference white of BT.2408 lands
// on white and what is brighter clips.
CurvePtr HdrCurve(int code)
{
    constexpr int kEntries = 1024;
    std::vector<cmsFloat32Number> table(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const double e = double(i) / (kEntries - 1);
        double linear = 0;
        if (code == 16) { // PQ, absolute: 1.0 = 10000 cd/m2, reference white 203 cd/m2
            const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
            const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
            const double p = std::pow(e, 1 / m2);
            linear = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1) * 10000 / 203;
        } else { // HLG's inverse OETF, reference white at a signal of 0.75
            const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
            const auto scene = [&](double v) { return v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12; };
            linear = scene(e) / scene(0.75);
        }
        table[std::size_t(i)] = cmsFloat32Number(std::min(linear, 1.0));
    }
    return CurvePtr(cmsBuildTabulatedToneCurveFloat(nullptr, kEntries, table.data()));
}

CurvePtr CurveOf(int code)
{
    switch (code) {
    case 1: // BT.709 and the transfers equal to it: its inverse OETF
    case 6:
    case 14:
    case 15: {
        const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, p));
    }
    case 4: // gamma 2.2
    case 5: { // gamma 2.8
        const cmsFloat64Number p[1] = {code == 4 ? 2.2 : 2.8};
        return CurvePtr(cmsBuildParametricToneCurve(nullptr, 1, p));
    }
    case 8: { // linear
        const cmsFloat64Number p[1] = {1.0};
        return CurvePtr(cmsBuildParametricToneCurve(nullptr, 1, p));
    }
    case 16: // PQ
    case 18: // HLG
        return HdrCurve(code);
    default: { // sRGB, and what is unknown
        const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, p));
    }
    }
}

std::vector<unsigned char> Save(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return {};
    std::vector<unsigned char> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}

std::vector<unsigned char> RgbProfile(const Primaries& primaries, cmsToneCurve* curve)
{
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const ProfilePtr profile(cmsCreateRGBProfile(&primaries.white, &primaries.rgb, curves));
    return Save(profile.get());
}

std::uint32_t Big32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Whether the grey tone curve (tag 'kTRC') lies inside the profile and holds what it declares,
// checked before Little CMS reads it: Little CMS allocates what a curve declares before it finds
// its bytes missing.
bool SoundGreyCurve(const unsigned char* icc, std::size_t size)
{
    if (size < 132)
        return false;
    const std::uint64_t tags = Big32(icc + 128);
    for (std::uint64_t i = 0; i < tags && 132 + 12 * (i + 1) <= size; ++i) {
        const unsigned char* entry = icc + 132 + 12 * i;
        if (Big32(entry) != 0x6B545243) // 'kTRC'
            continue;
        const std::uint64_t offset = Big32(entry + 4), length = Big32(entry + 8);
        if (length < 12 || offset + length > size)
            return false;
        const unsigned char* tag = icc + offset;
        if (Big32(tag) == 0x63757276) // 'curv': a count of 16-bit entries
            return 12 + 2 * std::uint64_t(Big32(tag + 8)) <= length;
        return Big32(tag) == 0x70617261; // 'para': a few numbers, their count fixed by the type
    }
    return false;
}

bool KnownPrimaries(int code) { return code == 1 || code == 4 || code == 5 || code == 6 || code == 7 || code == 8 || code == 9 || code == 11 || code == 12 || code == 22; }
bool KnownTransfer(int code) { return code == 1 || code == 4 || code == 5 || code == 6 || code == 8 || code == 13 || code == 14 || code == 15 || code == 16 || code == 18; }

} // namespace

std::vector<unsigned char> ProfileFromCodePoints(int primaries, int transfer)
{
    const bool srgbPrimaries = primaries == 1 || !KnownPrimaries(primaries);
    const bool srgbTransfer = transfer == 13 || !KnownTransfer(transfer);
    if (srgbPrimaries && srgbTransfer)
        return {};
    const CurvePtr curve = CurveOf(transfer);
    return RgbProfile(PrimariesOf(primaries), curve.get());
}

std::vector<unsigned char> ProfileForRgbPixels(const unsigned char* icc, std::size_t size)
{
    // The colour space is read from the header: an RGB profile goes on as it is, unopened.
    if (!icc || size < 128 || size > 0xFFFFFFFFu)
        return {};
    const std::uint32_t space = Big32(icc + 16);
    if (space == 0x52474220) // 'RGB '
        return {icc, icc + size};
    if (space != 0x47524159 || !SoundGreyCurve(icc, size)) // 'GRAY'
        return {};
    const ProfilePtr profile(cmsOpenProfileFromMem(icc, cmsUInt32Number(size)));
    if (!profile)
        return {};
    // Relative colorimetry maps the profile's white to the screen's, so the white point and the
    // primaries of the RGB counterpart do not change a grey pixel.
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), cmsSigGrayTRCTag));
    if (!curve)
        return {};
    const CurvePtr copy(cmsDupToneCurve(curve));
    return RgbProfile(PrimariesOf(1), copy.get());
}

} // namespace decoder
