// libFuzzer target: the PNG adapter over any bytes, with a budget small enough that bombs and
// absurd sizes stop at its size check.

#include "FormatSink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzing::Fuzz(decoder::DecodePng, data, size, std::uint64_t{64} << 20);
}
