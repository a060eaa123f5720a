#include "app/SingleInstance.h"

#include "platform/ErrorReport.h"

#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {

namespace {

bool IsPrivateFolder(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

int Connect(const QString& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listening socket at path, readable and writable by its owner only.
int ListenAt(const QString& path)
{
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    unlink(address.sun_path); // left behind by an instance that died
    const mode_t oldMask = umask(077);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(oldMask);
    if (bound != 0 || chmod(address.sun_path, 0600) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString InstanceFolder(const QString& runtimeDir, const QString& tmpDir)
{
    sockaddr_un address;
    if (IsPrivateFolder(runtimeDir) && FillAddress(runtimeDir + QLatin1Char('/') + QLatin1String(InstanceName), address))
        return runtimeDir;
    const QString own = tmpDir + QStringLiteral("/glimora-") + QString::number(geteuid());
    mkdir(QFile::encodeName(own).constData(), 0700);
    return IsPrivateFolder(own) ? own : QString();
}

QString InstanceFolder()
{
    return InstanceFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

TSingleInstance::TSingleInstance(QString folder) : folder_(std::move(folder)) {}

TSingleInstance::~TSingleInstance()
{
    StopListening();
    if (lockFd_ >= 0)
        close(lockFd_);
}

QString TSingleInstance::SocketPath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(InstanceName);
}

QString TSingleInstance::LockPath() const
{
    return SocketPath() + QStringLiteral(".lock");
}

TSingleInstance::Role TSingleInstance::Claim(std::chrono::milliseconds patience)
{
    if (folder_.isEmpty())
        return Role::Unguarded;
    lockFd_ = open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return Role::Unguarded;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            listenFd_ = ListenAt(SocketPath());
            if (listenFd_ >= 0)
                return Role::Primary;
            // Nobody could reach us: leave the name to the next launch.
            close(lockFd_);
            lockFd_ = -1;
            return Role::Unguarded;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Role::Unguarded;
        const int fd = Connect(SocketPath());
        if (fd >= 0) {
            close(fd);
            return Role::Secondary;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Role::Secondary;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TSingleInstance::Listen(std::function<void()> onNotify)
{
    if (listenFd_ < 0)
        return;
    onNotify_ = std::move(onNotify);
    notifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    // Launches made before this point wait in the socket's queue for the first loop that runs.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Accept(); });
}

void TSingleInstance::Accept()
{
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        close(fd); // the connection is the message; whatever it carries is ignored
        if (onNotify_)
            platform::Guarded(onNotify_);
        if (listenFd_ < 0)
            return;
    }
}

void TSingleInstance::StopListening()
{
    notifier_.reset();
    if (listenFd_ < 0)
        return;
    unlink(QFile::encodeName(SocketPath()).constData());
    close(listenFd_);
    listenFd_ = -1;
}

void RestoreInstance(QWidget& mainWindow)
{
    if (mainWindow.windowState() & Qt::WindowMinimized) {
        mainWindow.setWindowState(mainWindow.windowState() & ~Qt::WindowMinimized);
        mainWindow.show();
    } else {
        // A stacking request, not the stays-on-top state: the window manager puts a window
        // whose above state is taken away back where it was.
        mainWindow.show();
        mainWindow.raise();
    }
    // Called from a socket event, after which nothing would send the request to the display.
    QGuiApplication::sync();
}

} // namespace app
