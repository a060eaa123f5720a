// libFuzzer target: decoding the input as a HEIF, HEIC or AVIF file through its adapter.

#include "FormatFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzing::DecodeOne(decoder::DecodeHeif, data, size); }
