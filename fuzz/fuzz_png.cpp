// libFuzzer target: the PNG adapter over any bytes, with a budget small enough that bombs and
// absurd sizes stop at its size check. Every chunk's checksum would stop nearly every mutation
// at the first chunk, so for half the inputs the checksums are made right before the decode.

#include "FormatSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::uint32_t Crc(const std::uint8_t* data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Each chunk after the signature: length, type, data, checksum of type and data.
void FixChecksums(std::vector<std::uint8_t>& file)
{
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16
            | std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (length > file.size() - at - 12)
            break;
        const std::uint32_t crc = Crc(file.data() + at + 4, length + 4);
        std::uint8_t* out = file.data() + at + 8 + length;
        for (int i = 0; i < 4; ++i)
            out[i] = std::uint8_t(crc >> (24 - 8 * i));
        at += length + 12;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint64_t kBudget = std::uint64_t{64} << 20;
    if (size % 2 == 0)
        return fuzzing::Fuzz(decoder::DecodePng, data, size, kBudget);
    std::vector<std::uint8_t> fixed(data, data + size);
    FixChecksums(fixed);
    return fuzzing::Fuzz(decoder::DecodePng, fixed.data(), fixed.size(), kBudget);
}
