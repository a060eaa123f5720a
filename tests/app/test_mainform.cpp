/*
 * Drives the main window through its real controls on folders of generated bitmaps and checks the
 * geometry, the loaded picture, the print buttons and the error reports that follow. A typical
 * test selects a row in the file list, lets the load end, then reads the picture view's rectangle,
 * given in the coordinates of the panel around it. The expected rectangles rest on the design size
 * of that panel, 614 x 524, so a change of the window's layout moves nearly all of them. For loads
 * that must still be running when the next thing happens, a gate replaces the view's load function
 * and holds one file back.
 */
#include "platform/picture/PictureKind.h"
#include "BmpFixture.h"
#include "MainWindowFixture.h"
#include "../support/LoadGate.h"

#include "app/main.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"
#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/controls/Image.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/Panel.h"
#include "platform/controls/Splitter.h"
#include "platform/controls/ToolBar.h"
#include "platform/picture/DecodeAhead.h"

#include <QAbstractItemView>
#include <QDir>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

#include <cstdio>
#include <sys/stat.h>


namespace {

// The main window on a folder of a.bmp (300 x 200), b.bmp (1024 x 768) and c.bmp (40 x 30) where
// every load of b.bmp stalls until the gate opens: a.bmp is shown, then b.bmp clicked and its
// load held. The gate opens by itself before the window goes.
struct StalledSelection {
    // Declared before the window because the window's initialiser writes the three pictures into
    // this folder and then lists it. Members go in reverse order, so the folder also outlasts the
    // window that reads from it.
    QTemporaryDir folder;
    Window window{WithPictures(folder)};
    // Holds loads by file name, so a.bmp and c.bmp pass through it unhindered. As the last member
    // it is destroyed first, which is what frees a load still held before the window is torn down.
    LoadGate gate{QStringLiteral("b.bmp")};

    StalledSelection()
    {
        // The gate has to be in place before b.bmp is clicked. That row is clicked with ClickRow
        // and not with Select, since the tests read the view straight after Select and so count on
        // a finished load, which cannot come here. WaitHeld then makes sure that the load has
        // really reached the gate, so no test starts ahead of it.
        window.PictureView()->SetLoadFunction(gate.Function());
        window.Select(QStringLiteral("a.bmp"));
        window.ClickRow(1);
        QVERIFY(gate.WaitHeld());
        QVERIFY(window.PictureView()->Loading());
    }

    // Runs inside a member initialiser and returns a string, so QVERIFY, which leaves its function
    // with a plain return, cannot be used; a failed write ends the whole run through qFatal. The
    // names sort in the order written, which makes b.bmp row 1 and c.bmp row 2.
    static QString WithPictures(const QTemporaryDir& folder)
    {
        for (const auto& [name, size] : {std::pair{"a.bmp", QSize(300, 200)}, std::pair{"b.bmp", QSize(1024, 768)},
                 std::pair{"c.bmp", QSize(40, 30)}})
            if (!WriteSolidBmp(folder.filePath(QLatin1String(name)), size.width(), size.height()))
                qFatal("cannot write %s", name);
        return folder.path();
    }
};

} // namespace

// Qt Test runs the private slots one after the other, and a slot ending in _data supplies the rows
// for the slot of the same name. Each test builds a window of its own, so no selection or splitter
// position carries over; what they share is pictures_, which stays unchanged after initTestCase. A
// test that has to remove, replace or specially name files makes a temporary folder for itself.
class TestMainForm : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        // Sizes chosen around the 614 x 524 panel: exactly its size, one pixel too tall (614 x
        // 525), one too wide (615 x 100), and shapes whose scaled sides do not come out whole.
        // PictureName builds the file name here and again in the tests, so a size used in a data
        // row must also be in this list.
        const QList<QSize> sizes = {{1024, 768}, {640, 480}, {921, 690}, {768, 1024}, {600, 600}, {2000, 500},
            {5000, 10}, {800, 700}, {614, 525}, {615, 100}, {614, 524}, {300, 200}};
        for (const QSize& size : sizes)
            QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(size.width(), size.height())), size.width(),
                size.height()));
        QFile broken(pictures_.filePath(QStringLiteral("broken.bmp")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Lacks the "BM" every bitmap file starts with, yet is longer than the 54 bytes of the
        // usual two headers, so the load fails for its content and not for being cut short.
        broken.write("XX this is no bitmap at all, but long enough to hold its headers.............");
        broken.close();
        // Zero bytes long, which counts as a picture of 0 x 0 and not as a broken one;
        // emptyPictureEndsAtZeroSize relies on the difference.
        QFile empty(pictures_.filePath(QStringLiteral("empty.bmp")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
    }

    void controlsAreNamedFields()
    {
        TForm_Glimora form;
        // Pairs each object name with the form's pointer. The lookup by name has to return that
        // very object, so a renamed control, or a second one with the same name found earlier,
        // fails here. The null check comes first because findChild also returns null for an
        // unknown name, and two nulls would compare equal.
        const QList<QPair<const char*, QObject*>> fields = {
            {"ToolBar1", form.ToolBar1},
            {"ToolButton_PrintSetup", form.ToolButton_PrintSetup},
            {"ToolButton2", form.ToolButton2},
            {"ToolButton_Print", form.ToolButton_Print},
            {"Panel1", form.Panel1},
            {"DirectoryListBox1", form.DirectoryListBox1},
            {"FileListBox1", form.FileListBox1},
            {"DriveComboBox1", form.DriveComboBox1},
            {"ToolButton4", form.ToolButton4},
            {"Splitter1", form.Splitter1},
            {"Bevel1", form.Bevel1},
            {"Image1", form.Image1},
            {"ToolButton1", form.ToolButton1},
            {"ImageList1", form.ImageList1},
            {"ToolButton3", form.ToolButton3},
        };
        for (const auto& [name, field] : fields) {
            QVERIFY2(field, name);
            QCOMPARE(form.findChild<QObject*>(QLatin1String(name)), field);
        }
        QCOMPARE(form.windowTitle(), QStringLiteral("Glimora"));
        // The hint, with the shortcut after it.
        QCOMPARE(form.ToolButton3->toolTip(), QStringLiteral("Exit (Ctrl+Q)"));
        // The first three as they always were, then every other type shown.
        QVERIFY(form.FileListBox1->Mask().startsWith(QStringLiteral("*.jpg;*.jpeg;*.bmp;")));
        // Equality alone would follow whatever ShownPicturesMask returns; the prefix check before
        // it pins the first three patterns and their order.
        QCOMPARE(form.FileListBox1->Mask(), platform::ShownPicturesMask());
        form.show(); // the tool buttons' images come with the first paint
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Retried because the images arrive with a paint and not with show(). The icon checks
        // below need them too, so they have to stay after this line.
        QTRY_COMPARE(form.ImageList1->Count(), 3);
        QVERIFY(form.Image1->Stretch() && form.Image1->Center() && form.Image1->IncrementalDisplay());
        QVERIFY(!form.Image1->AutoSize());
        QVERIFY(form.Splitter1->Beveled());
        QCOMPARE(form.Splitter1->cursor().shape(), Qt::SplitVCursor);
        for (auto* button : {form.ToolButton_PrintSetup, form.ToolButton_Print, form.ToolButton3})
            QVERIFY(!button->icon().isNull());
        QCOMPARE(form.ToolButton_PrintSetup->ImageIndex(), 0);
        QCOMPARE(form.ToolButton_Print->ImageIndex(), 1);
        QCOMPARE(form.ToolButton3->ImageIndex(), 2);
    }

    void designLayout()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        // This is the area inside the frame. The 807 x 595 used for centring adds 8 to the width
        // and 27 to the height for a standard frame, whatever frame the platform really draws.
        QCOMPARE(form.size(), QSize(799, 568));
        // Centred on the screen as a window with a standard frame, 807 x 595 outside.
        QCOMPARE(form.frameGeometry().topLeft(),
            platform::ScreenCentrePosition(form.screen()->geometry().size(), QSize(807, 595)));
        // Each rectangle is relative to the control's parent. The toolbar's children follow one
        // another without gaps: 145 + 8 = 153, + 40 = 193, + 8 = 201, + 40 = 241, + 8 = 249. The
        // picture panel gets what the toolbar and left panel leave: 799 - 185 = 614 by 568 - 44 =
        // 524.
        const QList<QPair<QWidget*, QRect>> bounds = {
            {form.ToolBar1, {0, 0, 799, 44}},
            {form.DriveComboBox1, {0, 12, 145, 19}},
            {form.ToolButton4, {145, 2, 8, 39}},
            {form.ToolButton_PrintSetup, {153, 2, 40, 39}},
            {form.ToolButton2, {193, 2, 8, 39}},
            {form.ToolButton_Print, {201, 2, 40, 39}},
            {form.ToolButton1, {241, 2, 8, 39}},
            {form.ToolButton3, {249, 2, 40, 39}},
            {form.Panel1, {0, 44, 185, 524}},
            {form.DirectoryListBox1, {1, 1, 183, 104}},
            {form.Splitter1, {1, 105, 183, 8}},
            {form.FileListBox1, {1, 113, 183, 410}},
            {form.Bevel1, {185, 44, 614, 524}},
            {form.Image1, {128, 96, 225, 185}},
        };
        for (const auto& [control, rect] : bounds) {
            QVERIFY2(control->geometry() == rect, qPrintable(control->objectName()));
            QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
        }
    }

    // The first paint shows the window without the lists' and the drive selector's text; they
    // follow at once, the file list filled before the window showed, and the keyboard focus goes
    // where activation puts it.
    void textControlsFollowTheFirstPaint()
    {
        // Builds the form directly and not through the Window fixture, because the state between
        // show() and the first paint is what is examined here.
        TForm_Glimora form;
        form.DirectoryListBox1->SetDirectory(pictures_.path());
        const QList<QWidget*> inner = {form.DriveComboBox1->findChild<QWidget*>(QStringLiteral("DriveCombo")),
            form.DirectoryListBox1->findChild<QWidget*>(QStringLiteral("FolderListView")),
            form.FileListBox1->findChild<QWidget*>(QStringLiteral("FileListView"))};
        // Created after SetDirectory and before show(), so the count of 1 below covers the showing
        // alone.
        QSignalSpy changes(form.FileListBox1, &platform::TFileListBox::Change);
        form.show();
        QCOMPARE(changes.count(), 1); // the listing's change came with the showing
        QVERIFY(!form.ToolButton_Print->isEnabled());
        // Checked without a retry, before this test lets the event loop run; any waiting ahead of
        // this loop would let the controls appear and defeat it. The null check also catches a
        // renamed inner control.
        for (QWidget* w : inner)
            QVERIFY(w && !w->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (QWidget* w : inner)
            QTRY_VERIFY2(w->isVisible(), qPrintable(w->objectName()));
        form.activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), inner[0]);
    }

    // Tab moves from the drive selector to the folder list and on to the file list.
    void tabOrder()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        form.activateWindow();
        // Focus rests on a control inside the drive, folder or file list control, so the search
        // climbs the parents until it meets one of the three. It gives null when focus is
        // elsewhere, which lets QTRY_COMPARE go on retrying.
        auto owner = [&form]() -> QWidget* {
            for (QWidget* w = form.focusWidget(); w; w = w->parentWidget())
                if (w == form.DriveComboBox1 || w == form.DirectoryListBox1 || w == form.FileListBox1)
                    return w;
            return nullptr;
        };
        form.DriveComboBox1->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(owner(), static_cast<QWidget*>(form.DriveComboBox1));
        QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(owner(), static_cast<QWidget*>(form.DirectoryListBox1));
        QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(owner(), static_cast<QWidget*>(form.FileListBox1));
    }

    void layoutFollowsResize_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::newRow("larger") << QSize(1000, 700);
        QTest::newRow("smaller") << QSize(500, 300);
    }
    void layoutFollowsResize()
    {
        QFETCH(QSize, client);
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        form.resize(client);
        const int w = client.width();
        const int h = client.height();
        // The new layout may arrive after resize() returns, so the first comparison retries and
        // the others read the settled result. Width and height beyond the design size go to the
        // picture panel: 1000 x 700 gives it 815 x 656.
        QTRY_COMPARE(form.Bevel1->geometry(), QRect(185, 44, w - 185, h - 44));
        QCOMPARE(form.ToolBar1->geometry(), QRect(0, 0, w, 44));
        QCOMPARE(form.Panel1->geometry(), QRect(0, 44, 185, h - 44));
        QCOMPARE(form.DirectoryListBox1->geometry(), QRect(1, 1, 183, 104));
        QCOMPARE(form.Splitter1->geometry(), QRect(1, 105, 183, 8));
        // The two 1-pixel borders and the 112 pixels of folder list and splitter (104 + 8) come
        // off the panel's height. A window 700 high leaves 700 - 44 - 2 - 112 = 542, one 300 high
        // leaves 142.
        QCOMPARE(form.FileListBox1->geometry(), QRect(1, 113, 183, h - 44 - 2 - 112));
        QCOMPARE(form.ToolButton3->geometry(), QRect(249, 2, 40, 39));
    }

    // The folder list takes the height the splitter is let go at; the file list the rest.
    void splitterDrag_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("folderListHeight");
        // Starting from the design height of 104, 40 down gives 144 and 50 up gives 54. Both lists
        // keep at least 30 pixels: 200 up stops at 30, and 1000 down stops at 522 - 8 - 30 = 484,
        // where 522 is the panel's inner height and 8 the splitter's.
        QTest::newRow("down") << 40 << 144;
        QTest::newRow("up") << -50 << 54;
        QTest::newRow("past the top") << -200 << 30;
        QTest::newRow("past the bottom") << 1000 << 522 - 8 - 30;
    }
    void splitterDrag()
    {
        QFETCH(int, delta);
        QFETCH(int, folderListHeight);
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        const QPoint grip(90, 4);
        QTest::mousePress(form.Splitter1, Qt::LeftButton, {}, grip);
        // No move event is sent between press and release, so the release position alone has to
        // set the height.
        QTest::mouseRelease(form.Splitter1, Qt::LeftButton, {}, grip + QPoint(0, delta));
        QCOMPARE(form.DirectoryListBox1->geometry(), QRect(1, 1, 183, folderListHeight));
        QCOMPARE(form.Splitter1->geometry(), QRect(1, 1 + folderListHeight, 183, 8));
        QCOMPARE(form.FileListBox1->geometry(), QRect(1, 9 + folderListHeight, 183, 522 - 8 - folderListHeight));
    }

    void splitterIgnoresOtherButtons()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        // A 60-pixel drag like the one that works with the left button; the folder list must stay
        // at its design height of 104.
        QTest::mousePress(form.Splitter1, Qt::RightButton, {}, QPoint(90, 4));
        QTest::mouseRelease(form.Splitter1, Qt::RightButton, {}, QPoint(90, 64));
        QCOMPARE(form.DirectoryListBox1->height(), 104);
    }

    void startsWithPrintButtonsDisabledAndNoPicture()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        QVERIFY(form.FileListBox1->Count() > 0);
        QCOMPARE(form.FileListBox1->ItemIndex(), -1);
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QVERIFY(!form.ToolButton_PrintSetup->isEnabled());
        QVERIFY(form.ToolButton3->isEnabled());
        QCOMPARE(form.Image1->Picture()->Width(), 0);
        // With nothing selected the view still has its design rectangle; neither fitting nor
        // centring has touched it.
        QCOMPARE(window.View(), QRect(128, 96, 225, 185));
        QVERIFY(window.reports.isEmpty());
    }

    void selectionFitsAndCentres_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("view");
        QTest::addColumn<bool>("autoSize");
        // A picture wider than the panel is scaled to its width: 768 x 614 / 1024 = 460.5, cut to
        // 460, and the top is (524 - 460) / 2 = 32. Sizes and positions drop their fractions and
        // are not rounded.
        QTest::newRow("1024x768 by width") << QSize(1024, 768) << QRect(0, 32, 614, 460) << false;
        QTest::newRow("640x480") << QSize(640, 480) << QRect(0, 32, 614, 460) << false;
        // Two thirds of 690 is exactly 460, yet 459 is expected: the ratio 614 / 921 falls just
        // short of two thirds and the product is cut to a whole number. Computing the fit in
        // another precision or order can turn this into 460.
        QTest::newRow("921x690 extended product") << QSize(921, 690) << QRect(0, 32, 614, 459) << false;
        // Taller than wide, so the height decides: 768 x 524 / 1024 = 393, and the left is (614 -
        // 393) / 2 = 110.5, cut to 110. The square in the next row goes by height as well, which
        // gives 524 x 524 at 45.
        QTest::newRow("768x1024 by height") << QSize(768, 1024) << QRect(110, 0, 393, 524) << false;
        QTest::newRow("600x600 square by height") << QSize(600, 600) << QRect(45, 0, 524, 524) << false;
        QTest::newRow("2000x500") << QSize(2000, 500) << QRect(0, 185, 614, 153) << false;
        QTest::newRow("5000x10") << QSize(5000, 10) << QRect(0, 261, 614, 1) << false;
        // The picture's own shape picks the side to fit, not the panel's. Being wider than tall,
        // it takes the full width, and the height becomes 700 x 614 / 800 = 537, more than the
        // panel has. The top is then (524 - 537) / 2 = -6.5, cut toward zero to -6.
        QTest::newRow("800x700 overflows height") << QSize(800, 700) << QRect(0, -6, 614, 537) << false;
        // One pixel too tall is enough to leave the natural-size case, so AutoSize is off although
        // the scale is 1 and the size does not change. The top of -0.5 is cut to 0.
        QTest::newRow("614x525 one too tall") << QSize(614, 525) << QRect(0, 0, 614, 525) << false;
        QTest::newRow("615x100") << QSize(615, 100) << QRect(0, 212, 614, 99) << false;
        // A picture that fits the panel on both sides, the exact panel size included, keeps its
        // natural size with AutoSize on. For 300 x 200 the position is (614 - 300) / 2 = 157 and
        // (524 - 200) / 2 = 162.
        QTest::newRow("614x524 panel size") << QSize(614, 524) << QRect(0, 0, 614, 524) << true;
        QTest::newRow("300x200 natural") << QSize(300, 200) << QRect(157, 162, 300, 200) << true;
    }
    void selectionFitsAndCentres()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, view);
        QFETCH(bool, autoSize);
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        window.Select(PictureName(picture.width(), picture.height()));
        QCOMPARE(window.View(), view);
        QCOMPARE(form.Image1->AutoSize(), autoSize);
        QCOMPARE(form.Image1->Picture()->Width(), picture.width());
        QCOMPARE(form.Image1->Picture()->Height(), picture.height());
        QVERIFY(form.ToolButton_Print->isEnabled());
        QVERIFY(form.ToolButton_PrintSetup->isEnabled());
        QVERIFY(window.reports.isEmpty());
    }

    // A panel resize only centres the view again, at the size it has.
    void resizeOnlyCentres_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QRect>("view");
        // The view keeps the 614 x 460 it was fitted to in the design panel, and just its position
        // is worked out again: (400 - 614) / 2 = -107 and (300 - 460) / 2 = -80. A fresh fit to
        // 400 x 300 would give another size.
        QTest::newRow("fitted, panel shrinks") << QSize(1024, 768) << QSize(400, 300) << QRect(-107, -80, 614, 460);
        QTest::newRow("natural, panel grows") << QSize(300, 200) << QSize(801, 600) << QRect(250, 200, 300, 200);
    }
    void resizeOnlyCentres()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, panel);
        QFETCH(QRect, view);
        Window window(pictures_.path());
        window.Select(PictureName(picture.width(), picture.height()));
        window.ResizePanel(panel.width(), panel.height());
        QCOMPARE(window.View(), view);
    }

    // The view always goes back to the new picture's natural size before the fit.
    void secondSelectionStartsAfresh_data()
    {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("second");
        QTest::addColumn<QRect>("view");
        QTest::addColumn<bool>("autoSize");
        // The expected rectangles equal those the second picture gets as a first selection, so
        // neither the size nor the AutoSize setting of the first may leak into the fit.
        QTest::newRow("fitted then small") << QSize(1024, 768) << QSize(300, 200) << QRect(157, 162, 300, 200) << true;
        QTest::newRow("fitted then portrait") << QSize(1024, 768) << QSize(768, 1024) << QRect(110, 0, 393, 524)
                                              << false;
        QTest::newRow("small then fitted") << QSize(300, 200) << QSize(921, 690) << QRect(0, 32, 614, 459) << false;
    }
    void secondSelectionStartsAfresh()
    {
        QFETCH(QSize, first);
        QFETCH(QSize, second);
        QFETCH(QRect, view);
        QFETCH(bool, autoSize);
        Window window(pictures_.path());
        window.Select(PictureName(first.width(), first.height()));
        window.Select(PictureName(second.width(), second.height()));
        QCOMPARE(window.View(), view);
        QCOMPARE(window.form->Image1->AutoSize(), autoSize);
    }

    void changeWithoutSelectionOnlyDisablesPrinting()
    {
        QTemporaryDir other;
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        window.Select(PictureName(1024, 768));
        QSignalSpy changes(form.FileListBox1, &platform::TFileListBox::Change);
        form.DirectoryListBox1->SetDirectory(other.path());
        // Moving to the empty folder has to report one change, with no row selected. That report
        // turns printing off but leaves the last picture and its fitted rectangle in place.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(form.FileListBox1->ItemIndex(), -1);
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QVERIFY(!form.ToolButton_PrintSetup->isEnabled());
        QCOMPARE(window.View(), QRect(0, 32, 614, 460));
        QCOMPARE(form.Image1->Picture()->Width(), 1024);
    }

    // A failed load keeps the old picture; the view keeps the natural size the handler gave
    // it before the load, where it was, uncentred, and the print buttons stay as they were.
    void failedLoadKeepsPreviousPicture_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QRect>("view");
        QTest::addColumn<bool>("printing");
        // AutoSize comes back on before the load, so the fitted 614 x 460 view grows to the old
        // picture's 1024 x 768 while its corner stays at (0, 32). With no picture yet, the same
        // step shrinks the view to 0 x 0 at its design corner (128, 96).
        QTest::newRow("after a fitted picture") << PictureName(1024, 768) << QRect(0, 32, 1024, 768) << true;
        QTest::newRow("after a natural picture") << PictureName(300, 200) << QRect(157, 162, 300, 200) << true;
        QTest::newRow("as the first selection") << QString() << QRect(128, 96, 0, 0) << false;
    }
    void failedLoadKeepsPreviousPicture()
    {
        QFETCH(QString, first);
        QFETCH(QRect, view);
        QFETCH(bool, printing);
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        if (!first.isEmpty())
            window.Select(first);
        // Taken before the broken file is selected, to show afterwards that the old picture, or
        // the lack of one, was kept.
        const int pictureWidth = form.Image1->Picture()->Width();
        window.Select(QStringLiteral("broken.bmp"));
        QVERIFY(SettleLoads());
        QCOMPARE(window.reports, QStringList{QStringLiteral("Bitmap image is not valid.")});
        QCOMPARE(form.FileListBox1->Item(form.FileListBox1->ItemIndex()), QStringLiteral("broken.bmp"));
        QCOMPARE(window.View(), view);
        QVERIFY(form.Image1->AutoSize());
        QCOMPARE(form.Image1->Picture()->Width(), pictureWidth);
        QCOMPARE(form.ToolButton_Print->isEnabled(), printing);
        QCOMPARE(form.ToolButton_PrintSetup->isEnabled(), printing);
    }

    // An empty file is a 0 x 0 picture: nothing to fit (no division), and the centring
    // brings the view to that size.
    void emptyPictureEndsAtZeroSize()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        window.Select(PictureName(1024, 768));
        window.Select(QStringLiteral("empty.bmp"));
        QVERIFY(window.reports.isEmpty());
        QCOMPARE(form.Image1->size(), QSize(0, 0));
        // The left edge of a view with no width is half the panel's width: 614 / 2 = 307. Printing
        // is on all the same, as the load itself succeeded.
        QCOMPARE(form.Image1->x(), 307);
        QVERIFY(form.Image1->AutoSize());
        QVERIFY(form.ToolButton_Print->isEnabled());
    }

    void emptyFilesWithAndWithoutDecodeAhead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<bool>("byKey");
        // Eight rows: two file types, decoding ahead on or off, selection by click or by key. Both
        // names sort after a.bmp, so the empty file is row 1 and one press of Down reaches it.
        for (const char* name : {"b.jpg", "b.bmp"})
            for (const bool ahead : {true, false})
                for (const bool byKey : {false, true})
                    QTest::addRow("%s, decode-ahead %s, by %s", name, ahead ? "on" : "off", byKey ? "Down" : "click")
                        << QString::fromLatin1(name) << ahead << byKey;
    }

    // An empty file beside the selected picture, decoded ahead or not, selected by click or by
    // key: a 0 x 0 picture without a message, the view brought to that size, the print commands
    // enabled; the window goes on showing other pictures.
    void emptyFilesWithAndWithoutDecodeAhead()
    {
        QFETCH(QString, name);
        QFETCH(bool, ahead);
        QFETCH(bool, byKey);
        QTemporaryDir folder;
        QVERIFY(WriteSolidBmp(folder.filePath(QStringLiteral("a.bmp")), 300, 200));
        QFile empty(folder.filePath(name));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // Set just while the window is built and removed before the first check, since a failing
        // check returns at once and would leave the setting to later tests. Whether the
        // DecodeAhead child exists then proves that the setting took effect.
        qputenv("GLIMORA_DECODE_AHEAD", ahead ? "1" : "0");
        Window window(folder.path());
        qunsetenv("GLIMORA_DECODE_AHEAD");
        TForm_Glimora& form = *window.form;
        auto* decodeAhead = form.findChild<platform::TDecodeAhead*>(QStringLiteral("DecodeAhead"));
        QCOMPARE(decodeAhead != nullptr, ahead);

        window.Select(QStringLiteral("a.bmp"));
        if (decodeAhead) {
            // Waits until the neighbour of a.bmp has been decoded, so the selection below really
            // meets a result prepared ahead. The count is 1 because the empty file is the only
            // neighbour.
            QVERIFY(decodeAhead->WaitIdle(30000));
            QCOMPARE(decodeAhead->Finished(), 1);
        }
        if (byKey) {
            auto* list = form.FileListBox1->findChild<QAbstractItemView*>();
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(form.FileListBox1->ItemIndex(), 1);
            window.WaitLoaded();
        } else {
            window.Select(name);
        }
        QVERIFY(window.reports.isEmpty());
        QCOMPARE(form.Image1->Picture()->Width(), 0);
        // The view still had the last picture's 300 x 200 when its top was centred; that move
        // brought it to 0 x 0, for which its left is centred.
        QCOMPARE(window.View(), QRect(307, 162, 0, 0));
        QVERIFY(form.Image1->AutoSize());
        QVERIFY(form.ToolButton_Print->isEnabled());
        QVERIFY(form.ToolButton_PrintSetup->isEnabled());

        window.Select(QStringLiteral("a.bmp"));
        QCOMPARE(window.View(), QRect(157, 162, 300, 200));
        QVERIFY(window.reports.isEmpty());
    }

    // A listed file replaced by a FIFO: its selection reports that the file cannot be opened, at
    // once, and leaves the view as any failed load does; another row then shows at once.
    void fifoInPlaceOfAPicture()
    {
        QTemporaryDir folder;
        QVERIFY(WriteSolidBmp(folder.filePath(QStringLiteral("a.bmp")), 300, 200));
        QVERIFY(WriteSolidBmp(folder.filePath(QStringLiteral("b.bmp")), 640, 480));
        QVERIFY(WriteSolidBmp(folder.filePath(QStringLiteral("c.bmp")), 40, 30));
        // The window lists the folder while b.bmp is still a regular file, so the row exists by
        // the time the file is replaced. The file must be removed before mkfifo, which fails on a
        // name already taken.
        Window window(folder.path());
        TForm_Glimora& form = *window.form;
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("b.bmp")));
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("b.bmp"))));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

        window.Select(QStringLiteral("a.bmp"));
        // Opening a FIFO for reading normally blocks until something opens it for writing, and
        // nothing does here, so a plain open in the load would never return.
        window.Select(QStringLiteral("b.bmp"));
        QCOMPARE(window.reports, QStringList{QStringLiteral("Cannot open file b.bmp.")});
        QCOMPARE(window.View(), QRect(157, 162, 300, 200));
        QVERIFY(form.Image1->AutoSize());
        QCOMPARE(form.Image1->Picture()->Width(), 300);
        QCOMPARE(form.FileListBox1->ItemIndex(), 1);

        window.Select(QStringLiteral("c.bmp"));
        QCOMPARE(window.View(), QRect(287, 247, 40, 30));
        // Still the one report from b.bmp: the failure neither repeats nor hinders the next
        // selection.
        QCOMPARE(window.reports.size(), 1);
    }

    // A selection whose read stalls (as on a hung network mount) holds up nothing: another row
    // selected meanwhile shows at once, and the stalled picture, when its read ends, is dropped.
    void stalledLoadIsOvertaken()
    {
        StalledSelection stalled;
        TForm_Glimora& form = *stalled.window.form;
        stalled.window.Select(QStringLiteral("c.bmp"));
        QCOMPARE(stalled.window.View(), QRect(287, 247, 40, 30));
        QCOMPARE(form.Image1->Picture()->Width(), 40);
        QCOMPARE(form.Image1->accessibleName(), QStringLiteral("c.bmp"));

        stalled.gate.Open();
        // WaitPassed sees the held load through the gate and SettleLoads lets its result arrive.
        // Without both, the checks below could run before the late picture had any chance to
        // replace c.bmp.
        QVERIFY(stalled.gate.WaitPassed(1));
        QVERIFY(SettleLoads());
        QCOMPARE(form.Image1->Picture()->Width(), 40);
        QCOMPARE(stalled.window.View(), QRect(287, 247, 40, 30));
        QCOMPARE(form.Image1->accessibleName(), QStringLiteral("c.bmp"));
        QCOMPARE(form.FileListBox1->ItemIndex(), 2);
        QVERIFY(stalled.window.reports.isEmpty());
    }

    // A change report with no selection drops the stalled load: its picture never shows.
    void stalledLoadDroppedByAListing()
    {
        StalledSelection stalled;
        TForm_Glimora& form = *stalled.window.form;
        QTemporaryDir other;
        form.DirectoryListBox1->SetDirectory(other.path());
        QCOMPARE(form.FileListBox1->ItemIndex(), -1);
        // The load is given up as soon as the folder changes, while the gate is still shut. The
        // checks after the gate opens show that the late result neither replaces the
        // 300-pixel-wide a.bmp nor turns printing back on.
        QVERIFY(!stalled.window.PictureView()->Loading());
        QVERIFY(!form.ToolButton_Print->isEnabled());
        stalled.gate.Open();
        QVERIFY(stalled.gate.WaitPassed(1));
        QVERIFY(SettleLoads());
        QCOMPARE(form.Image1->Picture()->Width(), 300);
        QVERIFY(!form.ToolButton_Print->isEnabled());
        QVERIFY(stalled.window.reports.isEmpty());
    }

    // The window closes at once while a selection's read stalls.
    void closeWhileALoadStalls()
    {
        StalledSelection stalled;
        // The gate is still shut here and the check that follows does not retry, so closing must
        // not wait for the load.
        QTest::mouseClick(stalled.window.form->ToolButton3, Qt::LeftButton);
        QVERIFY(!stalled.window.form->isVisible());
        QVERIFY(stalled.window.reports.isEmpty());
    }

    // A file removed since the list was read: the selection does nothing at all.
    void vanishedFileDoesNothing()
    {
        QTemporaryDir folder;
        QVERIFY(WriteSolidBmp(folder.filePath(QStringLiteral("a.bmp")), 300, 200));
        QVERIFY(WriteSolidBmp(folder.filePath(QStringLiteral("b.bmp")), 1024, 768));
        Window window(folder.path());
        TForm_Glimora& form = *window.form;
        window.Select(QStringLiteral("a.bmp"));
        // Removed after the window has listed it, so the row can still be selected. Unlike a file
        // that fails to decode, a missing one gives no report.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("b.bmp"))));
        window.Select(QStringLiteral("b.bmp"));
        QVERIFY(window.reports.isEmpty());
        QCOMPARE(window.View(), QRect(157, 162, 300, 200));
        QCOMPARE(form.Image1->Picture()->Width(), 300);
        QVERIFY(form.ToolButton_Print->isEnabled());
    }

    // Names that are not UTF-8, in a folder whose name is not either: shown with U+FFFD, each
    // row opens its own file though both show the same text.
    void namesThatAreNotTextOpenTheirOwnFiles()
    {
        QTemporaryDir tmp;
        // The bytes FF and FE never occur in UTF-8, so these names cannot survive a trip through
        // QString. That is why the path is built from bytes and passed to mkdir, rename and
        // SetNativeDirectory in that form.
        const QByteArray folder = QFile::encodeName(tmp.path()) + "/f\xFF";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const QList<std::pair<QByteArray, QSize>> files = {{"p\xFE.bmp", {300, 200}}, {"p\xFF.bmp", {40, 30}}};
        for (const auto& [name, size] : files) {
            // Each picture is written under a plain name and then moved, as rename() takes the raw
            // bytes of the target. The different sizes are what tells the two files apart later,
            // and the order of the list must match the order of the rows, since files[row] gives
            // the expected size.
            QVERIFY(WriteSolidBmp(tmp.filePath(QStringLiteral("written.bmp")), size.width(), size.height()));
            QCOMPARE(::rename(QFile::encodeName(tmp.filePath(QStringLiteral("written.bmp"))).constData(),
                         (folder + "/" + name).constData()),
                0);
        }
        Window window(tmp.path());
        TForm_Glimora& form = *window.form;
        form.DirectoryListBox1->SetNativeDirectory(folder);
        const QString shown = QStringLiteral("p") + QChar::ReplacementCharacter + QStringLiteral(".bmp");
        QCOMPARE(form.FileListBox1->Items(), QStringList({shown, shown}));
        // Goes to row 1, back to row 0 and to row 1 again, so each step has to load the other
        // file; a lookup by the shown text would find the same file for both rows.
        for (int row : {1, 0, 1}) {
            window.SelectRow(row);
            QCOMPARE(form.Image1->Picture()->Width(), files[row].second.width());
            QCOMPARE(form.Image1->Picture()->Height(), files[row].second.height());
        }
        QVERIFY(window.reports.isEmpty());
        QVERIFY(form.ToolButton_Print->isEnabled());
    }

    void exitButtonClosesTheWindow()
    {
        Window window(pictures_.path());
        QTest::mouseClick(window.form->ToolButton3, Qt::LeftButton);
        // Read straight after the click without a retry, so the window has to be hidden by the
        // time the click has been handled.
        QVERIFY(!window.form->isVisible());
        QVERIFY(window.reports.isEmpty());
    }
};

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
