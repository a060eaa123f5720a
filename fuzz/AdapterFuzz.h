#pragma once

// One fuzzing input through a format adapter, into a sink that keeps the frames in memory. The
// budget is small, so that the sizes a few bytes can declare stop at the size check; every third
// input asks for a small size, for the adapters that decode at a scale.

#include "decoder/Adapter.h"
#include "decoder/MemorySink.h"

#include <cstddef>
#include <cstdint>

namespace fuzzing {

inline int Feed(decoder::Outcome (*decode)(const decoder::Input&, decoder::Sink&), const std::uint8_t* data,
    std::size_t size)
{
    constexpr std::uint64_t kBudget = std::uint64_t{64} << 20;
    testing::MemorySink sink(kBudget);
    decoder::Input input;
    input.data = data;
    input.size = size;
    input.needWidth = input.needHeight = size % 3 == 0 ? 48 : 0;
    input.budget = kBudget;
    decode(input, sink);
    return 0;
}

} // namespace fuzzing
