#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

// One instance per user and display. The running instance holds an exclusive lock on
// "<name>.lock" and listens on the local socket "<name>" beside it, in the user's private
// runtime folder; the name carries the display ("GlimoraClass-x11-%3A1" for DISPLAY=:1). A
// later launch on the same display that finds the lock taken connects to the socket and closes
// it again: that is the whole notification.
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
// ours that nobody else may enter, otherwise "<tmpDir>/glimora-<uid>", made with mode 0700 when
// missing and accepted only on the same terms. Empty when neither will do.
QString InstanceFolder(const QString& runtimeDir, const QString& tmpDir = QStringLiteral("/tmp"));
QString InstanceFolder(); // from the environment

class TSingleInstance {
public:
    enum class Role {
        Primary,   // this process is the instance
        Secondary, // another instance runs and has been notified
        Unguarded, // no private folder or socket: run without the check
    };

    explicit TSingleInstance(QString folder, QString name = QString::fromLatin1(InstanceName));
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock and starts listening, or notifies the instance that holds it. While an
    // instance holds the lock without listening (starting or ending), keeps trying for
    // `patience`; after that an unanswering instance counts as notified.
    Role Claim(std::chrono::milliseconds patience = std::chrono::seconds(5));

    // Calls onNotify from the event loop (any loop, modal ones too) for every later launch.
    // Needs the application object; launches made before this call are delivered then.
    void Listen(std::function<void()> onNotify);

    // Stops listening and removes the socket; the lock is kept until the process ends, so a
    // launch from now on waits for it and becomes the next instance.
    void StopListening();

    // Stops listening and gives up the lock: a launch from now on becomes the next instance at
    // once, while this process ends.
    void Release();

    QString SocketPath() const;
    QString LockPath() const;

private:
    void Accept();

    QString folder_;
    QString name_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onNotify_;
};

// The running instance's answer to a later launch: a minimized main window is restored;
// otherwise the window comes to the top of the ordinary windows, keeping its position and
// size, without staying above them.
void RestoreInstance(QWidget& mainWindow);

} // namespace app
