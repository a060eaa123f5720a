#pragma once

// Colour management of decoded pixels through Little CMS: a picture's embedded ICC profile (an
// untagged picture is sRGB) converted to the display's profile on screen, or to sRGB for print.
// A profile that cannot be used, for whatever reason, leaves the pixels as the picture stores
// them: a profile never makes a picture fail. Profiles are checked before Little CMS reads them
// (see IccCheck.h), and Little CMS's memory is counted and capped.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace platform::colour {

// The largest embedded or display profile that is used; a larger one counts as none.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{4} << 20;

// The most memory Little CMS may hold at once, every profile and transform of every thread
// together: an allocation beyond it is refused, and the profile asking for it is not used.
inline constexpr std::size_t kMaxColourMemory = std::size_t{64} << 20;

// What Little CMS holds now, and the most it has held since the start or the last reset.
std::size_t ColourMemoryInUse();
std::size_t PeakColourMemory();
void ResetPeakColourMemory();

// Where pixels go: an RGB profile other than sRGB. No destination (null) is sRGB, the colours of
// untagged pictures, so untagged pixels are left exactly as decoded.
class Destination {
public:
    // Null when the profile is sRGB's, or unusable as a destination (not RGB, rejected, too big).
    static std::shared_ptr<const Destination> Make(const QByteArray& icc);

    const QByteArray& Profile() const { return profile_; }
    const QByteArray& Digest() const { return digest_; }

private:
    Destination(QByteArray profile, QByteArray digest) : profile_(std::move(profile)), digest_(std::move(digest)) {}
    QByteArray profile_;
    QByteArray digest_;
};
using DestinationPtr = std::shared_ptr<const Destination>;

// The display's profile as the desktop publishes it; empty when it publishes none. Safe from any
// thread; a decode takes the profile set when it begins.
void SetDisplayProfile(const QByteArray& icc);
// The destination of pixels for the screen now (null: sRGB).
DestinationPtr ScreenDestination();

// How the pixels handed to Convert lie in memory: 4 bytes each.
enum class Layout {
    Bgra, // B, G, R and a fourth byte left alone
    GrayInBgra, // a grey value repeated in B, G and R
    Cmyk, // C, M, Y, K (0 = no ink); converted to B, G, R, 0xFF
    CmykInverted, // as Adobe writes it (0 = full ink)
};

struct Transform;

// The conversion of one picture's pixels, shared with other decodes through a small cache of
// transforms. Made before the decode and read (Convert) from the decoding thread only.
class Conversion {
public:
    Conversion();
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // The conversion of pixels laid out as layout, whose colours the embedded profile icc
    // describes (empty: untagged), to destination (null: sRGB). A profile of the wrong colour
    // space, or one that cannot be used, is ignored: the pixels count as untagged, whose layout
    // is Bgra, and Refusal says why.
    void Choose(const QByteArray& icc, Layout layout, const Destination* destination);
    // Why the embedded profile was not used; empty when it was, or when there was none.
    const QString& Refusal() const { return refusal_; }

    // Whether Convert changes anything, and the layout it expects.
    bool Active() const { return transform_ != nullptr; }
    Layout Input() const { return layout_; }

    // Converts count pixels in place.
    void Convert(unsigned char* pixels, std::size_t count) const;

private:
    std::shared_ptr<const Transform> transform_;
    Layout layout_ = Layout::Bgra;
    QString refusal_;
};

// An ICC profile of an RGB space given by the CIE XYZ of its full red, green and blue (primaries
// [channel][X, Y, Z], of which only the chromaticities count; the white is D65) and a gamma per
// channel; empty when they describe no usable space.
QByteArray CalibratedRgbProfile(const double primaries[3][3], const double gammas[3]);

// Converts the pixels of an image of 4-byte B, G, R, A pixels (rows stride bytes apart) from
// source (null: sRGB) to sRGB, in place: a picture shown on the screen, wanted for print.
void ToSrgb(unsigned char* pixels, int width, int height, std::size_t stride, const Destination* source);

} // namespace platform::colour
