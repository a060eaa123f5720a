/*
 * Finds the colour profile a bitmap's info header asks for and hands it to the conversion. The
 * colour space field is read once the header has at least V4's 108 bytes; a profile is then built
 * from the header's own primaries and gammas or fetched through the caller's reader. In the
 * remaining cases the profile stays empty, and Choose is called all the same.
 */
#include "platform/picture/BitmapColour.h"

#include "platform/picture/ColourProfile.h"

namespace platform {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kV4Size = 108;
constexpr std::uint32_t kV5Size = 124;

// The first letter goes into the top byte, so "MBED" is 0x4D424544, comparable with a field read
// by U32.
constexpr std::uint32_t Tag(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// bV5CSType's values.
constexpr std::uint32_t kCalibratedRgb = 0;
constexpr std::uint32_t kEmbedded = Tag("MBED");

std::uint32_t U32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// The last gamma ends at byte 108, exactly V4's size, so the caller's size check covers these
// reads.
QByteArray CalibratedProfile(const std::uint8_t* info)
{
    double primaries[3][3];
    double gammas[3];
    for (std::ptrdiff_t c = 0; c < 3; ++c) {
        for (std::ptrdiff_t i = 0; i < 3; ++i) // fixed point, 2 bits before the point and 30 after
            primaries[c][i] = double(std::int32_t(U32(info + 60 + 12 * c + 4 * i))) / double(1u << 30);
        gammas[c] = double(U32(info + 96 + 4 * c)) / 65536.0; // 16.16
    }
    return colour::CalibratedRgbProfile(primaries, gammas);
}

QByteArray EmbeddedProfile(const std::uint8_t* info, std::uint32_t infoSize, const ReadProfileBytes& read)
{
    // The offset and size fields at 112 and 116 lie beyond a V4 header.
    if (infoSize < kV5Size)
        return {};
    const std::uint32_t offset = U32(info + 112);
    const std::uint32_t size = U32(info + 116);
    if (size == 0 || size > colour::kMaxProfileBytes)
        return {};
    try {
        QByteArray bytes = read(qint64(kFileHeaderSize) + offset, size);
        return bytes.size() == qsizetype(size) ? bytes : QByteArray();
    } catch (...) {
        return {}; // the pixels' own read reports a faulty file
    }
}

} // namespace

void ChooseBitmapConversion(const std::uint8_t* info, std::uint32_t infoSize, const ReadProfileBytes& read,
    const colour::Destination* destination, colour::Conversion* conversion)
{
    QByteArray profile;
    if (infoSize >= kV4Size) {
        const std::uint32_t space = U32(info + 56);
        if (space == kCalibratedRgb)
            profile = CalibratedProfile(info);
        else if (space == kEmbedded)
            profile = EmbeddedProfile(info, infoSize, read);
    }
    conversion->Choose(profile, colour::Layout::Bgra, destination);
}

} // namespace platform
