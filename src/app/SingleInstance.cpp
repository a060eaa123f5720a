#include "app/SingleInstance.h"

#include "platform/errors/ErrorReport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QWidget>
#include <QWindow>

#include <algorithm>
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

// A token is a short opaque string (a UUID or the like); a peer sending more sends no token.
constexpr qsizetype kLongestToken = 4096;

// Writes all of bytes, for a peer that may have gone (no SIGPIPE).
void SendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += n;
    }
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
    QString wayland = QStringLiteral("wayland/") + (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    QString x11 = QStringLiteral("x11/") + NormalisedX11(x11Display);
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
    QString name = QString::fromLatin1(InstanceName);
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

TSingleInstance::Role TSingleInstance::Claim(std::chrono::milliseconds patience, const QString& activationToken)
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
            SendAll(fd, activationToken.toUtf8());
            close(fd);
            return Role::Secondary;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Role::Secondary;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TSingleInstance::Listen(std::function<void(const QString&)> onNotify)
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
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        pending_[fd];
        Read(fd); // a launch writes its token and closes at once: mostly all is there already
        if (listenFd_ < 0)
            return;
    }
}

// Reads what the peer on fd has sent so far; delivers the notification once it has closed.
void TSingleInstance::Read(int fd)
{
    Pending& pending = pending_.at(fd);
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            // Only the first bytes matter: more than a token makes it no token at all.
            if (pending.bytes.size() <= kLongestToken)
                pending.bytes.append(buffer, std::min<qsizetype>(n, kLongestToken + 1 - pending.bytes.size()));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!pending.notifier) {
                pending.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                QObject::connect(pending.notifier.get(), &QSocketNotifier::activated, pending.notifier.get(),
                    [this, fd] { Read(fd); });
            }
            return;
        }
        Deliver(fd); // closed, or failed: either way the launch has said all it will
        return;
    }
}

void TSingleInstance::Deliver(int fd)
{
    auto found = pending_.find(fd);
    const QByteArray bytes = found->second.bytes;
    if (QSocketNotifier* notifier = found->second.notifier.release()) {
        // Called from this notifier's own signal: it goes once that returns.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    pending_.erase(found);
    close(fd);
    QString token;
    if (bytes.size() <= kLongestToken && !bytes.contains('\0')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        token = utf8(bytes);
        if (utf8.hasError())
            token.clear();
    }
    if (onNotify_)
        platform::Guarded([&] { onNotify_(token); });
}

void TSingleInstance::StopListening()
{
    notifier_.reset();
    for (auto& [fd, pending] : pending_) {
        pending.notifier.reset();
        close(fd);
    }
    pending_.clear();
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

void RestoreInstance(QWidget& mainWindow, const QString& activationToken)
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
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        && mainWindow.windowHandle()) {
        // Qt's xdg-shell integration passes a token found in XDG_ACTIVATION_TOKEN to the
        // compositor's xdg_activation_v1 with the next activation request and then clears it;
        // on a compositor without that protocol nothing happens, so it is cleared here as well.
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
        mainWindow.windowHandle()->requestActivate();
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }
    // Called from a socket event, after which nothing would send the request to the display.
    QGuiApplication::sync();
}

} // namespace app
