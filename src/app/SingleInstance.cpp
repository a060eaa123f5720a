#include "app/SingleInstance.h"

#include "platform/errors/ErrorReport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {

namespace {

// A folder of ours that nobody else may enter, judged on the folder itself: opened without
// following a link, so what is checked is what the path names.
bool IsPrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    close(fd);
    return ok;
}

// How many names of the temporary folder a launch tries; a user whose names others have all
// taken runs without the check.
constexpr int kFallbackNames = 16;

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
// The longest path the system opens, its NUL included.
constexpr qsizetype kLongestPath = PATH_MAX - 1;
// What a launch may send at most: a token, its NUL and a path; a peer sending more sends neither.
constexpr qsizetype kLongestMessage = kLongestToken + 1 + kLongestPath;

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

TSingleInstance::Launch TSingleInstance::ReadLaunch(const QByteArray& bytes)
{
    Launch launch;
    if (bytes.size() > kLongestMessage)
        return launch;
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray token = nul < 0 ? bytes : bytes.left(nul);
    if (token.size() <= kLongestToken) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        launch.activationToken = utf8(token);
        if (utf8.hasError())
            launch.activationToken.clear();
    }
    if (nul >= 0) {
        const QByteArray path = bytes.mid(nul + 1);
        if (path.startsWith('/') && path.size() <= kLongestPath && !path.contains('\0'))
            launch.path = path;
    }
    return launch;
}

QString DisplayKey(const QString& platform, const QString& x11Display, const QString& waylandDisplay)
{
    QString wayland = QStringLiteral("wayland/") + (waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    QString x11 = QStringLiteral("x11/") + NormalisedX11(x11Display);
    if (platform.isEmpty())
        return !waylandDisplay.isEmpty() ? wayland : !x11Display.isEmpty() ? x11
                                                                           : QString();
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
    const QString base = tmpDir + QStringLiteral("/glimora-") + QString::number(geteuid());
    for (int i = 0; i < kFallbackNames; ++i) {
        QString folder = i == 0 ? base : base + QLatin1Char('-') + QString::number(i);
        mkdir(QFile::encodeName(folder).constData(), 0700); // fails harmlessly when taken
        if (IsPrivateFolder(folder))
            return folder;
    }
    return QString();
}

QString InstanceFolder()
{
    QString tmpDir = qEnvironmentVariable("TMPDIR");
    if (!tmpDir.startsWith(QLatin1Char('/')))
        tmpDir = QStringLiteral("/tmp");
    return InstanceFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), tmpDir);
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

TSingleInstance::Role TSingleInstance::Claim(std::chrono::milliseconds patience, const QString& activationToken,
    const QByteArray& path)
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
            // Without a path the message is the token alone, as every instance reads it.
            SendAll(fd, path.isEmpty() ? activationToken.toUtf8() : activationToken.toUtf8() + '\0' + path);
            close(fd);
            return Role::Secondary;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Role::Secondary;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TSingleInstance::Listen(std::function<void(const QString&, const QByteArray&)> onNotify)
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
    // A bounded number per call: a stream of connections leaves the loop its other work.
    for (std::size_t accepted = 0; accepted < MostPending; ++accepted) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (pending_.size() >= MostPending)
            Drop(pending_.begin());
        const quint64 id = nextId_++;
        pending_[id].fd = fd;
        Read(id); // a launch writes its token and closes at once: mostly all is there already
    }
}

// Reads what the peer has sent so far, without waiting; it is finished once the peer has closed.
void TSingleInstance::Read(quint64 id)
{
    const auto found = pending_.find(id);
    if (found == pending_.end())
        return;
    Pending& pending = found->second;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(pending.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            // Only the first bytes matter: more than a message can hold makes it no message.
            if (pending.bytes.size() <= kLongestMessage)
                pending.bytes.append(buffer, std::min<qsizetype>(n, kLongestMessage + 1 - pending.bytes.size()));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!pending.notifier) {
                pending.notifier = std::make_unique<QSocketNotifier>(pending.fd, QSocketNotifier::Read);
                QObject::connect(pending.notifier.get(), &QSocketNotifier::activated, pending.notifier.get(),
                    [this, id] { Read(id); });
            }
            return;
        }
        Finish(found); // closed, or failed: either way the launch has said all it will
        return;
    }
}

void TSingleInstance::Finish(PendingMap::iterator pending)
{
    const QByteArray bytes = pending->second.bytes;
    Drop(pending);
    arrived_.push_back(ReadLaunch(bytes));
    if (!deliveryPosted_ && notifier_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(
            notifier_.get(), [this] { DeliverArrived(); }, Qt::QueuedConnection);
    }
}

void TSingleInstance::Drop(PendingMap::iterator pending)
{
    if (QSocketNotifier* notifier = pending->second.notifier.release()) {
        // Possibly called from this notifier's own signal: it goes once that returns.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    close(pending->second.fd);
    pending_.erase(pending);
}

void TSingleInstance::DeliverArrived()
{
    deliveryPosted_ = false;
    const std::vector<Launch> launches = std::exchange(arrived_, {});
    for (const Launch& launch : launches)
        if (onNotify_)
            platform::Guarded([&] { onNotify_(launch.activationToken, launch.path); });
}

void TSingleInstance::StopListening()
{
    notifier_.reset();
    for (auto& [id, pending] : pending_) {
        pending.notifier.reset();
        close(pending.fd);
    }
    pending_.clear();
    arrived_.clear();
    deliveryPosted_ = false; // the posted delivery went with the notifier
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
    // Called from a posted call, after which the X connection might sit on the requests until
    // the next event: they are sent now, without waiting for an answer or running the loop.
    // (The offscreen platform answers as X11 too, without a connection.)
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
        xcb_flush(x11->connection());
}

} // namespace app
