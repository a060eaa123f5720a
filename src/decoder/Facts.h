#pragma once

// The facts of a picture for the properties window, read from its bytes without decoding its
// pixels: the format, the size upright, the colour profile's description and the EXIF fields.

#include "protocol/Protocol.h"

#include <cstddef>
#include <cstdint>

namespace decoder {

// named: the format the file's name says (see Sniff). Whatever cannot be read stays empty; a
// format whose library reads its size only while it decodes is asked through its adapter, which
// stops before its first pixel.
protocol::Facts FactsOf(const unsigned char* data, std::size_t size, protocol::Format named, std::uint64_t budget);

} // namespace decoder
