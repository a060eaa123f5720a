// libFuzzer target: finding the JPEG preview of a camera RAW file. The preview handed on must be
// bytes of the input that start a JPEG stream, turned by an orientation EXIF knows.

#include "decoder/Adapter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The adapter hands on a JPEG stream and never asks for pixels.
class NoPixels final : public decoder::Sink {
public:
    unsigned char* Begin(const decoder::Layout&) override { std::abort(); }
    void Rows(int) override {}
    bool Cancelled() override { return false; }
    unsigned char* EndFrame(int, bool) override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NoPixels sink;
    const decoder::Outcome outcome = decoder::DecodeRaw({data, size, 0, 0, std::uint64_t{64} << 20}, sink);
    if (outcome.status != decoder::Status::Ok)
        return 0;
    const auto& jpeg = outcome.jpeg;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || outcome.jpegOrientation < 1
        || outcome.jpegOrientation > 8 || !::memmem(data, size, jpeg.data(), jpeg.size()))
        std::abort();
    return 0;
}
