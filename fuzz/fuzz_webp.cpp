// libFuzzer target: the WebP adapter of the decoder process over one file.

#include "AdapterFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzing::Feed(decoder::DecodeWebp, data, size);
}
