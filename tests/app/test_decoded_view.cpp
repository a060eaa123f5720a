// Pictures read by the decoder process, in the main window: shown as a selection shows any
// picture, decoded ahead, and a decoder that fails, crashes or hangs costs nothing but a message.

#include "BmpFixture.h"
#include "MainWindowFixture.h"
#include "platform/decoding/DecodedGraphic.h"
#include "platform/decoding/PictureLoader.h"
#include "platform/picture/Picture.h"

#include "../support/Processes.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <gif_lib.h>

#include <csignal>

namespace {

// A PNG of width x height: a colour gradient, with a transparent band across its top quarter
// when alpha is set. Noise makes a large one slow to decode.
void WritePng(const QString& path, int width, int height, bool alpha = false, bool noise = false)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = alpha && y < height / 4 ? 0 : 255;
            row[x] = noise ? (QRandomGenerator::global()->generate() | 0xFF000000u)
                           : qRgba(x * 255 / width, y * 255 / height, 128, a);
        }
    }
    QVERIFY(image.save(path, "PNG", noise ? 0 : -1));
}

// An animated GIF of frames of one colour each, with the given delays (hundredths of a second)
// and NETSCAPE2.0 loop count, written with giflib.
void WriteGif(const QString& path, int width, int height, const QList<QColor>& colours, const QList<int>& delays,
    int loops)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &bytes, [](GifFileType* file, const GifByteType* data, int length) {
            static_cast<QByteArray*>(file->UserData)->append(reinterpret_cast<const char*>(data), length);
            return length;
        },
        &error);
    QVERIFY(gif);
    std::vector<GifColorType> palette(4);
    for (int i = 0; i < colours.size() && i < 4; ++i)
        palette[std::size_t(i)] = {GifByteType(colours[i].red()), GifByteType(colours[i].green()), GifByteType(colours[i].blue())};
    ColorMapObject* map = GifMakeMapObject(4, palette.data());
    EGifSetGifVersion(gif, true);
    QCOMPARE(EGifPutScreenDesc(gif, width, height, 2, 0, map), GIF_OK);
    const unsigned char loop[] = {1, GifByteType(loops & 0xFF), GifByteType(loops >> 8)};
    QCOMPARE(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
    QCOMPARE(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), GIF_OK);
    QCOMPARE(EGifPutExtensionBlock(gif, 3, loop), GIF_OK);
    QCOMPARE(EGifPutExtensionTrailer(gif), GIF_OK);
    std::vector<GifPixelType> row(std::size_t(width), 0);
    for (int f = 0; f < colours.size(); ++f) {
        const GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, delays[f], NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        QCOMPARE(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
        QCOMPARE(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
        std::fill(row.begin(), row.end(), GifPixelType(f));
        for (int y = 0; y < height; ++y)
            QCOMPARE(EGifPutLine(gif, row.data(), width), GIF_OK);
    }
    GifFreeMapObject(map);
    QCOMPARE(EGifCloseFile(gif, &error), GIF_OK);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const platform::decoding::TDecodedGraphic* Decoded(const Window& window)
{
    return dynamic_cast<const platform::decoding::TDecodedGraphic*>(window.form->Image1->Picture()->Graphic());
}

} // namespace

class TestDecodedView : public QObject {
    Q_OBJECT
private slots:
    void shownAsAnyPicture()
    {
        QTemporaryDir dir;
        QVERIFY(WriteSolidBmp(dir.filePath(QStringLiteral("a.bmp")), 40, 30));
        WritePng(dir.filePath(QStringLiteral("b.png")), 300, 200, true);
        // Named a JPEG, holding a PNG: shown as what it is.
        WritePng(dir.filePath(QStringLiteral("c.jpg")), 90, 60);
        Window window(dir.path());
        window.Select(QStringLiteral("b.png"));
        QVERIFY2(window.reports.isEmpty(), qPrintable(window.reports.join(u'\n')));
        QVERIFY(Decoded(window));
        QCOMPARE(window.form->Image1->Picture()->Width(), 300);
        QCOMPARE(window.form->Image1->Picture()->Height(), 200);
        // Transparent pixels over the checkerboard, opaque ones as they are.
        const QImage shown = window.form->Image1->grab().toImage();
        const QColor top = shown.pixelColor(shown.width() / 2, 2);
        QVERIFY2(top == QColor(0x99, 0x99, 0x99) || top == QColor(0x66, 0x66, 0x66), qPrintable(top.name()));
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4);
        QCOMPARE(middle.blue(), 128);

        window.Select(QStringLiteral("a.bmp"));
        QCOMPARE(window.form->Image1->Picture()->Width(), 40);
        window.Select(QStringLiteral("c.jpg"));
        QVERIFY2(window.reports.isEmpty(), qPrintable(window.reports.join(u'\n')));
        QCOMPARE(window.form->Image1->Picture()->Width(), 90);
    }

    void aBadFileKeepsThePictureOnView()
    {
        QTemporaryDir dir;
        WritePng(dir.filePath(QStringLiteral("a.png")), 64, 48);
        QFile bad(dir.filePath(QStringLiteral("b.png")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("\x89PNG\r\n\x1A\nnot really");
        bad.close();
        Window window(dir.path());
        window.Select(QStringLiteral("a.png"));
        window.Select(QStringLiteral("b.png"));
        QCOMPARE(window.reports.size(), 1);
        QVERIFY(!window.reports[0].isEmpty());
        QCOMPARE(window.form->Image1->Picture()->Width(), 64);
    }

    // A decoder that crashes, or stops, while it decodes: a message or nothing, the window goes on,
    // the next picture shows, and the decoders end with the window.
    void decoderFaults_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << SIGKILL;
        QTest::newRow("crashed") << SIGSEGV;
        QTest::newRow("stopped") << SIGSTOP;
    }
    void decoderFaults()
    {
        QFETCH(int, signal);
        // A sanitizer's handler would take the fault and, inside the confinement, never finish its
        // report: the decoders started from here end by the signal, as they do without one.
        const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "handle_segv=0");
        const auto restore = qScopeGuard([&] { qputenv("ASAN_OPTIONS", sanitizer); });
        QTemporaryDir dir;
        WritePng(dir.filePath(QStringLiteral("a.png")), 4000, 3000, false, true);
        WritePng(dir.filePath(QStringLiteral("b.png")), 64, 48);
        std::set<pid_t> started;
        {
            Window window(dir.path());
            window.ClickRow(0);
            auto& loader = window.PictureView()->Loader();
            QTRY_VERIFY(loader.ShownClient().DecodingPid() > 0);
            const pid_t decoding = loader.ShownClient().DecodingPid();
            started = FamilyOf(decoding);
            for (pid_t pid : started)
                ::kill(pid, signal);
            if (signal == SIGSTOP) {
                // Another selection shows at once; the stopped decoder is cancelled and killed.
                window.SelectRow(1);
                QVERIFY(window.reports.isEmpty());
            } else {
                window.WaitLoaded();
                QCOMPARE(window.reports, QStringList{QStringLiteral("The picture's decoder stopped before it had finished.")});
                window.SelectRow(1);
            }
            QCOMPARE(window.form->Image1->Picture()->Width(), 64);
            for (pid_t pid : ChildrenOf(::getpid()))
                started.insert(pid);
            QElapsedTimer closing;
            closing.start();
            window.form->close();
            window.form.reset();
            QTRY_VERIFY_WITH_TIMEOUT(AllGone(started), 1000);
        }
    }

    void theNextPictureIsDecodedAhead()
    {
        QTemporaryDir dir;
        for (const char* name : {"a.png", "b.png", "c.png"})
            WritePng(dir.filePath(QLatin1String(name)), 800, 600);
        Window window(dir.path());
        window.Select(QStringLiteral("a.png"));
        auto& loader = window.PictureView()->Loader();
        QTRY_VERIFY_WITH_TIMEOUT(loader.AheadFinished() >= 1, 10000);
        window.Select(QStringLiteral("b.png"));
        QCOMPARE(loader.Served(), 1);
        QCOMPARE(window.form->Image1->Picture()->Width(), 800);
        // A file changed since it was read ahead is read again.
        QTRY_VERIFY_WITH_TIMEOUT(loader.AheadFinished() >= 2, 10000);
        WritePng(dir.filePath(QStringLiteral("c.png")), 80, 60);
        window.Select(QStringLiteral("c.png"));
        QCOMPARE(window.form->Image1->Picture()->Width(), 80);
    }

    // Two hundred selections across formats and sizes leave no process, descriptor or pixels
    // behind.
    void nothingLeftBehind()
    {
        QTemporaryDir dir;
        WritePng(dir.filePath(QStringLiteral("a.png")), 640, 480);
        WritePng(dir.filePath(QStringLiteral("b.png")), 33, 17, true);
        QVERIFY(WriteSolidBmp(dir.filePath(QStringLiteral("c.bmp")), 40, 30));
        QFile bad(dir.filePath(QStringLiteral("d.png")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("\x89PNG\r\n\x1A\n");
        bad.close();
        Window window(dir.path());
        window.SelectRow(0);
        window.SelectRow(1);
        window.SelectRow(0);
        // Settled: the loader's two clients each with one decoder waiting, every other ended.
        QTRY_VERIFY_WITH_TIMEOUT(window.PictureView()->Loader().AheadClient().DecodingPid() < 0, 10000);
        const std::size_t processes = 2;
        QTRY_COMPARE_WITH_TIMEOUT(ChildrenOf(::getpid()).size(), processes, 10000);
        // The decoders' sockets and process descriptors (the threads' own come and go).
        const auto decoders = [] { return OpenDescriptorsOf("socket:") + OpenDescriptorsOf("[pidfd]"); };
        const int descriptors = decoders();
        for (int i = 0; i < 200; ++i)
            window.SelectRow(i % 4);
        window.SelectRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(window.PictureView()->Loader().AheadClient().DecodingPid() < 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ChildrenOf(::getpid()).size(), processes, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(decoders(), descriptors, 10000);
        // Pixels, once sealed, are held by their mappings alone: the picture on view and the two
        // decoded ahead at most.
        QCOMPARE(OpenDescriptorsOf("memfd:"), 0);
        QVERIFY(PixelMappings() <= 3);
    }

    // Frames follow each other with their delays, the tiny one shown as browsers show it, and the
    // view repaints each; a print or copy takes the frame on view.
    void animationsPlay()
    {
        QTemporaryDir dir;
        WriteGif(dir.filePath(QStringLiteral("a.gif")), 24, 16, {Qt::red, Qt::blue, Qt::green}, {5, 1, 8}, 0);
        Window window(dir.path());
        window.Select(QStringLiteral("a.gif"));
        QVERIFY2(window.reports.isEmpty(), qPrintable(window.reports.join(u'\n')));
        const auto* graphic = Decoded(window);
        QVERIFY(graphic);
        QCOMPARE(graphic->Frames(), 3);
        QCOMPARE(graphic->Loops(), 0);
        QCOMPARE(graphic->FrameDelay(0), 50);
        QCOMPARE(graphic->FrameDelay(1), 100);
        QCOMPARE(graphic->FrameDelay(2), 80);
        QList<int> seen{graphic->FrameShown()};
        QElapsedTimer clock;
        clock.start();
        // Twice round, for ever looping.
        QTRY_VERIFY_WITH_TIMEOUT((seen << graphic->FrameShown(), seen.count(0) >= 1 && clock.elapsed() > 500 && seen.contains(1) && seen.contains(2) && seen.last() == 0),
            5000);
        auto copy = window.form->Image1->Picture()->Graphic()->WholeCopy();
        QCOMPARE(copy->PixelSize(), QSize(24, 16));
    }

    // The view holds the pixels the panel shows; a zoom to 1:1 and a print's copy have the file
    // decoded again with the pixels they need.
    void moreDetailDecodedWhenNeeded()
    {
        QTemporaryDir dir;
        WritePng(dir.filePath(QStringLiteral("a.png")), 2400, 1800);
        Window window(dir.path());
        window.ResizePanel(600, 400);
        window.Select(QStringLiteral("a.png"));
        const auto* graphic = Decoded(window);
        QVERIFY(graphic);
        QCOMPARE(QSize(graphic->Width(), graphic->Height()), QSize(2400, 1800));
        const QSize held = graphic->PixelSize();
        QVERIFY2(held.width() < 2400 && held.width() >= 533, qPrintable(QStringLiteral("%1").arg(held.width())));

        auto copy = window.form->Image1->Picture()->Graphic()->WholeCopy(QSize(1500, 1125));
        copy->StartDecode();
        QTRY_VERIFY_WITH_TIMEOUT(!copy->Decoding(), 20000);
        QVERIFY(copy->PixelSize().width() >= 1500);
        QVERIFY(copy->PixelSize().height() >= 1125);

        window.PictureView()->ZoomOneToOne(std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(Decoded(window)->PixelSize(), QSize(2400, 1800), 20000);
        QVERIFY(window.reports.isEmpty());
    }

    void tinyDelaysShowAsBrowsersShowThem()
    {
        using platform::decoding::ShownDelay;
        QCOMPARE(ShownDelay(0), 100);
        QCOMPARE(ShownDelay(10), 100);
        QCOMPARE(ShownDelay(19), 100);
        QCOMPARE(ShownDelay(20), 20);
        QCOMPARE(ShownDelay(70), 70);
    }
};

QTEST_MAIN(TestDecodedView)
#include "test_decoded_view.moc"
