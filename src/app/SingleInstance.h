#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
class QWidget;

// One instance per user and display. The running instance holds an exclusive lock on
// "<name>.lock" and listens on the local socket "<name>" beside it, in the user's private
// runtime folder; the name carries the display ("GlimoraClass-x11-%3A1" for DISPLAY=:1). A
// later launch on the same display that finds the lock taken connects to the socket, writes the
// activation token its launcher gave it (nothing when it has none) and closes it again: that is
// the whole notification. A launch given a path to open writes a NUL and the path's absolute
// bytes after the token; an instance that reads no NUL takes the launch as one without a path.
// On Wayland only a token lets a window come forward.
namespace app {

inline constexpr const char* InstanceName = "GlimoraClass";

// The display a launch shows its window on, normalised: "x11/<host>:<number>" without the screen
// (":1" and ":1.0" are one display; the host is kept, so "localhost:1" is another), or
// "wayland/<WAYLAND_DISPLAY>" when the program runs on Wayland (platform "wayland...", or no
// platform named and WAYLAND_DISPLAY set; a list such as "wayland;xcb" is tried in order).
// Empty for other platforms or no display at all.
QString DisplayKey(const QString& platform, const QString& x11Display, const QString& waylandDisplay);
QString DisplayKey(); // from QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY

// The lock's and socket's base name for a display key, safe as a file name and short enough for a
// socket path: "GlimoraClass-<kind>-<display>", the display with every byte outside
// [A-Za-z0-9._~-] percent-encoded, or by its hash when long; just "GlimoraClass" without a key.
QString InstanceNameFor(const QString& displayKey);

// The folder for the lock and the socket: runtimeDir ($XDG_RUNTIME_DIR) when it is a folder of
// ours that nobody else may enter. Otherwise the first of "<tmpDir>/glimora-<uid>",
// "<tmpDir>/glimora-<uid>-1", "-2", ... that is such a folder, made with mode 0700 when missing:
// a name someone else took first (another owner, open to others, a link, a file) is passed
// over, and every launch of the user walks the same names, so all of them meet in one folder.
// Empty when none of the first few will do.
QString InstanceFolder(const QString& runtimeDir, const QString& tmpDir = QStringLiteral("/tmp"));
QString InstanceFolder(); // from the environment: $XDG_RUNTIME_DIR, and $TMPDIR or else /tmp

class TSingleInstance {
public:
    enum class Role {
        Primary, // this process is the instance
        Secondary, // another instance runs and has been notified
        Unguarded, // no private folder or socket: run without the check
    };

    explicit TSingleInstance(QString folder, QString name = QString::fromLatin1(InstanceName));
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock and starts listening, or notifies the instance that holds it, handing it
    // activationToken and, when not empty, the absolute path to open. While an instance holds
    // the lock without listening (starting or ending), keeps trying for `patience`; after that
    // an unanswering instance counts as notified.
    Role Claim(std::chrono::milliseconds patience = std::chrono::seconds(5),
        const QString& activationToken = QString(), const QByteArray& path = QByteArray());

    // Calls onNotify from the event loop (any loop, modal ones too) for every later launch, with
    // the activation token it sent: empty when it sent none, or something no token can be (too
    // long, not UTF-8). The path is empty when the launch sent none, or none a path can be (not
    // absolute, longer than the system's paths, a NUL in it). A launch still sending delays no
    // other. The launches that arrive
    // together are handed over in one posted call, never from inside the socket's handlers, so
    // onNotify may talk to the display. Of the connections still sending only the newest few
    // are kept: a flood of them costs neither descriptors nor memory. Needs the application
    // object; launches made before this call are delivered then.
    void Listen(std::function<void(const QString& activationToken, const QByteArray& path)> onNotify);

    // Stops listening and removes the socket; the lock is kept until the process ends, so a
    // launch from now on waits for it and becomes the next instance.
    void StopListening();

    // Stops listening and gives up the lock: a launch from now on becomes the next instance at
    // once, while this process ends.
    void Release();

    QString SocketPath() const;
    QString LockPath() const;

    // How many connections still sending are held at most; the oldest goes for a new one.
    static constexpr std::size_t MostPending = 64;

private:
    struct Pending {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray bytes;
    };
    using PendingMap = std::map<quint64, Pending>;
    struct Launch {
        QString activationToken;
        QByteArray path;
    };
    // What a finished launch sent, checked: nothing in it is trusted.
    static Launch ReadLaunch(const QByteArray& bytes);

    void Accept();
    void Read(quint64 id);
    void Finish(PendingMap::iterator pending);
    void Drop(PendingMap::iterator pending);
    void DeliverArrived();

    QString folder_;
    QString name_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const QString&, const QByteArray&)> onNotify_;
    PendingMap pending_; // connections still sending, oldest first
    quint64 nextId_ = 0;
    std::vector<Launch> arrived_; // finished launches, for the posted delivery
    bool deliveryPosted_ = false;
};

// The running instance's answer to a later launch: a minimized main window is restored;
// otherwise the window comes to the top of the ordinary windows, keeping its position and
// size, without staying above them. On Wayland, where a program can neither raise nor restore
// its own window, the launch's activation token asks the compositor to bring it forward; without
// a token (or without xdg_activation_v1 in the compositor) it stays where it is.
void RestoreInstance(QWidget& mainWindow, const QString& activationToken = QString());

} // namespace app
