#include "confine/Confine.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <seccomp.h>

namespace confine {

namespace {

// Taken before Confine, while /proc can be read; the base of LimitAddressSpace.
std::atomic<std::uint64_t> mappedAtStart{0};

bool WriteFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t length = std::strlen(text);
    const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
    return ::close(fd) == 0 && written;
}

// A root of its own: an empty tmpfs, made read-only, with the old root detached. Any folder
// that exists serves as the mount point: it is covered, never written.
bool EmptyRoot()
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (const char* point : {"/tmp", "/mnt", "/run", "/dev", "/proc"}) {
        if (::mount("glimora", point, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,mode=0555") != 0)
            continue;
        if (::chdir(point) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 || ::umount2(".", MNT_DETACH) != 0
            || ::chdir("/") != 0)
            return false;
        return ::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                   nullptr)
            == 0;
    }
    return false;
}

bool Namespaces()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWPID) != 0)
        return false;
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
    if (!WriteFile("/proc/self/uid_map", map) || !WriteFile("/proc/self/setgroups", "deny"))
        return false;
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
    return WriteFile("/proc/self/gid_map", map) && EmptyRoot();
}

// Adds each rule; false when one cannot be had.
struct Filter {
    scmp_filter_ctx context;
    bool ok = true;

    void Allow(int call) { ok = ok && seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0) == 0; }
    void Refuse(int call, int error)
    {
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ERRNO(error), call, 0) == 0;
    }
    template <typename... Compare>
    void AllowIf(int call, Compare... compare)
    {
        ok = ok && seccomp_rule_add(context, SCMP_ACT_ALLOW, call, sizeof...(compare), compare...) == 0;
    }
    bool Load() { return ok && seccomp_load(context) == 0; }
};

// What a decoder needs: reads and writes on its descriptors, messages on its socket, memory and
// memfds, threads, time. What it must not do but libraries may try (opening a file, a socket,
// running a program, tracing) fails with EPERM, so a library that probes sees an error; every
// other call kills the process.
bool DecoderFilter()
{
    Filter f{seccomp_init(SCMP_ACT_KILL_PROCESS)};
    if (!f.context)
        return false;
    for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
             SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(recvmsg), SCMP_SYS(sendmsg),
             SCMP_SYS(recvfrom), SCMP_SYS(sendto), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk),
             SCMP_SYS(madvise), SCMP_SYS(memfd_create), SCMP_SYS(ftruncate), SCMP_SYS(fcntl), SCMP_SYS(futex),
             SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(clock_nanosleep),
             SCMP_SYS(nanosleep), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn),
             SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack), SCMP_SYS(getpid),
             SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
             SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(getrandom), SCMP_SYS(restart_syscall),
             SCMP_SYS(membarrier)})
        f.Allow(call);
    // fstat by descriptor only: a path would tell what exists outside.
    f.AllowIf(SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    // No page ever becomes executable after the start.
    f.AllowIf(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    f.AllowIf(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // Threads, never processes; clone3 hides its flags from the filter, so the C library is told
    // it is missing and falls back to clone.
    f.AllowIf(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    f.Refuse(SCMP_SYS(clone3), ENOSYS);
    // Signals to its own threads only (abort, the C++ runtime).
    f.AllowIf(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()), 0));
    // Only the address-space limit, of itself; raising it is the system's to refuse.
    f.AllowIf(SCMP_SYS(prlimit64), SCMP_A0(SCMP_CMP_EQ, 0, 0), SCMP_A1(SCMP_CMP_EQ, RLIMIT_AS, 0));
    // Libraries size their work by the machine's memory and name their threads; neither reaches
    // anything outside.
    f.Allow(SCMP_SYS(sysinfo));
    f.AllowIf(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME, 0));
    // The sanitizers test whether memory can be read by writing it into a pipe.
    if (kSanitized)
        f.Allow(SCMP_SYS(pipe2));
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(socket),
             SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace)})
        f.Refuse(call, EPERM);
    const bool loaded = f.Load();
    seccomp_release(f.context);
    return loaded;
}

// The parent outside the namespaces only waits.
bool WaiterFilter()
{
    Filter f{seccomp_init(SCMP_ACT_KILL_PROCESS)};
    if (!f.context)
        return false;
    for (int call : {SCMP_SYS(wait4), SCMP_SYS(waitid), SCMP_SYS(exit), SCMP_SYS(exit_group),
             SCMP_SYS(rt_sigreturn), SCMP_SYS(restart_syscall), SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigprocmask)})
        f.Allow(call);
    const bool loaded = f.Load();
    seccomp_release(f.context);
    return loaded;
}

[[noreturn]] void WaitAndMirror(pid_t child)
{
    ::close_range(0, ~0U, 0);
    WaiterFilter();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                                          : 127);
}

bool Limits(pid_t parent)
{
    // Ends with its parent, and at once when the parent has gone already.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(127);
    const rlimit none{0, 0};
    const rlimit files{8, 8};
    return ::setrlimit(RLIMIT_CORE, &none) == 0 && ::setrlimit(RLIMIT_NOFILE, &files) == 0;
}

} // namespace

std::uint64_t MappedBytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file)
        return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(file, "%llu", &pages) == 1;
    std::fclose(file);
    return read ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

Layers Confine(pid_t parent)
{
    Layers layers;
    mappedAtStart.store(MappedBytes());
    layers.limits = Limits(parent);
    layers.namespaces = Namespaces();
    if (layers.namespaces) {
        const pid_t child = ::fork();
        if (child < 0)
            ::_exit(127);
        if (child > 0)
            WaitAndMirror(child);
        // The first process of the new PID namespace: its parent is outside, so getppid() gives 0.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            ::_exit(127);
    }
    // After the maps are written: a process that is not dumpable cannot write its own.
    layers.limits = ::prctl(PR_SET_DUMPABLE, 0) == 0 && layers.limits;
    layers.seccomp = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && DecoderFilter();
    return layers;
}

bool LimitAddressSpace(std::uint64_t bytes)
{
    const std::uint64_t base = mappedAtStart.load();
    if (base == 0)
        return false;
    const rlimit limit{base + bytes, base + bytes};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace confine
