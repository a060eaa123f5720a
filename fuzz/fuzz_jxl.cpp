// libFuzzer target: decoding the input as a JPEG XL file through its adapter, within a small
// budget so that declared sizes beyond it stop at the size check.

#include "FormatSink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    decoder::Input input;
    input.data = data;
    input.size = size;
    input.budget = std::uint64_t{64} << 20;
    fuzzing::FormatSink sink(input.budget);
    const decoder::Outcome outcome = decoder::DecodeJxl(input, sink);
    volatile unsigned sum = sink.Sum() + unsigned(outcome.message.size() + outcome.jpeg.size());
    (void)sum;
    return 0;
}
