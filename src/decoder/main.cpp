// glimora-decoder: decodes one picture for the viewer, confined (see decoder/Serve.h).
// Started by the viewer with its socket as descriptor 3 and the viewer's process id as the
// one argument.

#include "confine/Confine.h"
#include "decoder/Serve.h"

#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // One heap for every thread: each further arena would reserve address space of its own.
    mallopt(M_ARENA_MAX, 1);
    const confine::Layers layers = confine::Confine(static_cast<pid_t>(std::atoll(argv[1])));
    std::uint32_t flags = 0;
    if (layers.namespaces)
        flags |= protocol::kNamespaces;
    if (layers.seccomp)
        flags |= protocol::kSeccomp;
    if (layers.limits)
        flags |= protocol::kLimits;
    // Ends at once: the static destructors and the sanitizers' exit checks would reach for calls
    // the allow-list refuses.
    ::_exit(decoder::Serve(protocol::kSocketFd, flags));
}
