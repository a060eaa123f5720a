#pragma once

// One message a packet over a SOCK_SEQPACKET socket, with at most one descriptor beside it.

#include <cstddef>
#include <sys/types.h>

namespace protocol {

// Sends size bytes and fd (-1: none) as one packet. False on any failure (errno kept).
bool Send(int socket, const void* data, std::size_t size, int fd = -1);

enum class Received {
    Message, // size bytes in data, *fd a descriptor sent beside them or -1
    Again, // nothing waiting (a non-blocking socket)
    Closed, // the other end has gone, or the socket cannot be read
    Broken, // a cut packet, or more descriptors than one (all closed)
};

// Receives one packet into data (room for capacity bytes); a packet longer than that is Broken.
// Descriptors come close-on-exec; the caller owns *fd.
Received Receive(int socket, void* data, std::size_t capacity, std::size_t* size, int* fd, bool wait);

} // namespace protocol
