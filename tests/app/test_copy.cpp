/*
 * Presses Ctrl+C in the real main window and reads the system clipboard back. Each data row
 * selects a picture, puts the focus on the file list or the picture view, waits for the Copied
 * signal and then checks the pixels, the file URL and the two file list formats. A last test
 * checks that the clipboard is untouched while no picture is shown.
 */
#include "BmpFixture.h"
#include "../support/JpegEncode.h"
#include "MainWindowFixture.h"

#include "viewer/PictureCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every pixel of image within tolerance of colour (a JPEG's pixels drift a little).
bool AllNear(const QImage& image, QColor colour, int tolerance)
{
    // In RGB32 a pixel is one 32-bit QRgb, which makes the cast of each row valid whatever format
    // the image came in.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAbs(qRed(row[x]) - colour.red()) > tolerance || qAbs(qGreen(row[x]) - colour.green()) > tolerance
                || qAbs(qBlue(row[x]) - colour.blue()) > tolerance)
                return false;
        }
    }
    // An image without pixels also ends here, so callers check the size first.
    return true;
}

// Red and blue lie 160 apart, far beyond the tolerance, so swapped channels are noticed.
const QColor kColour(40, 120, 200);

} // namespace

// Ctrl+C puts the picture on view on the clipboard as pixels at its natural size and as its
// file, for image editors and file managers alike.
class TestCopy : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(640, 480)), 640, 480, kColour));
        // Larger than the panel: the view holds only what the screen shows of it.
        QImage photo(2400, 1800, QImage::Format_RGB32);
        photo.fill(kColour);
        QFile jpeg(pictures_.filePath(QStringLiteral("photo.jpg")));
        QVERIFY(jpeg.open(QIODevice::WriteOnly));
        jpeg.write(glimora_test::EncodeJpeg(photo, 95));
    }

    // A bitmap must come back exactly, so its tolerance is 0; the JPEG may be off by 4 in each
    // channel.
    void copiesEveryPixelAndTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("fromView");
        QTest::newRow("bitmap, file list") << PictureName(640, 480) << QSize(640, 480) << 0 << false;
        QTest::newRow("bitmap, picture view") << PictureName(640, 480) << QSize(640, 480) << 0 << true;
        QTest::newRow("fitted JPEG, file list") << QStringLiteral("photo.jpg") << QSize(2400, 1800) << 4 << false;
        QTest::newRow("fitted JPEG, picture view") << QStringLiteral("photo.jpg") << QSize(2400, 1800) << 4 << true;
    }

    void copiesEveryPixelAndTheFile()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(int, tolerance);
        QFETCH(bool, fromView);
        // Keeps the previous row's copy from passing for this one's.
        QGuiApplication::clipboard()->clear();
        Window window(pictures_.path());
        window.Select(file);
        // The view is at most as wide as the panel, so 2400 x 1800 pixels on the clipboard cannot
        // simply be the view as drawn.
        QVERIFY(window.form->Image1->width() <= window.form->Bevel1->width());
        window.form->activateWindow();
        // A widget gains the keyboard focus only in an active window, so the focus is set after
        // this.
        QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
        // The file list passes its focus to an inner widget, and the key must be sent to that one.
        QWidget* focus = fromView ? static_cast<QWidget*>(window.form->Image1) : window.form->FileListBox1->focusProxy();
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        auto* copy = window.form->findChild<viewer::TPictureCopy*>(QStringLiteral("PictureCopy1"));
        QVERIFY(copy);
        // The spy has to exist before the key press, or a copy that ends at once would go
        // uncounted.
        QSignalSpy copied(copy, &viewer::TPictureCopy::Copied);

        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        // The copy may end after the key event has returned, so the clipboard is read only after
        // the signal.
        QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 1, 30000);

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        const QImage pixels = qvariant_cast<QImage>(data->imageData());
        QCOMPARE(pixels.size(), size);
        QVERIFY(AllNear(pixels, kColour, tolerance));
        const QUrl url = QUrl::fromLocalFile(pictures_.filePath(file));
        QCOMPARE(data->urls(), QList<QUrl>({url}));
        // Lines of a text/uri-list end in a line break, which trimmed removes; the format below is
        // compared byte for byte.
        QCOMPARE(data->data(QStringLiteral("text/uri-list")).trimmed(), url.toEncoded());
        QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + url.toEncoded());
        QCOMPARE(window.reports, QStringList());
    }

    // Before any picture is shown there is nothing to copy: the clipboard stays as it was.
    void withoutAPictureNothingIsCopied()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Window window(pictures_.path());
        window.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
        QWidget* list = window.form->FileListBox1->focusProxy();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // A clipboard can hold text and an image side by side, so the unchanged text alone would
        // not prove that no picture was added.
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    }
};

QTEST_MAIN(TestCopy)
#include "test_copy.moc"
