#include "platform/controls/Image.h"
#include "platform/printer/Printer.h"
#include "PrintRun.h"
#include "PrintServer.h"

#include "../../bench/ProcStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::TPrinter;

namespace {

constexpr int kScreenPpi = 96;

// The longest time the event loop took to answer a zero-timer while the object lived.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        ping_.setInterval(0);
        QObject::connect(&ping_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, since_.restart());
            Look();
        });
        since_.start();
        ping_.start();
    }
    qint64 LongestMs() const { return longest_; }
    // Called at every answer: for a look at the window meanwhile.
    std::function<void()> Look = [] {};

private:
    QTimer ping_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// A print server that takes connections and never answers them: a socket that listens and
// never accepts, so the system completes the connections and nothing ever reads them.
class SilentServer {
public:
    explicit SilentServer(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (name.size() >= qsizetype(sizeof(address.sun_path)))
            qFatal("socket path too long: %s", name.constData());
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ::unlink(name.constData());
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(socket_, 64) != 0)
            qFatal("cannot listen on %s", name.constData());
    }
    ~SilentServer() { ::close(socket_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

private:
    int socket_ = -1;
};

void TalkTo(const QString& server)
{
    qputenv("CUPS_SERVER", QFile::encodeName(server));
    cupsSetServer(QFile::encodeName(server).constData());
}

// A baseline JPEG of width x height pixels in blocks of eight colours, written row by row so
// that no picture of that size is ever held.
bool WriteBigJpeg(const QString& name, int width, int height)
{
    FILE* file = std::fopen(QFile::encodeName(name).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const int colour = (x / 1500 + y / 1500) % 8;
            row[std::size_t(x) * 3] = JSAMPLE(colour & 1 ? 230 : 20);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(colour & 2 ? 200 : 40);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(colour & 4 ? 220 : 30);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// The images of the printed PDF as pdfimages lists them: the widest, and the rows of them all.
QSize ImagesOfOutput()
{
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), testprint::OutputFile()});
    if (!list.waitForFinished(60000) || list.exitCode() != 0)
        return {};
    int columns = 0, rows = 0;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 5 || fields[2] != QLatin1String("image"))
            continue;
        columns = std::max(columns, fields[3].toInt());
        rows += fields[4].toInt();
    }
    return QSize(columns, rows);
}

} // namespace

// The print command keeps the window live: while it waits for the print server, and while it
// decodes and draws a picture far larger than the page needs.
class TestPrintJob : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString big_;

private slots:
    void init()
    {
        qputenv("GLIMORA_PRINT_SERVER_WAIT_MS", "1500");
        qunsetenv("GLIMORA_MEMORY_LIMIT");
    }
    void cleanup() { qunsetenv("GLIMORA_PRINT_SERVER_WAIT_MS"); }

    // A print server that stops answering, when the printer is first asked or when the job is
    // sent: the window answers throughout, and the print fails naming the server once the wait
    // is over. Nothing is left open: the next print on a server that answers goes out.
    void silentServerFailsNamingIt_data()
    {
        QTest::addColumn<bool>("atSubmission");
        QTest::newRow("printer look-up") << false;
        QTest::newRow("job submission") << true;
    }
    void silentServerFailsNamingIt()
    {
        QFETCH(bool, atSubmission);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString good = QString::fromLocal8Bit(qgetenv("CUPS_SERVER"));
        const QString path = dir_.filePath(QStringLiteral("silent.sock"));
        SilentServer silent(path);
        TPrinter printer;
        if (atSubmission)
            QVERIFY(printer.PageWidth() > 0); // opened on the server that answers
        else
            TalkTo(path);

        QImage blocks(64, 48, QImage::Format_RGB32);
        blocks.fill(qRgb(200, 30, 40));
        QVERIFY(blocks.save(dir_.filePath(QStringLiteral("small.bmp")), "BMP"));
        platform::TImage view;
        view.Picture()->LoadFromFile(dir_.filePath(QStringLiteral("small.bmp")));
        TForm_Print dialog;
        bool shown = false;
        testprint::AnswerDialog(dialog, 2, true, &shown);
        if (atSubmission) // the server falls silent while the dialog is open
            QTimer::singleShot(0, &dialog, [&] { TalkTo(path); });
        const int before = [&] {
            TalkTo(good);
            const int id = testprint::WaitForJobs().id;
            if (!atSubmission)
                TalkTo(path);
            return id;
        }();

        StallWatch watch;
        const QString failure = testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, kScreenPpi); });
        QCOMPARE(failure, QStringLiteral("The print server %1 did not answer in time").arg(path));
        QVERIFY2(watch.LongestMs() < 100, qPrintable(QString::number(watch.LongestMs())));
        QCOMPARE(shown, atSubmission);
        QVERIFY(!printer.Printing());

        TalkTo(good);
        QCOMPARE(testprint::WaitForJobs().id, before);
        testprint::AnswerDialog(dialog, 2, true);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);
        QCOMPARE(testprint::WaitForJobs().id, before + 1);
    }

    // A 30000 x 25000 JPEG at scale "1" inside a 600 MB memory limit: decoded only as finely as
    // the printed rectangle needs at the queue's resolution, the window live and the progress
    // told all the while; Cancel, while decoding or while the page is drawn, prints nothing.
    void bigPictureIsDecodedForThePage_data()
    {
        QTest::addColumn<QString>("cancelAt"); // the progress step at which Esc is pressed
        QTest::newRow("printed") << QString();
        QTest::newRow("cancelled while decoding") << QStringLiteral("Decoding the picture...");
        QTest::newRow("cancelled while drawing") << QStringLiteral("Preparing the page...");
    }
    void bigPictureIsDecodedForThePage()
    {
        QFETCH(QString, cancelAt);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        if (big_.isEmpty()) {
            big_ = dir_.filePath(QStringLiteral("big.jpg"));
            QVERIFY(WriteBigJpeg(big_, 30000, 25000));
        }
        qputenv("GLIMORA_MEMORY_LIMIT", QByteArray::number(600ll << 20));
        TPrinter printer;
        platform::TImage view;
        view.Picture()->SetScreenNeed([](QSize natural) { return natural.boundedTo(QSize(614, 410)); });
        view.Picture()->LoadFromFile(big_);
        TForm_Print dialog;
        testprint::AnswerDialog(dialog, 2, true);
        const int before = testprint::WaitForJobs().id;
        QFile::remove(testprint::OutputFile());

        QStringList steps;
        int progressed = 0;
        bool pressed = false;
        StallWatch watch;
        watch.Look = [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!progress || progress->objectName() != QLatin1String("DecodeProgress"))
                return;
            if (!steps.contains(progress->labelText()))
                steps << progress->labelText();
            if (progress->value() > 0 && progress->value() < 1000)
                ++progressed;
            if (!pressed && progress->labelText() == cancelAt && progress->value() > 0) {
                pressed = true;
                QTest::keyClick(progress, Qt::Key_Escape);
            }
        };
        QVERIFY(ResetPeak());
        const QString failure = testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, kScreenPpi); });
        const long peakKiB = PeakResidentKiB();
        QVERIFY2(watch.LongestMs() < 100, qPrintable(QString::number(watch.LongestMs())));
        QVERIFY(progressed > 0);
        if (!cancelAt.isEmpty()) {
            QVERIFY(pressed);
            QCOMPARE(failure, QStringLiteral("Operation aborted"));
            QVERIFY(!printer.Printing());
            QCOMPARE(testprint::WaitForJobs().id, before);
            return;
        }
        QCOMPARE(failure, QString());
        QCOMPARE(steps, QStringList({QStringLiteral("Decoding the picture..."), QStringLiteral("Preparing the page..."),
                                     QStringLiteral("Sending the page to the printer...")}));
        QCOMPARE(testprint::WaitForJobs().state, int(IPP_JSTATE_COMPLETED));

        // Every pixel of the printed rectangle at 600 dpi has a picture pixel, and not many more.
        int width = 0, height = 0;
        dialog.GetPrintSize(width, height);
        const QSize carried = ImagesOfOutput();
        QVERIFY2(carried.width() >= width && carried.height() >= height,
                 qPrintable(QStringLiteral("%1 x %2 for %3 x %4").arg(carried.width()).arg(carried.height()).arg(width).arg(height)));
        QVERIFY(carried.width() < 2 * width && carried.height() < 2 * height);
        const qint64 bound = QFileInfo(big_).size() + 4ll * carried.width() * carried.height() + (128ll << 20);
        QVERIFY2(peakKiB * 1024 <= bound, qPrintable(QStringLiteral("peak %1 MiB over %2 MiB").arg(peakKiB / 1024).arg(bound >> 20)));
    }

private:
    static bool ResetPeak()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }
};

QTEST_MAIN(TestPrintJob)
#include "test_print_job.moc"
