/*
 * Exercises app::TSingleInstance and the functions that choose its folder and name, with real Unix
 * sockets, lock files and folders below temporary directories. Launches are played by several
 * objects in the test process: the first to call Claim on a folder becomes Primary and listens,
 * and later ones become Secondary and show up in its callback as a token and a path. The tests
 * wait with QTRY macros, which run the event loop, before they compare what arrived. Raw socket
 * helpers play foreign peers and the leftovers of a killed instance.
 */
#include "app/SingleInstance.h"

#include "../support/CannotRun.h"
#include "../support/ConnectionFlood.h"
#include "../support/EventQueue.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Role = app::TSingleInstance::Role;
using namespace std::chrono_literals;

namespace {

// Uses lstat, so a link is reported as a link and not as the folder it points to. The result holds
// the file type as well as the permissions, so callers mask it before comparing. A missing path
// gives 0, which fails the S_ISDIR and S_ISSOCK checks too.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A socket file with nobody listening, as a killed instance leaves it.
void LeaveStaleSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array and qstrncpy cuts what does not fit, so the path handed in
    // has to be short enough to arrive whole.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    // bind creates the socket file. A mismatch here marks the test as failed but returns only from
    // this helper, so the caller goes on.
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the file. What stays is a name to which every connect
    // is refused.
    close(fd);
}

// Connects, sends some bytes and closes, as a foreign peer might.
bool ConnectAndSend(const QString& path, const QByteArray& bytes)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    // Nothing is written unless the connection was made. Empty bytes succeed as well: write
    // returns 0, which equals the size, so the peer just connects and closes.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    close(fd);
    return ok;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Makes a private folder below tmp_. The mode given by mkpath depends on the umask, so chmod
    // sets exactly 0700. The same name gives the same folder again, so the rows of a data-driven
    // test share one, and a row can become Primary only because the instance of the row before is
    // destroyed at its end.
    QString Folder(const QString& name)
    {
        const QString path = tmp_.filePath(name);
        QDir().mkpath(path);
        chmod(QFile::encodeName(path).constData(), 0700);
        return path;
    }

private slots:
    // Runs before the other slots, and a failure here keeps them from running; Folder relies on
    // that and does not check tmp_ itself.
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // Which folder holds the lock and the socket: the runtime folder only when it is private,
    // else the first temporary name that is a private folder of ours.
    void instanceFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // how the runtime folder is made
        QTest::addColumn<QString>("fallback"); // how "<tmp>/glimora-<uid>" is found
        QTest::addColumn<QString>("next"); // how "<tmp>/glimora-<uid>-1" is found
        QTest::addColumn<QString>("expected"); // "runtime", or the name's suffix: "", "-1", "-2"
        QTest::newRow("private runtime folder") << "0700"
                                                << "missing"
                                                << "missing"
                                                << "runtime";
        QTest::newRow("runtime folder open to others") << "0755"
                                                       << "missing"
                                                       << "missing"
                                                       << "";
        QTest::newRow("no runtime folder set") << "unset"
                                               << "missing"
                                               << "missing"
                                               << "";
        QTest::newRow("runtime folder missing") << "missing"
                                                << "missing"
                                                << "missing"
                                                << "";
        QTest::newRow("runtime folder is a link") << "link"
                                                  << "missing"
                                                  << "missing"
                                                  << "";
        QTest::newRow("runtime path too long for a socket") << "long"
                                                            << "missing"
                                                            << "missing"
                                                            << "";
        QTest::newRow("own fallback exists") << "unset"
                                             << "0700"
                                             << "missing"
                                             << "";
        // In this row and the three after it the plain name exists but is no private folder of
        // this user, so the search has to move on to "-1".
        QTest::newRow("fallback open to others") << "unset"
                                                 << "0777"
                                                 << "missing"
                                                 << "-1";
        QTest::newRow("fallback is a link") << "unset"
                                            << "link"
                                            << "missing"
                                            << "-1";
        QTest::newRow("fallback is a file") << "unset"
                                            << "file"
                                            << "missing"
                                            << "-1";
        QTest::newRow("fallback owned by another user") << "unset"
                                                        << "foreign"
                                                        << "missing"
                                                        << "-1";
        // A suitable folder that already exists under the next name is reused, not skipped.
        QTest::newRow("own next name exists") << "unset"
                                              << "foreign"
                                              << "0700"
                                              << "-1";
        // Both prepared names are refused. Nothing is made under "-2" beforehand, so the call
        // itself has to create that folder.
        QTest::newRow("next name taken too") << "unset"
                                             << "foreign"
                                             << "link"
                                             << "-2";
    }
    void instanceFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, fallback);
        QFETCH(QString, next);
        QFETCH(QString, expected);
        if ((fallback == "foreign" || next == "foreign") && geteuid() != 0)
            CANNOT_RUN("making a folder of another user needs root");

        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString tmpDir = base.filePath("tmp");
        QVERIFY(QDir().mkpath(tmpDir));
        const QString own = tmpDir + "/glimora-" + QString::number(geteuid());
        // The target of the links is a private folder that would be accepted under its own path,
        // so a refusal can only be due to the link.
        const QString priv = base.filePath("private");
        QVERIFY(QDir().mkpath(priv));
        chmod(QFile::encodeName(priv).constData(), 0700);

        // For "missing" the path is set but no branch below creates it.
        QString runtimeDir = base.filePath("run");
        if (runtime == "0700" || runtime == "0755") {
            QVERIFY(QDir().mkpath(runtimeDir));
            chmod(QFile::encodeName(runtimeDir).constData(), runtime == "0700" ? 0700 : 0755);
        } else if (runtime == "unset") {
            runtimeDir.clear();
        } else if (runtime == "link") {
            QVERIFY(QFile::link(priv, runtimeDir));
        } else if (runtime == "long") {
            // The folder is private and its name is valid, so only the length speaks against it:
            // 120 characters alone exceed the 108 bytes that sun_path has on Linux.
            runtimeDir = base.filePath(QString(120, 'r'));
            QVERIFY(QDir().mkpath(runtimeDir));
            chmod(QFile::encodeName(runtimeDir).constData(), 0700);
        }

        // Prepares both temporary names by the same rules. "missing" matches no branch and leaves
        // the name free.
        for (const auto& [name, how] : {std::pair(own, fallback), std::pair(own + "-1", next)}) {
            if (how == "0700" || how == "0777" || how == "foreign") {
                QVERIFY(QDir().mkpath(name));
                // Set by chmod because mkpath is subject to the umask, which would usually take
                // bits away from 0777.
                chmod(QFile::encodeName(name).constData(), how == "0777" ? 0777 : 0700);
                if (how == "foreign")
                    QCOMPARE(chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
            } else if (how == "link") {
                QVERIFY(QFile::link(priv, name));
            } else if (how == "file") {
                QFile file(name);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        // Taken before the call, so that the last comparison shows whether anything was created
        // through a link.
        const QStringList privBefore = QDir(priv).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

        const QString folder = app::InstanceFolder(runtimeDir, tmpDir);

        if (expected == "runtime") {
            QCOMPARE(folder, runtimeDir);
        } else {
            // The expected suffix completes the name: "" stands for the plain name, "-2" for the
            // second alternative.
            QCOMPARE(folder, own + expected);
            // The mask 07777 takes in the set-id and sticky bits too, so the mode must be 0700
            // with none of them set.
            QCOMPARE(ModeOf(folder) & 07777, mode_t(0700));
            QVERIFY(S_ISDIR(ModeOf(folder)));
            // Every launch of the user finds the same folder.
            QCOMPARE(app::InstanceFolder(runtimeDir, tmpDir), folder);
        }
        // Nothing made where a link points.
        QCOMPARE(QDir(priv).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), privBefore);
    }

    // Only the first few names are tried: a user whose names are all taken runs unguarded.
    void allTemporaryNamesTaken()
    {
        // Puts plain files on the plain name and on "-1" to "-99". The test does not depend on how
        // many names are tried, as long as it is no more than these 100. The empty result is the
        // folder that withoutFolderNoCheck passes on to an instance.
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString own = base.filePath("glimora-") + QString::number(geteuid());
        for (int i = 0; i < 100; ++i) {
            QFile file(i == 0 ? own : own + "-" + QString::number(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(app::InstanceFolder(QString(), base.path()), QString());
    }

    // Many connections at once, held open and then closed together: the instance keeps only the
    // newest few, delivers what finished, and a later launch still reaches it.
    void floodOfConnections()
    {
        // The flood's connections and the instance's own ends are all open in this one process and
        // count against one limit, hence the 1000 descriptors on top.
        constexpr int kFlood = 10000;
        if (!TConnectionFlood::RaiseOpenFileLimit(kFlood + 1000))
            CANNOT_RUN("the hard limit of open files is too low for the flood");
        const QString folder = Folder("flood");
        app::TSingleInstance first(folder);
        QCOMPARE(first.Claim(), Role::Primary);
        int notified = 0;
        QStringList tokens;
        first.Listen([&](const QString& token, const QByteArray&) {
            ++notified;
            tokens << token;
        });

        TConnectionFlood flood(QFile::encodeName(first.SocketPath()), kFlood);
        QTRY_VERIFY_WITH_TIMEOUT(flood.Done(), 120000);
        QCOMPARE(flood.Connected(), kFlood);
        // The held connections cost the instance a bounded number of descriptors.
        QTRY_VERIFY(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()
            < kFlood + qsizetype(app::TSingleInstance::MostPending) + 100);
        flood.Close();
        // How many of the flood's connections get delivered is not fixed, so the test asks for at
        // least one.
        QTRY_VERIFY(notified > 0);

        const int before = notified;
        app::TSingleInstance later(folder);
        // The token tells this launch apart from the flood, whose notifications may still be
        // coming in. For the same reason the list is searched and not compared as a whole.
        QCOMPARE(later.Claim(1s, QStringLiteral("after the flood")), Role::Secondary);
        QTRY_VERIFY(tokens.contains(QStringLiteral("after the flood")));
        QVERIFY(notified > before);
    }

    // The counter runs through the whole test: 1 for the early launch, 3 after the two in the
    // loop, 4 after the long message and 5 after the empty one.
    void laterLaunchesNotifyTheInstance()
    {
        const QString folder = Folder("notify");
        app::TSingleInstance first(folder);
        QCOMPARE(first.Claim(), Role::Primary);
        QCOMPARE(ModeOf(first.SocketPath()) & 0777, mode_t(0600));
        QVERIFY(S_ISSOCK(ModeOf(first.SocketPath())));
        QCOMPARE(ModeOf(first.LockPath()) & 0777, mode_t(0600));

        // A launch before the instance listens waits in the queue.
        app::TSingleInstance early(folder);
        // Claim already answers Secondary although the first instance has set no callback yet; the
        // notification must be kept until Listen is called.
        QCOMPARE(early.Claim(100ms), Role::Secondary);
        int notified = 0;
        first.Listen([&](const QString&, const QByteArray&) { ++notified; });
        QTRY_COMPARE(notified, 1);

        for (int i = 0; i < 2; ++i) {
            // Each later launch is destroyed at the end of its round, before the event loop gets
            // to run, so its message has to outlive it.
            app::TSingleInstance later(folder);
            QCOMPARE(later.Claim(100ms), Role::Secondary);
        }
        QTRY_COMPARE(notified, 3);

        // A peer sending far more than a token still counts, once.
        QVERIFY(ConnectAndSend(first.SocketPath(), QByteArray(100000, 'x')));
        QTRY_COMPARE(notified, 4);
        // A launch after it counts once more: the long one was not counted again meanwhile.
        QVERIFY(ConnectAndSend(first.SocketPath(), QByteArray()));
        QTRY_COMPARE(notified, 5);
        // QTRY_COMPARE stops at the first match and would miss a surplus notification arriving
        // afterwards, so the count is compared again once the queued calls are through.
        QVERIFY(glimora_test::QueuedCallsDelivered());
        QCOMPARE(notified, 5);
    }

    // A later launch hands over the activation token its launcher gave it; what cannot be a token
    // arrives as none, and the launch still counts.
    void activationTokenReachesTheInstance_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("received");
        QTest::newRow("none") << QByteArray() << QString();
        QTest::newRow("token") << QByteArray("d2a1c0c4-5d1e-4b1f-9a43-0f7c1b9e3a11_TIME1234")
                               << QStringLiteral("d2a1c0c4-5d1e-4b1f-9a43-0f7c1b9e3a11_TIME1234");
        QTest::newRow("utf-8") << QByteArray("j\xc3\xa9ton") << QStringLiteral("j\u00e9ton");
        // This row and the next one mark the limit: 4096 bytes arrive whole, while 4097 are not
        // cut down but arrive as no token.
        QTest::newRow("longest") << QByteArray(4096, 't') << QString(4096, QLatin1Char('t'));
        QTest::newRow("too long") << QByteArray(4097, 't') << QString();
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // "e" of "en" is one. The byte 0xff never occurs in UTF-8.
        QTest::newRow("not utf-8") << QByteArray("tok\xff"
                                                 "en")
                                   << QString();
        // The length is given because the constructor would otherwise stop at the NUL. The bytes
        // behind the NUL are in the place of a path, but "en" is not absolute.
        QTest::newRow("nul ends the token") << QByteArray("tok\0en", 6) << QStringLiteral("tok");
    }
    void activationTokenReachesTheInstance()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, received);
        const QString folder = Folder("token");
        app::TSingleInstance first(folder);
        QCOMPARE(first.Claim(), Role::Primary);
        QStringList tokens;
        first.Listen([&](const QString& token, const QByteArray&) { tokens << token; });

        // As a launch sends it, and as raw bytes from a peer.
        if (sent.isEmpty() || QString::fromUtf8(sent).toUtf8() == sent) {
            // Claim takes the token as a QString, so only bytes that survive the way through
            // QString and back can be sent like this. The row with 0xff does not, as the byte
            // turns into the replacement character; the row with 4097 bytes does and must still
            // arrive as none.
            app::TSingleInstance later(folder);
            QCOMPARE(later.Claim(100ms, QString::fromUtf8(sent)), Role::Secondary);
            // The expected list has exactly one entry even when no token is received: a launch
            // without a token gives an empty string, not silence.
            QTRY_COMPARE(tokens, QStringList{received});
            // Emptied so that the raw connection below is again compared against a single entry.
            tokens.clear();
        }
        QVERIFY(ConnectAndSend(first.SocketPath(), sent));
        QTRY_COMPARE(tokens, QStringList{received});
    }

    // A launch given a path sends it after its token; the instance takes only an absolute path
    // of the system's length with no NUL in it, whatever else a peer sends.
    void launchPathReachesTheInstance_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("path");
        // One slash and PATH_MAX - 2 letters make PATH_MAX - 1 bytes, the longest path that fits
        // into PATH_MAX together with its terminating NUL. The "too long" row adds one more byte.
        const QByteArray longest = '/' + QByteArray(PATH_MAX - 2, 'p');
        // The message is the token, a NUL and the path. Lengths are spelled out because of the NUL
        // inside: 3 + 1 + 8 = 12 here.
        QTest::newRow("token and path") << QByteArray("tok\0/a/b.jpg", 12) << QStringLiteral("tok") << QByteArray("/a/b.jpg");
        QTest::newRow("path alone") << QByteArray("\0/a/b.jpg", 9) << QString() << QByteArray("/a/b.jpg");
        // The path is handled as bytes, not as text, so what would spoil a token arrives
        // unchanged.
        QTest::newRow("not utf-8") << QByteArray("\0/caf\xe9.jpg", 10) << QString() << QByteArray("/caf\xe9.jpg");
        QTest::newRow("longest") << QByteArray(1, '\0') + longest << QString() << longest;
        QTest::newRow("too long") << QByteArray(1, '\0') + longest + 'p' << QString() << QByteArray();
        QTest::newRow("relative") << QByteArray("tok\0a/b.jpg", 11) << QStringLiteral("tok") << QByteArray();
        // A second NUL makes the whole path invalid; it is not cut to "/a".
        QTest::newRow("second nul") << QByteArray("\0/a\0/b", 6) << QString() << QByteArray();
        // Token and path are judged separately: a bad token is dropped and the path behind it
        // still arrives, just as a relative path above leaves its token intact.
        QTest::newRow("bad token") << QByteArray("t\xff\0/a.jpg", 9) << QString() << QByteArray("/a.jpg");
        QTest::newRow("token too long") << QByteArray(4097, 't') + QByteArray("\0/a.jpg", 7) << QString()
                                        << QByteArray("/a.jpg");
    }
    void launchPathReachesTheInstance()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, token);
        QFETCH(QByteArray, path);
        const QString folder = Folder("path");
        app::TSingleInstance first(folder);
        QCOMPARE(first.Claim(), Role::Primary);
        QList<QPair<QString, QByteArray>> launches;
        first.Listen([&](const QString& t, const QByteArray& p) { launches.append({t, p}); });
        const QList<QPair<QString, QByteArray>> expected{{token, path}};

        // As a launch sends it, when a launch can send it, and as raw bytes from a peer.
        if (!path.isEmpty()) {
            // Claim is given the expected values, not the raw bytes, so the row with the bad token
            // sends an empty token here.
            app::TSingleInstance later(folder);
            QCOMPARE(later.Claim(100ms, token, path), Role::Secondary);
            QTRY_COMPARE(launches, expected);
            launches.clear();
        }
        QVERIFY(ConnectAndSend(first.SocketPath(), sent));
        QTRY_COMPARE(launches, expected);
    }

    // A peer that connects and says nothing delays no launch after it; it counts once it closes.
    void silentPeerDelaysNoOtherLaunch()
    {
        const QString folder = Folder("silent");
        app::TSingleInstance first(folder);
        QCOMPARE(first.Claim(), Role::Primary);
        QStringList tokens;
        first.Listen([&](const QString& token, const QByteArray&) { tokens << token; });

        const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(first.SocketPath()).constData(), sizeof address.sun_path);
        QCOMPARE(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The connection stays open after these three bytes, so the message is unfinished: its end
        // is marked by the close, not by a pause.
        QCOMPARE(write(silent, "par", 3), ssize_t(3));

        app::TSingleInstance later(folder);
        QCOMPARE(later.Claim(100ms, QStringLiteral("second")), Role::Secondary);
        // Comparing the whole list also shows that the unfinished "par" has not been delivered.
        QTRY_COMPARE(tokens, QStringList{QStringLiteral("second")});

        // The two parts must be joined across the other launch: "par" and "tial" arrive as one
        // token, "partial", after "second".
        QCOMPARE(write(silent, "tial", 4), ssize_t(4));
        close(silent);
        QTRY_COMPARE(tokens, (QStringList{QStringLiteral("second"), QStringLiteral("partial")}));
    }

    // A lock ends with the process that held it, so a lock file that merely exists must not stop
    // the next launch, and neither may the old socket file. The launch at the end shows that the
    // new instance can really be reached in place of the dead one.
    void leftoversOfAKilledInstanceDoNotCount()
    {
        const QString folder = Folder("stale");
        {
            // Never claims anything; it only supplies the paths at which the leftovers are put.
            app::TSingleInstance dead(folder);
            LeaveStaleSocket(dead.SocketPath());
            QFile lock(dead.LockPath());
            QVERIFY(lock.open(QIODevice::WriteOnly));
        }
        app::TSingleInstance next(folder);
        QCOMPARE(next.Claim(100ms), Role::Primary);
        int notified = 0;
        next.Listen([&](const QString&, const QByteArray&) { ++notified; });
        app::TSingleInstance later(folder);
        QCOMPARE(later.Claim(100ms), Role::Secondary);
        QTRY_COMPARE(notified, 1);
    }

    // An instance that has stopped listening keeps the name until it is gone; a launch in
    // between waits for that and becomes the next instance.
    void launchWhileTheInstanceEnds()
    {
        const QString folder = Folder("ending");
        // Held by a pointer so that the test can choose the moment at which the instance is
        // destroyed.
        auto ending = std::make_unique<app::TSingleInstance>(folder);
        QCOMPARE(ending->Claim(), Role::Primary);
        ending->StopListening();
        QVERIFY(!QFileInfo::exists(ending->SocketPath()));

        app::TSingleInstance impatient(folder);
        // The instance still holds the name, so this claim uses up its 50 ms and ends as
        // Secondary, although nobody is listening any more.
        QCOMPARE(impatient.Claim(50ms), Role::Secondary);

        // The instance ends once the next launch has opened the lock file, which it then waits on.
        const int opens = inotify_init1(IN_CLOEXEC);
        // The watch is set only after the impatient launch has tried, since its opening of the
        // lock file would otherwise be taken for that of the next launch.
        QVERIFY(opens >= 0 && inotify_add_watch(opens, QFile::encodeName(ending->LockPath()).constData(), IN_OPEN) >= 0);
        std::thread exit([&] {
            pollfd ready{opens, POLLIN, 0};
            // Waits for the lock file to be opened, at most 10 s, so the thread ends even if that
            // never happens.
            poll(&ready, 1, 10000);
            ending.reset();
        });
        app::TSingleInstance next(folder);
        // The role is kept and compared only after the join. QCOMPARE returns from the test on a
        // mismatch, and destroying a thread that was not joined would terminate the program.
        const Role role = next.Claim(10s);
        exit.join();
        close(opens);
        QCOMPARE(role, Role::Primary);
    }

    void simultaneousLaunchesGiveOneInstance()
    {
        const QString folder = Folder("race");
        // A race may go well by chance, so it is run 20 times. The instances of a round are
        // destroyed at its end, which frees the name for the next.
        for (int round = 0; round < 20; ++round) {
            // Holds all five until the counts are compared. If the Primary were destroyed earlier,
            // a waiting launch could rightly take its place and the count would be 2.
            std::vector<std::unique_ptr<app::TSingleInstance>> launches;
            for (int i = 0; i < 5; ++i)
                launches.push_back(std::make_unique<app::TSingleInstance>(folder));
            std::atomic<int> primaries = 0, secondaries = 0, ready = 0;
            std::vector<std::thread> threads;
            for (auto& launch : launches)
                threads.emplace_back([&, l = launch.get()] {
                    ++ready;
                    // Spins until all five threads have got here, so that the claims start as
                    // close together as possible; starting the threads one by one would spread
                    // them out.
                    while (ready < 5) {
                    }
                    const Role role = l->Claim(5s);
                    // The conditional yields the chosen counter itself, so the increment is a
                    // single atomic step on it.
                    ++(role == Role::Primary ? primaries : secondaries);
                });
            for (auto& t : threads)
                t.join();
            QCOMPARE(primaries.load(), 1);
            QCOMPARE(secondaries.load(), 4);
        }
    }

    // One display, one key: the screen number is dropped, the host kept; Wayland by its socket.
    void displayKey_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("key");
        QTest::newRow(":1") << ""
                            << ":1"
                            << ""
                            << "x11/:1";
        QTest::newRow(":1.0 is :1") << ""
                                    << ":1.0"
                                    << ""
                                    << "x11/:1";
        QTest::newRow(":1.2 is :1") << "xcb"
                                    << ":1.2"
                                    << ""
                                    << "x11/:1";
        // Only the dot and what follows it are cut off; the display number is kept with all its
        // digits.
        QTest::newRow(":10 is not :1") << ""
                                       << ":10"
                                       << ""
                                       << "x11/:10";
        QTest::newRow("host kept") << ""
                                   << "localhost:1.0"
                                   << ""
                                   << "x11/localhost:1";
        // The host may contain colons of its own, so the first colon does not mark the display
        // number.
        QTest::newRow("IPv6 host") << ""
                                   << "[::1]:3.0"
                                   << ""
                                   << "x11/[::1]:3";
        // What follows the colon in the platform name is ignored. An explicit xcb also wins over a
        // Wayland socket that is set.
        QTest::newRow("xcb named with options") << "xcb:foo"
                                                << ":2"
                                                << "wayland-0"
                                                << "x11/:2";
        // With no platform named and both displays set, Wayland is taken.
        QTest::newRow("Wayland session") << ""
                                         << ":0"
                                         << "wayland-1"
                                         << "wayland/wayland-1";
        QTest::newRow("wayland platform") << "wayland"
                                          << ""
                                          << "wayland-2"
                                          << "wayland/wayland-2";
        // Without a socket name the key uses wayland-0, so it equals the key of a launch that
        // names that socket.
        QTest::newRow("wayland platform, default socket") << "wayland-egl"
                                                          << ""
                                                          << ""
                                                          << "wayland/wayland-0";
        // An entry in the list counts only if its display is there: without a Wayland socket the
        // key comes from xcb, and with one, as in the next row, from the first entry.
        QTest::newRow("list, no Wayland socket") << "wayland;xcb"
                                                 << ":3"
                                                 << ""
                                                 << "x11/:3";
        QTest::newRow("list, Wayland first") << "wayland;xcb"
                                             << ":3"
                                             << "wayland-1"
                                             << "wayland/wayland-1";
        // The display is set but this platform does not use it, so the key is empty, as if there
        // were no display.
        QTest::newRow("offscreen") << "offscreen"
                                   << ":1"
                                   << ""
                                   << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "";
    }
    void displayKey()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, key);
        QCOMPARE(app::DisplayKey(platform, display, wayland), key);
    }

    // The slash after the display system becomes a dash and the rest is percent-encoded: "x11/:1"
    // gives "x11" and "%3A1". An empty key adds nothing to the name.
    void instanceName_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << ""
                              << "GlimoraClass";
        QTest::newRow("x11") << "x11/:1"
                             << "GlimoraClass-x11-%3A1";
        QTest::newRow("host") << "x11/localhost:1"
                              << "GlimoraClass-x11-localhost%3A1";
        // Only the first slash separates; the second one begins the socket's path and is encoded
        // as %2F like those after it.
        QTest::newRow("wayland path") << "wayland//run/user/1000/wayland-0"
                                      << "GlimoraClass-wayland-%2Frun%2Fuser%2F1000%2Fwayland-0";
        // Dots may stay because the slash behind them is encoded, so the result is still a single
        // file name.
        QTest::newRow("dots and spaces") << "wayland/../ x"
                                         << "GlimoraClass-wayland-..%2F%20x";
    }
    void instanceName()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(app::InstanceNameFor(key), name);
    }

    // A very long display name still gives a short name, and another display another name.
    void longDisplayIsHashed()
    {
        // The two keys differ only in length, 200 and 199 letters after the same prefix. Names
        // that were merely cut to 80 characters would be equal, so the test fails unless the whole
        // key has an influence.
        const QString a = app::InstanceNameFor(QStringLiteral("wayland/") + QString(200, QLatin1Char('a')));
        const QString b = app::InstanceNameFor(QStringLiteral("wayland/") + QString(199, QLatin1Char('a')));
        QVERIFY(a.size() <= 80);
        QVERIFY(a != b);
        QVERIFY(!a.contains(QLatin1Char('/')));
    }

    // Two displays of one user: two instances side by side, each notified only by its own launches.
    void eachDisplayHasItsOwnInstance()
    {
        const QString folder = Folder(QStringLiteral("displays"));
        app::TSingleInstance one(folder, app::InstanceNameFor(QStringLiteral("x11/:1")));
        // Both instances share the folder, so only the name keeps their locks and sockets apart.
        app::TSingleInstance two(folder, app::InstanceNameFor(QStringLiteral("x11/:2")));
        QCOMPARE(one.Claim(), Role::Primary);
        QCOMPARE(two.Claim(), Role::Primary);
        int notifiedOne = 0, notifiedTwo = 0;
        one.Listen([&](const QString&, const QByteArray&) { ++notifiedOne; });
        two.Listen([&](const QString&, const QByteArray&) { ++notifiedTwo; });
        {
            // ":2.0" gives the key "x11/:2" and so the name of the second instance, although the
            // screen number is written out.
            app::TSingleInstance later(folder, app::InstanceNameFor(app::DisplayKey("", ":2.0", "")));
            QCOMPARE(later.Claim(), Role::Secondary);
        }
        QTRY_COMPARE(notifiedTwo, 1);
        // Gives a notification sent to the wrong instance a chance to arrive before the zero is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(notifiedOne, 0);
    }

    void withoutFolderNoCheck()
    {
        // The braces matter: with parentheses this line would declare a function. An empty folder
        // is what InstanceFolder returns when it finds no usable one.
        app::TSingleInstance unguarded{QString()};
        QCOMPARE(unguarded.Claim(), Role::Unguarded);
        // Callers need not look at the role first: Listen has to cope with an instance that has no
        // folder.
        unguarded.Listen([](const QString&, const QByteArray&) {});
    }
};

// Runs with a QCoreApplication, which gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
