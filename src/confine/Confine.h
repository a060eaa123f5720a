#pragma once

// Confinement of a process that reads hostile bytes, layer by layer (see README.md, "The decoder
// process"). Called first thing in main, before anything of the hostile input is read, while
// the process has one thread: the dynamic libraries are already mapped, so the new root can
// stay empty.

#include <cstdint>
#include <sys/types.h>

namespace confine {

// A build with AddressSanitizer or ThreadSanitizer, whose run-time needs a few more calls.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct Layers {
    bool namespaces = false; // own user, mount, network, IPC and PID namespaces; empty read-only root
    bool seccomp = false; // the system call allow-list
    bool limits = false; // small RLIMIT_NOFILE, no core, not dumpable, killed with its parent
};

// Confines the calling process, whose parent is parent (it is killed when that one ends; it
// ends at once when parent has already gone). Where the system refuses namespaces (some
// containers), the other layers still hold. With namespaces, the process forks: the child, the
// first process of the new PID namespace, returns and goes on confined; the parent stays
// outside, holds no descriptor and only waits for it, then ends as it did (code, or 128 +
// signal), so whoever started it sees the child's end.
Layers Confine(pid_t parent);

// Caps the address space (RLIMIT_AS) at what the process maps now plus bytes; the allow-list
// lets only this limit be lowered. False when it cannot be set.
bool LimitAddressSpace(std::uint64_t bytes);

// What the process maps now, from /proc (readable only before Confine): 0 when unknown.
std::uint64_t MappedBytes();

} // namespace confine
