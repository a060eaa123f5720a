#pragma once

// The colour space a Windows bitmap's V4 or V5 info header declares, as a conversion of its
// decoded pixels (4-byte B, G, R, A).

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace platform::colour {
class Conversion;
class Destination;
} // namespace platform::colour

namespace platform {

// Reads size bytes of the file at offset; an empty array (or a throw) when they are not all there.
using ReadProfileBytes = std::function<QByteArray(qint64 offset, qint64 size)>;

// info holds the info header's infoSize bytes. sRGB and the Windows colour space need nothing
// (untagged); a calibrated space is made from its primaries and gammas; an embedded profile is
// read from where the header says (from the start of the info header); a linked profile names
// another file, which is never opened. Whatever cannot be used counts as untagged, silently.
void ChooseBitmapConversion(const std::uint8_t* info, std::uint32_t infoSize, const ReadProfileBytes& read,
    const colour::Destination* destination, colour::Conversion* conversion);

} // namespace platform
