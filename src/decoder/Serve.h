#pragma once

// The decoder's one request: reads it from the socket (protocol/Protocol.h), decodes the file
// sent with it into a memfd and answers, or, asked for the picture's facts, answers with them
// (decoder/Facts.h) and no pixels. A decoder serves one picture and ends, so nothing of
// one file is ever left in the process that reads the next.

#include "decoder/Adapter.h"
#include "protocol/Protocol.h"

#include <cstdint>

namespace decoder {

// Returns the exit code: 0 after a Done of any status or the facts, 2 when the viewer broke the protocol or
// went away.
int Serve(int socket, std::uint32_t layers);

// The adapter of a format (null for JPEG and bitmaps, which have decoders of their own).
using Adapter = Outcome (*)(const Input&, Sink&);
Adapter AdapterOf(protocol::Format format);

} // namespace decoder
