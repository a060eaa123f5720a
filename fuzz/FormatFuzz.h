#pragma once

// What the format adapters' fuzz targets share: the adapter called over the input with a small
// budget, so that declared sizes beyond it stop at the size check, into the tests' sink, whose
// frames are then read back whole.

#include "decoder/MemorySink.h"

#include <cstddef>
#include <cstdint>

namespace fuzzing {

inline int DecodeOne(decoder::Outcome (*adapter)(const decoder::Input&, decoder::Sink&), const std::uint8_t* data, std::size_t size)
{
    decoder::Input input;
    input.data = data;
    input.size = size;
    input.budget = std::uint64_t{64} << 20;
    testing::MemorySink sink(input.budget);
    const decoder::Outcome outcome = adapter(input, sink);
    for (std::size_t i = 0; i < sink.Frames(); ++i)
        (void)sink.Frame(i);
    (void)outcome;
    return 0;
}

} // namespace fuzzing
