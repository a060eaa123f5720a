#include "app/SingleInstance.h"

#include "platform/errors/ErrorReport.h"

#include <QCryptographicHash>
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

// The longest key kept readable in a name; a socket path must stay under 108 bytes.
constexpr qsizetype kLongestKey = 40;

// "[host]:number[.screen]" without the screen; anything else as it is.
QString NormalisedX11(const QString& display)
{
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return display;
    const QString host = display.left(colon);
    QString number = display.mid(colon + 1);
    const qsizetype dot = number.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        number.truncate(dot);
    return host + QLatin1Char(':') + number;
}

} // namespace

QString DisplayKey(const QString& platform, const QString& x11Display, const QString& waylandDisplay)
{
    const QString wayland = QStringLiteral("wayland/") + (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    const QString x11 = QStringLiteral("x11/") + NormalisedX11(x11Display);
    if (platform.isEmpty())
        return !waylandDisplay.isEmpty() ? wayland : !x11Display.isEmpty() ? x11 : QString();
    // A list ("wayland;xcb") is tried in order, as Qt does: the first one with a display.
    const QStringList choices = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& choice : choices) {
        if (choice.startsWith(QLatin1String("wayland")) && (!waylandDisplay.isEmpty() || choices.size() == 1))
            return wayland;
        if (choice.startsWith(QLatin1String("xcb")) && !x11Display.isEmpty())
            return x11;
    }
    return QString();
}

QString DisplayKey()
{
    return DisplayKey(qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
        qEnvironmentVariable("WAYLAND_DISPLAY"));
}

QString InstanceNameFor(const QString& displayKey)
{
    const QString name = QString::fromLatin1(InstanceName);
    if (displayKey.isEmpty())
        return name;
    const QString kind = displayKey.section(QLatin1Char('/'), 0, 0);
    const QByteArray display = displayKey.section(QLatin1Char('/'), 1).toUtf8().toPercentEncoding();
    if (display.size() <= kLongestKey)
        return name + QLatin1Char('-') + kind + QLatin1Char('-') + QString::fromLatin1(display);
    const QByteArray hash = QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(32);
    return name + QLatin1Char('-') + kind + QStringLiteral("-h") + QString::fromLatin1(hash);
}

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

TSingleInstance::TSingleInstance(QString folder, QString name) : folder_(std::move(folder)), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance()
{
    StopListening();
    if (lockFd_ >= 0)
        close(lockFd_);
}

QString TSingleInstance::SocketPath() const
{
    return folder_ + QLatin1Char('/') + name_;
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

void TSingleInstance::Release()
{
    StopListening();
    if (lockFd_ >= 0)
        close(lockFd_);
    lockFd_ = -1;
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
