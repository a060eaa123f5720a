#pragma once

// Which format a file is, by its first bytes: a file named .jpg that holds a PNG is a PNG.

#include "protocol/Protocol.h"

#include <cstddef>

namespace protocol {

// The format the bytes start as; named: the format the file's name says, which counts where the
// bytes tell none, and where a camera's RAW file starts as the TIFF it is built on.
Format Sniff(const unsigned char* data, std::size_t size, protocol::Format named);

} // namespace protocol
