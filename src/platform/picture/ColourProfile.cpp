#include "platform/picture/ColourProfile.h"

#include "platform/picture/IccCheck.h"

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <lcms2.h>
#include <lcms2_plugin.h>

namespace platform::colour {

namespace {

// Little CMS reports what it rejects through its log handler: a bad profile is no error of ours,
// but its words are kept as the reason the profile was not used.
thread_local std::string lastLcmsError;
void KeepError(cmsContext, cmsUInt32Number, const char* text) { lastLcmsError = text ? text : ""; }

// Every allocation of Little CMS is counted, and refused once the total would pass the cap: a
// profile that gets past the checks still cannot take the machine's memory.
std::atomic<std::size_t> lcmsBytes{0};
std::atomic<std::size_t> lcmsPeak{0};
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t);

bool Take(std::size_t size)
{
    std::size_t used = lcmsBytes.load(std::memory_order_relaxed);
    do {
        if (size > kMaxColourMemory || used > kMaxColourMemory - size)
            return false;
    } while (!lcmsBytes.compare_exchange_weak(used, used + size, std::memory_order_relaxed));
    std::size_t peak = lcmsPeak.load(std::memory_order_relaxed);
    while (used + size > peak && !lcmsPeak.compare_exchange_weak(peak, used + size, std::memory_order_relaxed)) {
    }
    return true;
}

void* CountedMalloc(cmsContext, cmsUInt32Number size)
{
    if (!Take(size))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kHeaderBytes + size));
    if (!block) {
        lcmsBytes.fetch_sub(size, std::memory_order_relaxed);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kHeaderBytes;
}

cmsUInt32Number SizeOf(void* pointer)
{
    cmsUInt32Number size;
    std::memcpy(&size, static_cast<unsigned char*>(pointer) - kHeaderBytes, sizeof size);
    return size;
}

void CountedFree(cmsContext, void* pointer)
{
    if (!pointer)
        return;
    lcmsBytes.fetch_sub(SizeOf(pointer), std::memory_order_relaxed);
    std::free(static_cast<unsigned char*>(pointer) - kHeaderBytes);
}

void* CountedRealloc(cmsContext context, void* pointer, cmsUInt32Number size)
{
    void* moved = CountedMalloc(context, size);
    if (!moved)
        return nullptr; // the old block stays, as with realloc
    if (pointer) {
        std::memcpy(moved, pointer, std::min(size, SizeOf(pointer)));
        CountedFree(context, pointer);
    }
    return moved;
}

cmsContext Context()
{
    static cmsPluginMemHandler counted = [] {
        cmsPluginMemHandler plugin{};
        plugin.base.Magic = cmsPluginMagicNumber;
        plugin.base.ExpectedVersion = LCMS_VERSION;
        plugin.base.Type = cmsPluginMemHandlerSig;
        plugin.MallocPtr = CountedMalloc;
        plugin.FreePtr = CountedFree;
        plugin.ReallocPtr = CountedRealloc;
        return plugin;
    }();
    static const cmsContext context = [] {
        cmsContext made = cmsCreateContext(&counted, nullptr);
        cmsSetLogErrorHandlerTHR(made, KeepError);
        return made;
    }();
    return context;
}

struct ProfileHandle {
    cmsHPROFILE handle = nullptr;
    explicit ProfileHandle(cmsHPROFILE h) : handle(h) {}
    ProfileHandle(ProfileHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    ProfileHandle(const ProfileHandle&) = delete;
    ProfileHandle& operator=(const ProfileHandle&) = delete;
    ~ProfileHandle()
    {
        if (handle)
            cmsCloseProfile(handle);
    }
};

// A header (128 bytes) and a tag count at least.
constexpr qsizetype kSmallestProfile = 132;

// Little CMS reads a profile cut short (or declaring more bytes than it has) as far as its tags
// allow, and allocates its tables as declared before it finds their bytes missing; such a profile
// is damaged and is not used at all. Why, in *why.
ProfileHandle Open(const QByteArray& icc, QString* why = nullptr)
{
    QString problem;
    if (icc.size() < kSmallestProfile)
        problem = QStringLiteral("the colour profile is cut short");
    else if (std::size_t(icc.size()) > kMaxProfileBytes)
        problem = QStringLiteral("the colour profile is too large");
    else
        problem = IccProblem(reinterpret_cast<const unsigned char*>(icc.constData()), std::size_t(icc.size()));
    if (problem.isEmpty()) {
        lastLcmsError.clear();
        ProfileHandle opened(cmsOpenProfileFromMemTHR(Context(), icc.constData(), cmsUInt32Number(icc.size())));
        if (opened.handle)
            return opened;
        problem = QString::fromStdString(lastLcmsError);
        if (problem.isEmpty())
            problem = QStringLiteral("the colour profile cannot be read");
    }
    if (why)
        *why = problem;
    return ProfileHandle(nullptr);
}

QByteArray DigestOf(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }

// Whether a profile describes sRGB's colours (as the many sRGB profiles in the wild do, with small
// differences in their numbers): converting between it and sRGB would change the pixels by
// rounding alone.
bool IsSrgb(cmsHPROFILE profile)
{
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile))
        return false;
    static const ProfileHandle srgb(cmsCreate_sRGBProfileTHR(Context()));
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* mine = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
        const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.handle, colorants[c]));
        if (!mine || !theirs || std::abs(mine->X - theirs->X) > 0.003 || std::abs(mine->Y - theirs->Y) > 0.003
            || std::abs(mine->Z - theirs->Z) > 0.003)
            return false;
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        const auto* reference = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.handle, curves[c]));
        if (!curve || !reference)
            return false;
        for (int v = 0; v <= 255; ++v) {
            const cmsUInt16Number in = cmsUInt16Number(v * 257);
            if (std::abs(int(cmsEvalToneCurve16(curve, in)) - int(cmsEvalToneCurve16(reference, in))) > 2 * 257)
                return false;
        }
    }
    return true;
}

bool UsableDestination(cmsHPROFILE profile)
{
    if (!profile || cmsGetColorSpace(profile) != cmsSigRgbData)
        return false;
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    return kind == cmsSigDisplayClass || kind == cmsSigOutputClass || kind == cmsSigInputClass
        || kind == cmsSigColorSpaceClass;
}

std::mutex displayMutex;
DestinationPtr display; // under displayMutex

cmsUInt32Number FormatOf(Layout layout)
{
    switch (layout) {
    case Layout::GrayInBgra: return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
    case Layout::Cmyk: return TYPE_CMYK_8;
    case Layout::CmykInverted: return TYPE_CMYK_8_REV;
    case Layout::Bgra: break;
    }
    return TYPE_BGRA_8;
}

cmsColorSpaceSignature SpaceOf(Layout layout)
{
    switch (layout) {
    case Layout::GrayInBgra: return cmsSigGrayData;
    case Layout::Cmyk:
    case Layout::CmykInverted: return cmsSigCmykData;
    case Layout::Bgra: break;
    }
    return cmsSigRgbData;
}

// Transforms are made once per pair of profiles and layout and kept for the next pictures: a
// folder of photos from one camera needs one. A null entry remembers a pair that needs none.
constexpr std::size_t kCachedTransforms = 8;

} // namespace

struct Transform {
    cmsHTRANSFORM handle = nullptr;
    explicit Transform(cmsHTRANSFORM h) : handle(h) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform() { cmsDeleteTransform(handle); }
};

namespace {

struct CacheEntry {
    QByteArray key;
    std::shared_ptr<const Transform> transform;
    QString refusal; // why the source profile could not be used
};

std::mutex cacheMutex;
std::vector<CacheEntry> cache; // under cacheMutex, the most recently used first

std::shared_ptr<const Transform> MakeTransform(const QByteArray& icc, Layout layout, const Destination* destination,
    QString* refusal)
{
    const ProfileHandle source = icc.isEmpty() ? ProfileHandle(cmsCreate_sRGBProfileTHR(Context())) : Open(icc, refusal);
    if (!source.handle)
        return nullptr;
    if (cmsGetColorSpace(source.handle) != SpaceOf(layout)) {
        *refusal = QStringLiteral("the colour profile is for another colour space");
        return nullptr;
    }
    const bool sourceIsSrgb = icc.isEmpty() || IsSrgb(source.handle);
    if (sourceIsSrgb && !destination)
        return nullptr;
    const ProfileHandle target = destination ? Open(destination->Profile()) : ProfileHandle(cmsCreate_sRGBProfileTHR(Context()));
    if (!target.handle)
        return nullptr;
    // Perceptual intent; Little CMS precalculates an 8-bit transform (a matrix and curves between
    // two RGB spaces, a table otherwise) unless told not to.
    lastLcmsError.clear();
    const cmsHTRANSFORM handle = cmsCreateTransformTHR(Context(), source.handle, FormatOf(layout), target.handle,
        TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (!handle) {
        *refusal = lastLcmsError.empty() ? QStringLiteral("no transform can be made from the colour profile")
                                         : QString::fromStdString(lastLcmsError);
        return nullptr;
    }
    return std::make_shared<const Transform>(handle);
}

// The transform for the key, made (outside the lock, then kept) when the cache lacks it; nullptr
// when no conversion is needed or possible (why the profile could not be used in *refusal).
std::shared_ptr<const Transform> CachedTransform(const QByteArray& icc, Layout layout, const Destination* destination,
    QString* refusal = nullptr)
{
    QByteArray key = icc.isEmpty() ? QByteArray("sRGB") : DigestOf(icc);
    key += '|';
    key += destination ? destination->Digest() : QByteArray("sRGB");
    key += '|';
    key += char('0' + int(layout));
    {
        std::lock_guard lock(cacheMutex);
        const auto found = std::find_if(cache.begin(), cache.end(), [&](const CacheEntry& e) { return e.key == key; });
        if (found != cache.end()) {
            std::rotate(cache.begin(), found, std::next(found));
            if (refusal)
                *refusal = cache.front().refusal;
            return cache.front().transform;
        }
    }
    QString why;
    std::shared_ptr<const Transform> made = MakeTransform(icc, layout, destination, &why);
    if (refusal)
        *refusal = why;
    std::lock_guard lock(cacheMutex);
    const auto found = std::find_if(cache.begin(), cache.end(), [&](const CacheEntry& e) { return e.key == key; });
    if (found != cache.end()) { // another decode made it meanwhile
        std::rotate(cache.begin(), found, std::next(found));
        return cache.front().transform;
    }
    cache.insert(cache.begin(), CacheEntry{key, made, why});
    if (cache.size() > kCachedTransforms)
        cache.pop_back();
    return made;
}

} // namespace

DestinationPtr Destination::Make(const QByteArray& icc)
{
    const ProfileHandle profile = Open(icc);
    if (!UsableDestination(profile.handle) || IsSrgb(profile.handle))
        return nullptr;
    return DestinationPtr(new Destination(icc, DigestOf(icc)));
}

void SetDisplayProfile(const QByteArray& icc)
{
    DestinationPtr made = Destination::Make(icc);
    std::lock_guard lock(displayMutex);
    display = std::move(made);
}

DestinationPtr ScreenDestination()
{
    std::lock_guard lock(displayMutex);
    return display;
}

Conversion::Conversion() = default;
Conversion::~Conversion() = default;

void Conversion::Choose(const QByteArray& icc, Layout layout, const Destination* destination)
{
    transform_.reset();
    layout_ = Layout::Bgra;
    refusal_.clear();
    if (std::size_t(icc.size()) > kMaxProfileBytes) {
        refusal_ = QStringLiteral("the colour profile is too large");
    } else if (!icc.isEmpty()) {
        transform_ = CachedTransform(icc, layout, destination, &refusal_);
        if (transform_) {
            layout_ = layout;
            return;
        }
    }
    // Untagged, sRGB-tagged, or a profile that cannot be used: the decoded pixels count as sRGB
    // (grey in all three channels is an sRGB grey).
    if (destination)
        transform_ = CachedTransform(QByteArray(), Layout::Bgra, destination);
}

void Conversion::Convert(unsigned char* pixels, std::size_t count) const
{
    if (!transform_)
        return;
    cmsDoTransform(transform_->handle, pixels, pixels, cmsUInt32Number(count));
    if (layout_ == Layout::Cmyk || layout_ == Layout::CmykInverted)
        for (std::size_t i = 0; i < count; ++i)
            pixels[4 * i + 3] = 0xFF;
}

QByteArray CalibratedRgbProfile(const double primaries[3][3], const double gammas[3])
{
    // Writers fill the endpoints in different ways (XYZ, or chromaticities summing to 1): only
    // each primary's chromaticity counts, and the white is sRGB's (D65), as Windows takes it.
    cmsCIExyYTRIPLE chromaticities;
    cmsCIExyY* xyY[3] = {&chromaticities.Red, &chromaticities.Green, &chromaticities.Blue};
    for (int c = 0; c < 3; ++c) {
        const cmsCIEXYZ xyz{primaries[c][0], primaries[c][1], primaries[c][2]};
        if (!(gammas[c] > 0 && gammas[c] < 16) || !(xyz.X + xyz.Y + xyz.Z > 0) || xyz.X < 0 || xyz.Y < 0 || xyz.Z < 0)
            return {};
        cmsXYZ2xyY(xyY[c], &xyz);
        xyY[c]->Y = 1;
    }
    const cmsCIExyY whitePoint{0.3127, 0.3290, 1};
    cmsToneCurve* curves[3] = {};
    for (int c = 0; c < 3; ++c)
        curves[c] = cmsBuildGamma(Context(), gammas[c]);
    QByteArray bytes;
    if (curves[0] && curves[1] && curves[2]) {
        const ProfileHandle profile(cmsCreateRGBProfileTHR(Context(), &whitePoint, &chromaticities, curves));
        cmsUInt32Number size = 0;
        if (profile.handle && cmsSaveProfileToMem(profile.handle, nullptr, &size) && size > 0
            && size <= kMaxProfileBytes) {
            bytes.resize(qsizetype(size));
            if (!cmsSaveProfileToMem(profile.handle, bytes.data(), &size))
                bytes.clear();
        }
    }
    for (cmsToneCurve* curve : curves)
        if (curve)
            cmsFreeToneCurve(curve);
    return bytes;
}

void ToSrgb(unsigned char* pixels, int width, int height, std::size_t stride, const Destination* source)
{
    if (!source)
        return;
    Conversion conversion;
    conversion.Choose(source->Profile(), Layout::Bgra, nullptr);
    for (int y = 0; y < height; ++y)
        conversion.Convert(pixels + std::size_t(y) * stride, std::size_t(width));
}

std::size_t ColourMemoryInUse() { return lcmsBytes.load(std::memory_order_relaxed); }

std::size_t PeakColourMemory() { return lcmsPeak.load(std::memory_order_relaxed); }

void ResetPeakColourMemory() { lcmsPeak.store(lcmsBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

} // namespace platform::colour
