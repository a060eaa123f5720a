/*
 * Prints pictures through a private CUPS queue and checks the PDF that comes out, down to the
 * colour of single points. The usual path is: write a picture with known blocks of colour, load it
 * into a view, arrange the dialog's answer, run the print, wait for the queue to drain, then
 * render the PDF and compare points whose place is worked out from the dialog's print size. The
 * output file and the server's job numbers are shared by the tests, so old output is removed
 * before a print that is inspected, and job counts are taken relative to the newest job before it.
 */
#include "platform/controls/BitBtn.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/JpegImage.h"
#include "platform/picture/JpegDecoder.h"
#include "platform/controls/Image.h"
#include "platform/printer/Printer.h"
#include "platform/controls/RadioGroup.h"
#include "printing/PrintCommands.h"
#include "printing/PrintForm.h"
#include "PrintRun.h"
#include "PrintServer.h"

#include "../support/IccFixture.h"
#include "../support/JpegEncode.h"
#include "../support/Render.h"
#include "platform/picture/ColourProfile.h"

#include <QCryptographicHash>
#include <QRadioButton>
#include <QTimer>
#include <QLabel>
#include <QtTest>

using platform::TPrinter;

namespace {

// Screen resolution handed to the print command. At scale "1" a picture pixel covers 600 / 96 =
// 6.25 printer pixels, so 64 pixels become 400.
constexpr int kScreenPpi = 96;
// Resolution the PDF is rendered at for colour checks: one sheet pixel stands for 600 / 200 = 3
// printer pixels, which the step widths below are built on.
constexpr int kSheetDpi = 200;

// Colour of a block by its place, repeating after eight: with four columns, rows 0 and 1 are all
// different and row 2 repeats row 0. White is not among the colours, so a white point inside a
// picture can only be bare paper.
QRgb BlockColour(int column, int row)
{
    static const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 200, 0),
        qRgb(255, 0, 255), qRgb(0, 200, 200), qRgb(0, 0, 0), qRgb(128, 64, 0)};
    // The row counts by 4 whatever the picture's width, so a 2 x 2 picture uses entries 0, 1, 4
    // and 5.
    return colours[(row * 4 + column) % 8];
}

// A picture of columns x rows blocks of distinct colours, each block side x side pixels.
QString WriteBlocks(const QTemporaryDir& dir, int columns, int rows, int side)
{
    QImage image(columns * side, rows * side, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, BlockColour(x / side, y / side));
    }
    // The name is fixed, so each call replaces the previous picture in the directory; load it
    // before writing the next one.
    const QString file = dir.filePath(QStringLiteral("blocks.bmp"));
    image.save(file, "BMP");
    return file;
}

// The same blocks as a JPEG photo, tagged with an EXIF orientation.
QString WriteJpegBlocks(const QTemporaryDir& dir, int columns, int rows, QSize block, int orientation)
{
    QImage image(columns * block.width(), rows * block.height(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, BlockColour(x / block.width(), y / block.height()));
    }
    // One file per orientation; a later call with the same orientation overwrites it.
    const QString file = dir.filePath(QStringLiteral("blocks%1.jpg").arg(orientation));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    // The pixels are stored as drawn and only the tag says how to turn them, so a test sees
    // whether the tag is honoured.
    out.write(glimora_test::WithExif(glimora_test::EncodeJpeg(image, 95), glimora_test::OrientationTiff(orientation)));
    return file;
}

// JPEG colours: near, not exact.
bool NearPhoto(QRgb a, QRgb b)
{
    // Each channel may be 32 off, room for what JPEG compression does to flat colours, while the
    // blocks compared stay distinguishable.
    return glimora_test::Near(a, b, 32);
}

using testprint::Near;

using testprint::AnswerDialog;

// Prints the picture file, turned by the quarter turns, at the preselected scale "1" and waits
// for the job to finish.
void PrintAtOne(TPrinter& printer, TForm_Print& dialog, const QString& file, int turns = 0)
{
    platform::TImage view;
    view.Picture()->LoadFromFile(file);
    // The turn comes after loading and goes on top of whatever orientation the file carries; 0
    // leaves the picture as loaded.
    view.Picture()->Turn(turns);
    // Without this, a print that writes nothing would leave the previous test's PDF to be checked
    // in its place.
    QFile::remove(testprint::OutputFile());
    // The answer has to be arranged before RunPrint, which does not return until the dialog has
    // been dealt with. Index 2 is scale "1".
    AnswerDialog(dialog, 2, true);
    testprint::RunPrint(printer, view, dialog, kScreenPpi);
    QCOMPARE(testprint::WaitForJobs().state, int(IPP_JSTATE_COMPLETED));
}

// The print of a 2 x 2 block picture: the dialog's picture has the natural size, the print size
// its orientation, and the stored block (column, row) listed for each quadrant (top left, top
// right, bottom left, bottom right) is printed there, centred on the page.
void PrintedQuadrants(TPrinter& printer, TForm_Print& dialog, QSize natural, const QList<QPoint>& stored)
{
    QCOMPARE(QSize(dialog.Image1->Picture()->Width(), dialog.Image1->Picture()->Height()), natural);
    int width = 0, height = 0;
    dialog.GetPrintSize(width, height);
    // Compares only the direction of the two sizes: a picture taller than wide must also print
    // taller than wide, so a swapped print size fails here before any colour is looked at.
    QCOMPARE(width < height, natural.width() < natural.height());
    // Repeats the centring sum the print has to follow. On a page 4658 printer pixels wide, a
    // print 800 wide starts at (4658 - 800) / 2 = 1929.
    const int left = (printer.PageWidth() - width) / 2;
    const int top = (printer.PageHeight() - height) / 2;
    const QImage sheet = testprint::RenderOutput(kSheetDpi);
    QVERIFY(!sheet.isNull());
    for (int i = 0; i < 4; ++i) {
        // Centre of quadrant i, with i % 2 as its column and i / 2 as its row. For a width of 800
        // the centres lie 200 and 600 from the left edge, far from the block borders where JPEG
        // mixes colours.
        const double x = left + (i % 2 + 0.5) * width / 2, y = top + (i / 2 + 0.5) * height / 2;
        const QRgb found = sheet.pixel(testprint::OnSheet(x, y, kSheetDpi));
        QVERIFY2(NearPhoto(found, BlockColour(stored[i].x(), stored[i].y())),
            qPrintable(QStringLiteral("quadrant %1 is %2").arg(i).arg(found, 0, 16)));
    }
}

} // namespace

// Each slot picks its print server first and then builds its own printer, dialog and view, so no
// test relies on the settings another one left behind.
class TestPrintCommand : public QObject {
    Q_OBJECT
private:
    // Shared by all slots and removed with the object. File names are reused between tests, so a
    // test must write its picture itself and not count on one found here.
    QTemporaryDir dir_;

private slots:
    // The view holds only the pixels the screen shows; a print at scale "1" carries the pixels
    // that cover the printed rectangle at the printer's resolution (libjpeg's smallest scale
    // that does), decoded apart, and the view's own decode stays as it was.
    void printCarriesThePixelsThePageNeeds()
    {
        // Must come before the printer object is made, since it points CUPS at the server for the
        // whole process. Another test switches to the empty server, so every printing test has to
        // choose again.
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString file = dir_.filePath(QStringLiteral("24mp.jpg"));
        {
            // The inner block closes the file, and so flushes it, before it is loaded below.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(6000, 4000), 85));
        }
        TPrinter printer;
        TForm_Print dialog;
        platform::TImage view;
        // Stands in for the window: the view asks for 614 x 410 pixels at most. Of libjpeg's
        // eighths, 1/8 of 6000 x 4000 is 750 x 500, which already covers that, hence the size
        // compared below.
        view.Picture()->SetScreenNeed([](QSize natural) { return natural.boundedTo(QSize(614, 410)); });
        view.Picture()->LoadFromFile(file);
        auto* shown = dynamic_cast<platform::TJPEGImage*>(view.Picture()->Graphic());
        QVERIFY(shown);
        view.Picture()->Complete();
        QCOMPARE(shown->DecodedSize(), QSize(750, 500));

        QFile::remove(testprint::OutputFile());
        AnswerDialog(dialog, 2, true);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);
        QCOMPARE(testprint::WaitForJobs().state, int(IPP_JSTATE_COMPLETED));
        // Same graphic object and same decoded size as before the print: the larger decode for the
        // page neither replaced the view's picture nor grew it.
        QCOMPARE(view.Picture()->Graphic(), shown);
        QCOMPARE(shown->DecodedSize(), QSize(750, 500));

        int width = 0, height = 0;
        dialog.GetPrintSize(width, height);
        // The scale is worked out again from the printed rectangle. Fitted to a page about 4658
        // printer pixels wide, 6/8 would give only 4500 columns, so 7/8 is the smallest that
        // covers it: 5250 x 3500.
        const int scale = platform::jpeg::ScaleFor(6000, 4000, width, height);
        QVERIFY(scale < platform::jpeg::kFullScale); // the page needs fewer than all
        const QSize pixels(platform::jpeg::ScaledSide(6000, scale), platform::jpeg::ScaledSide(4000, scale));
        // Guards the expected size itself: it must cover the print rectangle both ways, or the
        // comparison with the PDF would prove nothing about sharpness.
        QVERIFY(pixels.width() >= width && pixels.height() >= height);

        // The page's images are bands of whole rows: together every row at the decoded width.
        QProcess list;
        list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), testprint::OutputFile()});
        QVERIFY(list.waitForFinished(60000) && list.exitCode() == 0);
        const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
        int rows = 0;
        for (const QString& line : lines.mid(2)) { // after the heading and its rule
            // The listing is padded into columns; simplified() reduces each gap to one space, so
            // field 2 is the type, 3 the width and 4 the height. The blank last line has too few
            // fields and is skipped.
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            if (fields.size() < 5 || fields[2] != QLatin1String("image"))
                continue;
            // Bands may differ in height but each must have the full decoded width, otherwise
            // adding up the rows would not describe one whole picture.
            QCOMPARE(fields[3].toInt(), pixels.width());
            rows += fields[4].toInt();
        }
        QCOMPARE(rows, pixels.height());
    }

    // Covers a tagged JPEG, an untagged one and a tagged bitmap, so that both file kinds and the
    // case without a profile go through the conversion.
    void printIsInSrgbWhateverTheDisplay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("profile"); // of the stored colours; empty: untagged
        using namespace glimora_test;
        // The same four patches are built again in the test to compute the expected colours;
        // change both lists together.
        const QImage patches = Patches({qRgb(189, 35, 35), qRgb(40, 160, 60), qRgb(30, 60, 200), qRgb(128, 128, 128)});
        QTest::newRow("Adobe RGB JPEG") << "adobe.jpg" << EncodeJpegWithProfile(patches, AdobeRgbProfile())
                                        << AdobeRgbProfile();
        QTest::newRow("untagged JPEG") << "plain.jpg" << EncodeJpegWithProfile(patches, {}) << QByteArray();
        QTest::newRow("Display P3 bitmap") << "p3.bmp" << BitmapV5(patches, kBitmapEmbedded, DisplayP3Profile())
                                           << DisplayP3Profile();
    }

    // The screen shows the picture in the display's colours (here Display P3); the page carries
    // it in sRGB, as print filters read a PDF's device RGB.
    void printIsInSrgbWhateverTheDisplay()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, profile);
        using namespace glimora_test;
        const QImage patches = Patches({qRgb(189, 35, 35), qRgb(40, 160, 60), qRgb(30, 60, 200), qRgb(128, 128, 128)});
        const QString file = dir_.filePath(name);
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        // The display profile is state of the whole process. Display P3 differs from sRGB, so a
        // page that took its colours from the screen's version would miss the expected ones.
        platform::colour::SetDisplayProfile(DisplayP3Profile());
        TPrinter printer;
        TForm_Print dialog;
        PrintAtOne(printer, dialog, file);
        // Reset before any check of this function can return early, so that later tests do not
        // inherit the profile. A failed check inside PrintAtOne returns only to here, so this line
        // still runs.
        platform::colour::SetDisplayProfile({});
        const QList<QImage> printed = testprint::OutputPictures();
        // A picture this small goes to the page as a single image in its own pixel size, which
        // lets patches be compared pixel for pixel without rendering the sheet.
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed[0].size(), patches.size());
        // Computed from the stored colours and the file's own profile alone; the display's profile
        // has no part in it.
        const QImage expected = Transformed(patches, profile, {});
        for (int i = 0; i < 4; ++i) {
            // Patches are 16 pixels wide, so the centres lie at 8, 24, 40 and 56, away from the
            // borders where JPEG blends neighbours.
            const QPoint centre(i * 16 + 8, 8);
            QVERIFY2(Near(printed[0].pixel(centre), expected.pixel(centre)),
                qPrintable(QStringLiteral("patch %1: %2 for %3").arg(i).arg(printed[0].pixel(centre), 0, 16).arg(expected.pixel(centre), 0, 16)));
        }
    }

    // The scale column is the index of the dialog's choice: 0 for "1/4", 1 for "1/2", 2 for "1". A
    // 64 x 32 picture at "1" makes 400 x 200 printer pixels.
    void printsOnePageCentred_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("sideways");
        QTest::newRow("1") << 4 << 2 << 16 << 2 << false;
        QTest::newRow("1/2") << 4 << 2 << 16 << 1 << false;
        QTest::newRow("1/4") << 4 << 2 << 16 << 0 << false;
        // 4 blocks of 200 pixels would take 800 * 600 / 96 = 5000 printer pixels, more than the
        // roughly 4658 of the upright page, so this row exercises the fitting.
        QTest::newRow("larger than the page") << 4 << 4 << 200 << 2 << false;
        QTest::newRow("page turned sideways") << 4 << 2 << 16 << 2 << true;
        // 2400 x 1200 pixels, almost 2.9 million, to check that a big bitmap arrives without
        // seams.
        QTest::newRow("millions of pixels") << 4 << 2 << 600 << 1 << false;
    }
    void printsOnePageCentred()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, side);
        QFETCH(int, scale);
        QFETCH(bool, sideways);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");

        TPrinter printer;
        // Settings() is changed and handed back before the print starts, so the page size read
        // later is the landscape one.
        if (sideways) {
            platform::TPrinterSettings settings = printer.Settings();
            settings.orientation = QPageLayout::Landscape;
            printer.SetSettings(settings);
        }
        platform::TImage view;
        view.Picture()->LoadFromFile(WriteBlocks(dir_, columns, rows, side));
        TForm_Print dialog;
        // Drains the queue first, so the number is final. With nothing else printing, before + 1
        // afterwards means exactly one job was sent.
        const int before = testprint::WaitForJobs().id;
        QFile::remove(testprint::OutputFile());

        AnswerDialog(dialog, scale, true);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);

        QCOMPARE(dialog.Image1->Picture()->Width(), columns * side);
        const testprint::JobInfo job = testprint::WaitForJobs();
        QCOMPARE(job.id, before + 1);
        QCOMPARE(job.state, int(IPP_JSTATE_COMPLETED));
        QCOMPARE(testprint::OutputPages(), 1);

        int width = 0, height = 0;
        dialog.GetPrintSize(width, height);
        // The dialog told the size on paper at the printer's own resolution.
        QCOMPARE(dialog.Label_PrintSize->text(),
            printing::PrintSizeText(width, height, printer.PixelsPerInchX(), printer.PixelsPerInchY()));
        QVERIFY(!dialog.Label_PrintSize->text().isEmpty());
        const int pageWidth = printer.PageWidth();
        const int pageHeight = printer.PageHeight();
        QCOMPARE(pageWidth > pageHeight, sideways);
        // Negative if the print is wider than the page; the loops below leave out what falls off
        // the paper.
        const int left = (pageWidth - width) / 2;
        const int top = (pageHeight - height) / 2;
        if (scale == 2 && columns * side * 600 / kScreenPpi > pageWidth)
            QVERIFY(left >= 0 && width <= pageWidth); // fitted into the printable area, not past it

        const QImage sheet = testprint::RenderOutput(kSheetDpi);
        QVERIFY(!sheet.isNull());
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                // Centre of the block on the page: with a width of 400 and 4 columns, column 1 is
                // looked at 1.5 * 100 = 150 from the left edge.
                const double x = left + (column + 0.5) * width / columns;
                const double y = top + (row + 0.5) * height / rows;
                if (x < 0 || y < 0 || x >= pageWidth || y >= pageHeight)
                    continue;
                const QRgb found = sheet.pixel(testprint::OnSheet(x, y, kSheetDpi, sideways));
                QVERIFY2(Near(found, BlockColour(column, row)),
                    qPrintable(QStringLiteral("block %1,%2 is %3").arg(column).arg(row).arg(found, 0, 16)));
            }
        }
        // No seam or gap runs across the picture.
        const double x = left + 0.5 * width / columns;
        // Runs down the middle of the first column in steps of 2 printer pixels, finer than the 3
        // that make a sheet pixel, so no rendered row is skipped. The 6 left out at either end are
        // two sheet pixels, where the picture's edge may be blended with the paper.
        for (int y = qMax(top, 0) + 6; y < qMin(top + height, pageHeight) - 6; y += 2) {
            const QRgb found = sheet.pixel(testprint::OnSheet(x, y, kSheetDpi, sideways));
            QVERIFY2(found != qRgb(255, 255, 255), qPrintable(QStringLiteral("white at %1").arg(y)));
        }
        // Just outside the rectangle the page stays white; just inside its corners the picture starts.
        const int step = 3 * 600 / kSheetDpi;
        // Normally 9 printer pixels, three on the sheet, but no more than a third of a block, so
        // the point stays inside the corner block: blocks 25 wide give 8.
        const int inside = qMin(step, qMin(width / columns, height / rows) / 3);
        // Looks beside the picture only if there is enough paper there; a print fitted to the page
        // width has no such strip.
        if (left >= step) {
            QCOMPARE(sheet.pixel(testprint::OnSheet(left - step, top + height / 2, kSheetDpi, sideways)), qRgb(255, 255, 255));
            QCOMPARE(sheet.pixel(testprint::OnSheet(left + width + step, top + height / 2, kSheetDpi, sideways)),
                qRgb(255, 255, 255));
            QVERIFY(Near(sheet.pixel(testprint::OnSheet(left + inside, top + inside, kSheetDpi, sideways)), BlockColour(0, 0)));
            QVERIFY(Near(sheet.pixel(testprint::OnSheet(left + width - inside, top + height - inside, kSheetDpi, sideways)),
                BlockColour(columns - 1, rows - 1)));
        }
        // The same check above and below, decided separately because a fitted print may fill the
        // page in one direction only.
        if (top >= step) {
            QCOMPARE(sheet.pixel(testprint::OnSheet(left + width / 2, top - step, kSheetDpi, sideways)), qRgb(255, 255, 255));
            QCOMPARE(sheet.pixel(testprint::OnSheet(left + width / 2, top + height + step, kSheetDpi, sideways)),
                qRgb(255, 255, 255));
        }
    }

    // A photo with an EXIF orientation prints upright: the dialog's print size and the printed
    // blocks are those of the upright picture. Stored blocks (column, row) of a 2 x 2 photo land at
    // the listed upright places.
    void printsThePhotoUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QList<QPoint>>("stored"); // the stored block shown at upright tl, tr, bl, br
        const QPoint tl(0, 0), tr(1, 0), bl(0, 1), br(1, 1);
        QTest::newRow("1") << 1 << QList<QPoint>{tl, tr, bl, br};
        QTest::newRow("2") << 2 << QList<QPoint>{tr, tl, br, bl};
        QTest::newRow("3") << 3 << QList<QPoint>{br, bl, tr, tl};
        QTest::newRow("4") << 4 << QList<QPoint>{bl, br, tl, tr};
        QTest::newRow("5") << 5 << QList<QPoint>{tl, bl, tr, br};
        // Orientation 6 is shown a quarter turn clockwise, so the stored bottom left block comes
        // out at the top left.
        QTest::newRow("6") << 6 << QList<QPoint>{bl, tl, br, tr};
        QTest::newRow("7") << 7 << QList<QPoint>{br, tr, bl, tl};
        QTest::newRow("8") << 8 << QList<QPoint>{tr, br, tl, bl};
    }
    void printsThePhotoUpright()
    {
        QFETCH(int, orientation);
        QFETCH(QList<QPoint>, stored);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        TForm_Print dialog;
        PrintAtOne(printer, dialog, WriteJpegBlocks(dir_, 2, 2, QSize(64, 48), orientation));
        // Orientations 5 to 8 swap the sides: 2 x 2 blocks of 64 x 48 are stored as 128 x 96 and
        // have to appear as 96 x 128.
        PrintedQuadrants(printer, dialog, orientation >= 5 ? QSize(96, 128) : QSize(128, 96), stored);
    }

    // A turned picture prints turned, on top of its orientation: the print size is the turned
    // one and the blocks land where the turn puts them, also when the page goes in bands of rows.
    // The file stays as it was.
    void printsTheTurnedPicture_data()
    {
        // Positive turns are quarters clockwise, negative ones counter-clockwise.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("turns");
        QTest::addColumn<QSize>("block");
        QTest::addColumn<QList<QPoint>>("stored"); // the stored block shown at tl, tr, bl, br
        const QPoint tl(0, 0), tr(1, 0), bl(0, 1), br(1, 1);
        const QSize small(64, 48);
        QTest::newRow("clockwise") << 1 << 1 << small << QList<QPoint>{bl, tl, br, tr};
        QTest::newRow("half") << 1 << 2 << small << QList<QPoint>{br, bl, tr, tl};
        QTest::newRow("counter-clockwise") << 1 << -1 << small << QList<QPoint>{tr, br, tl, bl};
        // The orientation's quarter and the turn's quarter add up to a half turn, so the list
        // equals that of "half".
        QTest::newRow("clockwise on orientation 6") << 6 << 1 << small << QList<QPoint>{br, bl, tr, tl};
        // 2400 x 1800 pixels instead of 128 x 96, enough for the page to be sent in several bands;
        // the expected places are those of the small picture.
        QTest::newRow("clockwise, in bands") << 1 << 1 << QSize(1200, 900) << QList<QPoint>{bl, tl, br, tr};
    }
    void printsTheTurnedPicture()
    {
        QFETCH(int, orientation);
        QFETCH(int, turns);
        QFETCH(QSize, block);
        QFETCH(QList<QPoint>, stored);
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        const QString file = WriteJpegBlocks(dir_, 2, 2, block, orientation);
        const auto hash = [&file] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256)
                                                : QByteArray();
        };
        const QByteArray before = hash();
        // An unreadable file gives an empty hash, and two of those would compare equal, so the
        // first one must be real.
        QVERIFY(!before.isEmpty());
        TPrinter printer;
        TForm_Print dialog;
        PrintAtOne(printer, dialog, file, turns);
        QCOMPARE(hash(), before);
        // Orientation and turn each swap the sides, and two swaps cancel out: orientation 6 with
        // one turn is landscape again. The test is != 0 because -1 % 2 is -1 in C++.
        const bool portrait = (orientation >= 5) != (turns % 2 != 0);
        PrintedQuadrants(printer, dialog, portrait ? QSize(2 * block.height(), 2 * block.width()) : block * 2, stored);
    }

    // A 3 : 4 phone portrait larger than the upright page prints whole at "1": fitted by its
    // width (the page is narrower than 3 : 4), centred, every corner block on the sheet and white
    // paper above and below it.
    void portraitPhotoFitsThePage()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        TForm_Print dialog;
        // 3000 x 4000 pixels would need 18750 x 25000 printer pixels at "1", so the print has to
        // be fitted to the page.
        PrintAtOne(printer, dialog, WriteJpegBlocks(dir_, 3, 4, QSize(1000, 1000), 1));
        int width = 0, height = 0;
        dialog.GetPrintSize(width, height);
        const int pageWidth = printer.PageWidth(), pageHeight = printer.PageHeight();
        QVERIFY(pageHeight > pageWidth);
        QVERIFY2(width <= pageWidth && height <= pageHeight,
            qPrintable(QStringLiteral("%1 x %2 on %3 x %4").arg(width).arg(height).arg(pageWidth).arg(pageHeight)));
        const int left = (pageWidth - width) / 2, top = (pageHeight - height) / 2;
        QVERIFY(left >= 0 && top >= 0);
        // Halving whole numbers loses at most one pixel, so the two margins may differ by 1 but no
        // more.
        QVERIFY(qAbs(pageWidth - width - 2 * left) <= 1 && qAbs(pageHeight - height - 2 * top) <= 1);

        const QImage sheet = testprint::RenderOutput(kSheetDpi);
        QVERIFY(!sheet.isNull());
        // 3 * 600 / 200 * 4 = 36 printer pixels, or 12 on the sheet: well clear of the blended
        // edge and still deep inside the corner block.
        const int inside = 3 * 600 / kSheetDpi * 4;
        // The corner blocks of 3 columns and 4 rows have colours 0, 2, 4 and 6 of the list, all
        // different, so a cropped or mirrored print shows.
        const QPoint corners[] = {{0, 0}, {2, 0}, {0, 3}, {2, 3}};
        for (const QPoint& block : corners) {
            const double x = block.x() == 0 ? left + inside : left + width - inside;
            const double y = block.y() == 0 ? top + inside : top + height - inside;
            const QRgb found = sheet.pixel(testprint::OnSheet(x, y, kSheetDpi));
            QVERIFY2(NearPhoto(found, BlockColour(block.x(), block.y())),
                qPrintable(QStringLiteral("corner block %1,%2 is %3").arg(block.x()).arg(block.y()).arg(found, 0, 16)));
        }
        const int step = 3 * 600 / kSheetDpi;
        // Required here rather than used as a condition: fitting by width must leave paper above
        // and below, and the next two points rely on it.
        QVERIFY(top >= step);
        QCOMPARE(sheet.pixel(testprint::OnSheet(pageWidth / 2, top - step, kSheetDpi)), qRgb(255, 255, 255));
        QCOMPARE(sheet.pixel(testprint::OnSheet(pageWidth / 2, top + height + step, kSheetDpi)), qRgb(255, 255, 255));
    }

    void cancelPrintsNothing()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        platform::TImage view;
        view.Picture()->LoadFromFile(WriteBlocks(dir_, 4, 2, 16));
        TForm_Print dialog;
        const int before = testprint::WaitForJobs().id;
        bool shown = false;
        AnswerDialog(dialog, 1, false, &shown);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);
        // Shows that the dialog really opened and was declined; otherwise an unchanged job number
        // could also mean that the command never got that far.
        QVERIFY(shown);
        QVERIFY(!printer.Printing());
        QCOMPARE(testprint::WaitForJobs().id, before);
    }

    void noPictureGivesAnEmptyPage()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        platform::TImage view;
        TForm_Print dialog;
        const int before = testprint::WaitForJobs().id;
        QFile::remove(testprint::OutputFile());
        // -1 is none of the scale indexes 0 to 2; without a picture the scale does not matter.
        AnswerDialog(dialog, -1, true);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);
        QCOMPARE(testprint::WaitForJobs().id, before + 1);
        QCOMPARE(testprint::OutputPages(), 1);
        // Every pixel is compared, so a coarse rendering keeps this short: an A4 sheet at 20 dpi
        // has only about 165 x 234 pixels.
        const QImage sheet = testprint::RenderOutput(20);
        QVERIFY(!sheet.isNull());
        for (int y = 0; y < sheet.height(); ++y) {
            for (int x = 0; x < sheet.width(); ++x)
                QCOMPARE(sheet.pixel(x, y), qRgb(255, 255, 255));
        }
    }

    void noPrinterShowsNoDialog()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_EMPTY_SERVER");
        TPrinter printer;
        platform::TImage view;
        view.Picture()->LoadFromFile(WriteBlocks(dir_, 4, 2, 16));
        TForm_Print dialog;
        bool shown = false;
        AnswerDialog(dialog, -1, false, &shown);
        QCOMPARE(testprint::FailureOf([&] { testprint::RunPrint(printer, view, dialog, kScreenPpi); }),
            QStringLiteral("There is no default printer currently selected"));
        // Lets events still waiting run first, so a dialog that opened late would be noticed by
        // the next check.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
        // The dialog's picture is still empty, so the failure came before the view's picture was
        // handed to it.
        QCOMPARE(dialog.Image1->Picture()->Width(), 0);
    }

    void failedDrawLeavesNoJobOpen()
    {
        REQUIRE_PRINT_SERVER("GLIMORA_CUPS_SERVER");
        TPrinter printer;
        platform::TImage view;
        view.Picture()->LoadFromFile(WriteBlocks(dir_, 4, 2, 16));
        TForm_Print dialog;
        const int before = testprint::WaitForJobs().id;

        const QString failure = QStringLiteral("Not enough storage is available to process this command");
        AnswerDialog(dialog, 2, true);
        QCOMPARE(testprint::FailureOf([&] {
            // Replaces the drawing step: it paints the upper half of the rectangle and then
            // throws, so the failure strikes with a page begun and partly filled.
            testprint::RunPrint(printer, view, dialog, kScreenPpi,
                [&](platform::TPicture& picture, QPainter& canvas, const QRect& rect, const printing::PageProgress&) {
                    picture.DrawStretched(canvas, rect.adjusted(0, 0, 0, -rect.height() / 2));
                    throw platform::Exception(failure);
                });
        }),
            failure);
        // The exception has to pass through to the caller unchanged and still leave the printer
        // with its job ended.
        QVERIFY(!printer.Printing());
        QCOMPARE(testprint::WaitForJobs().id, before); // nothing half-printed went out

        // The same printer and dialog print again. One new job with one page shows that nothing of
        // the failed attempt was carried into it.
        QFile::remove(testprint::OutputFile());
        AnswerDialog(dialog, 2, true);
        testprint::RunPrint(printer, view, dialog, kScreenPpi);
        QCOMPARE(testprint::WaitForJobs().id, before + 1);
        QCOMPARE(testprint::OutputPages(), 1);
    }
};

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestPrintCommand)
#include "test_print_command.moc"
