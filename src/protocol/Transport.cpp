/*
 * Carries one packet per call over a socket, with at most one file descriptor riding along as
 * SCM_RIGHTS ancillary data. Send attaches a control message only when it has a descriptor;
 * Receive first gathers the descriptors that arrived and then decides whether the packet is
 * acceptable, so the caller sees all of it or nothing. Both repeat a call that a signal
 * interrupted, and neither keeps state between calls.
 */
#include "protocol/Transport.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace protocol {

namespace {
constexpr int kMaxFds = 4; // room to see (and close) more than the one allowed
}

bool Send(int socket, const void* data, std::size_t size, int fd)
{
    iovec io{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which ends
        // the process by default; here it becomes an ordinary failure.
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == size;
        if (errno != EINTR)
            return false;
    }
}

Received Receive(int socket, void* data, std::size_t capacity, std::size_t* size, int* fd, bool wait)
{
    *fd = -1;
    *size = 0;
    iovec io{data, capacity};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))]{};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Again : Received::Closed;

    int fds[kMaxFds];
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the header as well as the payload, so two descriptors leave 8 bytes, and
        // 8 / 4 = 2.
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n && count < kMaxFds; ++i)
            std::memcpy(&fds[count++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
    }
    const bool cut = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    // Received descriptors are already open in this process, so refusing the packet without
    // closing them would leak them.
    if (cut || count > 1) {
        for (int i = 0; i < count; ++i)
            ::close(fds[i]);
        return Received::Broken;
    }
    if (got == 0 && count == 0)
        return Received::Closed; // a SEQPACKET peer that has gone reads as an empty packet
    *fd = count ? fds[0] : -1;
    *size = static_cast<std::size_t>(got);
    return Received::Message;
}

} // namespace protocol
