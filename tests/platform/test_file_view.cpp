// A mapped view of a picture file: it knows its own file, sees the file's current bytes, and a
// file that shrinks under a comparison makes the comparison fail instead of the program.

#include "platform/picture/FileView.h"
#include "platform/picture/LateRelease.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>

using platform::FileView;

namespace {

QByteArray Pattern(qsizetype size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251 + seed);
    return bytes;
}

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// An open descriptor of path for Shows, closed with the object.
struct Opened {
    explicit Opened(const QString& path) : fd(::open(QFile::encodeName(path).constData(), O_RDONLY)) {}
    ~Opened() { ::close(fd); }
    int fd;
};

} // namespace

sigjmp_buf testsJump;
volatile sig_atomic_t testsBusErrors = 0;

class TestFileView : public QObject {
    Q_OBJECT

    struct sigaction crashHandler_ {};

private slots:
    // Bus errors of the test's own reads come here, as they would to any handler the program
    // had before its first view.
    void initTestCase()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {
            testsBusErrors = testsBusErrors + 1;
            siglongjmp(testsJump, 1);
        };
        sigemptyset(&action.sa_mask);
        QCOMPARE(sigaction(SIGBUS, &action, &crashHandler_), 0);
    }

    void cleanupTestCase()
    {
        platform::WaitForReleases();
        sigaction(SIGBUS, &crashHandler_, nullptr);
    }

    void matchesTheFilesBytes_data()
    {
        // Small, and big enough to be compared in two halves at once.
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("small") << qsizetype(100 * 1024 + 3);
        QTest::newRow("two halves") << qsizetype(9 * 1024 * 1024 + 17);
    }

    // The view compares the file's bytes now with those read before, from any offset; a change
    // anywhere, or another length, is a difference.
    void matchesTheFilesBytes()
    {
        QFETCH(qsizetype, size);
        const QTemporaryDir dir;
        const QByteArray bytes = Pattern(size);
        const QString path = Write(dir, QStringLiteral("a.bmp"), bytes);
        const auto view = FileView::Open(QFile::encodeName(path));
        QVERIFY(view);
        QCOMPARE(view->Size(), std::size_t(size));
        QVERIFY(view->Matches(bytes));
        QVERIFY(view->Matches(bytes, 64 * 1024));
        for (const qsizetype at : {qsizetype(0), size / 2 - 1, size / 2 + 1, size - 1}) {
            QByteArray other = bytes;
            other[at] = char(other[at] ^ 1);
            QVERIFY2(!view->Matches(other), qPrintable(QStringLiteral("byte %1").arg(at)));
        }
        QVERIFY(!view->Matches(bytes.left(size - 1)));
        QVERIFY(!view->Matches(bytes + 'x'));

        // Rewritten in place, the file shows its new bytes through the same view.
        const QByteArray rewritten = Pattern(size, 1);
        Write(dir, QStringLiteral("a.bmp"), rewritten);
        QVERIFY(view->Matches(rewritten));
        QVERIFY(!view->Matches(bytes));
    }

    // Shows tells whether a descriptor is open on the very file of the view, at its size.
    void showsOnlyItsOwnFile()
    {
        const QTemporaryDir dir;
        const QByteArray bytes = Pattern(200 * 1024);
        const QString path = Write(dir, QStringLiteral("a.bmp"), bytes);
        const auto view = FileView::Open(QFile::encodeName(path));
        QVERIFY(view);
        QVERIFY(view->Shows(Opened(path).fd));

        // Another file of the same bytes put in its place.
        const QString twin = Write(dir, QStringLiteral("twin.bmp"), bytes);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(twin, path));
        QVERIFY(!view->Shows(Opened(path).fd));

        const QString grown = Write(dir, QStringLiteral("grown.bmp"), bytes);
        const auto grownView = FileView::Open(QFile::encodeName(grown));
        QVERIFY(grownView);
        QFile more(grown);
        QVERIFY(more.open(QIODevice::Append));
        QCOMPARE(more.write("x", 1), qint64(1));
        more.close();
        QVERIFY(!grownView->Shows(Opened(grown).fd));
    }

    // A file cut short after its view was made: its lost pages raise SIGBUS when read, which
    // the comparison turns into a difference. Other bus errors keep their usual end.
    void fileCutShortIsADifference()
    {
        const QTemporaryDir dir;
        const QByteArray bytes = Pattern(9 * 1024 * 1024 + 17);
        const QString path = Write(dir, QStringLiteral("cut.bmp"), bytes);
        const auto view = FileView::Open(QFile::encodeName(path));
        QVERIFY(view);
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 4096) == 0);
        QVERIFY(!view->Matches(bytes));
        QVERIFY(!view->Matches(bytes, 8 * 1024 * 1024));

        // Outside a comparison, a bus error goes on to the handler that was there before.
        const QString other = Write(dir, QStringLiteral("other.bmp"), bytes);
        const int fd = ::open(QFile::encodeName(other).constData(), O_RDONLY);
        void* pages = ::mmap(nullptr, std::size_t(bytes.size()), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        QVERIFY(pages != MAP_FAILED);
        QVERIFY(::truncate(QFile::encodeName(other).constData(), 0) == 0);
        testsBusErrors = 0;
        if (sigsetjmp(testsJump, 1) == 0)
            static_cast<void>(static_cast<const volatile char*>(pages)[8 * 1024 * 1024]);
        QCOMPARE(testsBusErrors, 1);
        ::munmap(pages, std::size_t(bytes.size()));
    }

    void notARegularFile()
    {
        const QTemporaryDir dir;
        QVERIFY(!FileView::Open(QFile::encodeName(dir.path())));
        QVERIFY(!FileView::Open(QFile::encodeName(dir.filePath(QStringLiteral("missing.bmp")))));
        QVERIFY(!FileView::Open(QFile::encodeName(Write(dir, QStringLiteral("empty.bmp"), QByteArray()))));
    }
};

QTEST_MAIN(TestFileView)
#include "test_file_view.moc"
