// libFuzzer target: the GIF adapter over any bytes, with a budget small enough that absurd
// screens stop at its size check and that a few bytes declaring a large screen stay quick.

#include "FormatSink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzing::Fuzz(decoder::DecodeGif, data, size, std::uint64_t{16} << 20);
}
