// libFuzzer target: the TIFF adapter of the decoder process over one file.

#include "AdapterFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzing::Feed(decoder::DecodeTiff, data, size);
}
