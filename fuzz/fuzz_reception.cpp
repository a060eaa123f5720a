// The viewer's side of the decoder protocol: random messages, with memfds of random sizes (or
// other descriptors) beside them, as a decoder taken over by a hostile file could send.
// Each record of the input: a control byte, a length byte, that many bytes of message. Control
// bit 0-1: what goes beside it (nothing, a sealable memfd, a memfd without sealing, a pipe);
// bit 2: the message starts with a valid head of kind (control >> 3) % 9 (a Facts message is
// then as long as one, the bytes given first, zeros after); the memfd's size is taken from the
// next input bytes. An input starting with 'F' is the answer to a request for facts.

#include "protocol/Reception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int Descriptor(int kind, std::uint32_t size)
{
    if (kind == 3) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return -1;
        ::close(pipe[1]);
        return pipe[0];
    }
    const int fd = ::memfd_create("fuzz", MFD_CLOEXEC | (kind == 1 ? MFD_ALLOW_SEALING : 0));
    if (fd >= 0 && ::ftruncate(fd, size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    protocol::Reception reception(std::uint64_t{16} << 20);
    std::size_t at = 0;
    if (size > 0 && data[0] == 'F') {
        reception.ExpectFacts();
        at = 1;
    }
    while (at + 2 <= size) {
        const std::uint8_t control = data[at];
        std::size_t length = data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        alignas(protocol::Facts) unsigned char message[std::max<std::size_t>(256, sizeof(protocol::Facts))]{};
        std::memcpy(message, data + at, length);
        at += length;
        if (control & 4) {
            protocol::Head head;
            head.kind = protocol::Kind((control >> 3) % 9);
            std::memcpy(message, &head, sizeof head);
            length = std::max(length, head.kind == protocol::Kind::Facts ? sizeof(protocol::Facts) : sizeof head);
        }
        std::uint32_t memfdSize = 0;
        if (at + 4 <= size) {
            std::memcpy(&memfdSize, data + at, 4);
            at += 4;
        }
        const int kind = control & 3;
        const int fd = kind ? Descriptor(kind, memfdSize % (std::uint32_t{32} << 20)) : -1;
        const auto event = reception.Take(message, length, fd);
        if (event == protocol::Reception::Event::Header || event == protocol::Reception::Event::Done) {
            // Whatever was taken must be readable to its end.
            if (const auto& pixels = reception.PixelsSoFar()) {
                volatile unsigned char sum = 0;
                for (std::size_t i = 0; i < pixels->Length(); i += 4096)
                    sum = sum + pixels->Data()[i];
                sum = sum + pixels->Data()[pixels->Length() - 1];
            }
        }
    }
    return 0;
}
