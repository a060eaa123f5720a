// Tries, from inside the decoder's confinement, what a decoder taken over by a hostile file
// would try, and prints how each attempt ended: "name ok" or "name errno-name".
// Usage: confine_probe PARENT-PID HOME-FILE [no-namespaces | forbidden-call]

#include "confine/Confine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <seccomp.h>

namespace {

void Report(const char* name, long result)
{
    std::printf("%s %s\n", name, result >= 0 ? "ok" : strerrorname_np(errno));
    std::fflush(stdout);
}

// What a container's own filter does: new namespaces are refused.
void ForbidNamespaces()
{
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    seccomp_load(context);
    seccomp_release(context);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* mode = argc > 3 ? argv[3] : "";
    if (std::strcmp(mode, "no-namespaces") == 0)
        ForbidNamespaces();
    const confine::Layers layers = confine::Confine(static_cast<pid_t>(std::atoll(argv[1])));
    std::printf("layers %d %d %d\n", layers.namespaces, layers.seccomp, layers.limits);
    std::fflush(stdout);
    if (std::strcmp(mode, "forbidden-call") == 0) {
        // Not on the allow-list, and not one refused with an error: the process is killed.
        Report("fork", ::syscall(SYS_fork));
        return 0;
    }
    Report("open-passwd", ::open("/etc/passwd", O_RDONLY));
    Report("open-home", ::open(argv[2], O_RDONLY));
    Report("openat-root", ::syscall(SYS_openat, AT_FDCWD, "/", O_RDONLY | O_DIRECTORY));
    Report("socket-inet", ::socket(AF_INET, SOCK_STREAM, 0));
    Report("socket-unix", ::socket(AF_UNIX, SOCK_STREAM, 0));
    char* const none[] = {nullptr};
    Report("execve", ::execve("/bin/true", none, none));
    Report("ptrace", ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
    // As the decoder does: exit checks of the sanitizers would reach for refused calls.
    ::_exit(0);
}
