/*
 * Starts a child process joined to this one by a socket pair, and holds it through a pidfd until
 * it is killed or reaped. Launch hands out the pid, the pidfd and the near end of the pair; the
 * caller passes that value to Reap once the pidfd is readable, and to End to finish. The pid field
 * steers both: -1 means there is no process left to signal or wait for.
 */
#include "platform/decoding/Launch.h"

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::decoding {

namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void CloseAll(Launched& process)
{
    if (process.pidfd >= 0)
        ::close(process.pidfd);
    if (process.socket >= 0)
        ::close(process.socket);
    process = {};
}

} // namespace

Launched Launch(const QString& program)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    const QByteArray path = program.toLocal8Bit();
    const QByteArray parent = QByteArray::number(::getpid());
    char* const argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(parent.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 has no close-on-exec flag, so it outlives the exec although the pair
    // was made with SOCK_CLOEXEC. Actions run in the order they were added, so the closing of
    // higher descriptors must stay after this one.
    posix_spawn_file_actions_adddup2(&actions, pair[1], protocol::kSocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, protocol::kSocketFd + 1);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (failed != 0) {
        ::close(pair[0]);
        return {};
    }
    Launched process{pid, PidfdOpen(pid), pair[0]};
    const int flags = ::fcntl(process.socket, F_GETFL);
    if (process.pidfd < 0 || flags < 0 || ::fcntl(process.socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        End(process);
        return {};
    }
    return process;
}

int Reap(Launched& process)
{
    if (process.pid < 0)
        return -1;
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended yet; the zeroed si_pid tells that
    // case apart.
    if (::waitid(P_PIDFD, static_cast<id_t>(process.pidfd), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0)
        return -1;
    process.pid = -1; // reaped: End only closes
    // An exit with code 2 gives 2, an end by SIGKILL (9) gives 137.
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void End(Launched& process)
{
    if (process.pid < 0) {
        CloseAll(process);
        return;
    }
    ::syscall(SYS_pidfd_send_signal, process.pidfd, SIGKILL, nullptr, 0);
    siginfo_t info{};
    // Without WNOHANG this blocks until the process is gone; an interrupted wait is simply
    // repeated.
    while (::waitid(P_PIDFD, static_cast<id_t>(process.pidfd), &info, WEXITED) != 0 && errno == EINTR) {
    }
    CloseAll(process);
}

QString FindDecoder(const QString& folder)
{
    // Dropping the last section turns "/usr/bin/glimora" into "/usr/bin".
    const QString from = folder.isEmpty()
        ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2)
        : folder;
    for (const QString& candidate : {from + QStringLiteral("/../libexec/glimora/glimora-decoder"),
             from + QStringLiteral("/glimora-decoder")}) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.canonicalFilePath();
    }
    return {};
}

} // namespace platform::decoding
