/*
 * Checks the print dialog TForm_Print: its fixed layout, the thumbnail and print size at five
 * scales, refused scales, focus and keys, modal results and placement. The usual path is to give
 * SetPrintLayout the page and print sizes in printer pixels, show the form, which starts at scale
 * "1", choose a scale, and compare the bounds of Image1 with the size from GetPrintSize. That size
 * is worked back from the thumbnail's whole pixels, so it lies near the requested size and seldom
 * equals it. Each test makes a form of its own, so none depends on another.
 */
#include "platform/controls/BitBtn.h"
#include "platform/controls/Image.h"
#include "platform/controls/RadioGroup.h"
#include "platform/controls/Shape.h"
#include "printing/PrintForm.h"

#include <QAccessible>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QtTest>

#include <functional>

namespace {

// In the order of the group's items, so an index serves both; used here only to name table rows.
const char* const ScaleNames[] = {"1/4", "1/2", "1", "2", "4"};

// Relative to the parent widget, so a child's bounds can be compared with its designed place on
// the form.
QRect Bounds(const QWidget* widget)
{
    return widget->geometry();
}

QSize PrintSize(const TForm_Print& form)
{
    // Both start at -1, so a side that GetPrintSize did not fill in shows up in the comparison.
    int width = -1, height = -1;
    form.GetPrintSize(width, height);
    return QSize(width, height);
}

// A click on the item's round indicator, as the user makes it. A disabled item takes no click:
// the selection stays.
void ClickScale(TForm_Print& form, int index)
{
    auto* button = form.RadioGroup_Size->findChild<QRadioButton*>(QStringLiteral("Item%1").arg(index));
    QVERIFY(button);
    // Read before the click: for a disabled item the expected choice is the one that stood until
    // then.
    const int expected = button->isEnabled() ? index : form.RadioGroup_Size->ItemIndex();
    QStyleOptionButton option;
    // The style places the indicator from the button's size and state, so the option has to be
    // filled in first. The rectangle comes back in the button's own coordinates, which mouseClick
    // takes.
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, indicator.center());
    QCOMPARE(form.RadioGroup_Size->ItemIndex(), expected);
}

QList<bool> EnabledScales(const TForm_Print& form)
{
    QList<bool> enabled;
    for (int i = 0; i < 5; ++i)
        enabled << form.RadioGroup_Size->ItemEnabled(i);
    return enabled;
}

// The dialog's worked cases: one print size on one page, at every scale (index order "1/4" .. "4").
// A null rectangle marks a refused scale.
struct WorkedCase {
    int pageWidth, pageHeight, printWidth, printHeight;
    // In form pixels. A print that fits the page is scaled by the page's ratio and cut to whole
    // pixels: 4000 on a page 4760 wide, drawn 217 wide, is 4000 * 217 / 4760 = 182. Other scales
    // work from that whole number: a width of 1000 gives 45 at "1" and so 90 at "2", where an
    // uncut sum would give 91. The result is centred on the page rectangle: 49 + (217 - 182) / 2 =
    // 66.
    QRect thumbnail[5];
    // In printer pixels, worked back from the whole-pixel thumbnail: 182 * 4760 / 217 = 3992 where
    // 4000 was asked for. A change in how the thumbnail is rounded therefore changes these values
    // too.
    QSize readBack[5];
};

// Takes the size before the position, the reverse of QRect, to suit the way the table is written.
QRect T(int w, int h, int x, int y) { return QRect(x, y, w, h); }
// A default QRect is null, and isNull on a table entry is how the tests recognise a refused scale.
const QRect Refused;
const QSize RefusedSize;

// A print too large for the page is shrunk to the page rectangle in its own shape: 6400 x 4800
// becomes 217 x 162 on the upright page and 289 x 217 on the turned one, where the height decides.
// A scale is refused when either side would pass the rectangle: 91 at "1" would be 364 at "4",
// more than 217.
const WorkedCase WorkedCases[] = {
    {4760, 6779, 1000, 750,
        {T(11, 8, 152, 154), T(22, 17, 146, 149), T(45, 34, 135, 141), T(90, 68, 112, 124), T(180, 136, 67, 90)},
        {{241, 174}, {482, 371}, {987, 743}, {1974, 1487}, {3948, 2974}}},
    {4760, 6779, 2000, 1500,
        {T(22, 17, 146, 149), T(45, 34, 135, 141), T(91, 68, 112, 124), T(182, 136, 66, 90), Refused},
        {{482, 371}, {987, 743}, {1996, 1487}, {3992, 2974}, RefusedSize}},
    {4760, 6779, 4000, 3000,
        {T(45, 34, 135, 141), T(91, 68, 112, 124), T(182, 137, 66, 89), Refused, Refused},
        {{987, 743}, {1996, 1487}, {3992, 2995}, RefusedSize, RefusedSize}},
    {4760, 6779, 3000, 4000,
        {T(34, 45, 140, 135), T(68, 91, 123, 112), T(136, 182, 89, 67), Refused, Refused},
        {{745, 984}, {1491, 1989}, {2983, 3979}, RefusedSize, RefusedSize}},
    {4760, 6779, 6400, 4800,
        {T(54, 40, 130, 138), T(108, 81, 103, 117), T(217, 162, 49, 77), Refused, Refused},
        {{1184, 874}, {2369, 1771}, {4760, 3542}, RefusedSize, RefusedSize}},
    {4760, 6779, 5000, 5000,
        {T(54, 54, 130, 131), T(108, 108, 103, 104), T(217, 217, 49, 49), Refused, Refused},
        {{1184, 1180}, {2369, 2361}, {4760, 4745}, RefusedSize, RefusedSize}},
    {6779, 4760, 1000, 750,
        {T(11, 8, 152, 153), T(22, 17, 147, 149), T(45, 34, 135, 140), T(90, 68, 113, 123), T(180, 136, 68, 89)},
        {{240, 175}, {481, 372}, {984, 745}, {1968, 1491}, {3936, 2983}}},
    {6779, 4760, 4000, 3000,
        {T(45, 34, 135, 140), T(91, 68, 112, 123), T(182, 136, 67, 89), Refused, Refused},
        {{984, 745}, {1989, 1491}, {3979, 2983}, RefusedSize, RefusedSize}},
    {6779, 4760, 3000, 4000,
        {T(34, 45, 141, 135), T(68, 91, 124, 112), T(137, 182, 89, 66), Refused, Refused},
        {{743, 987}, {1487, 1996}, {2995, 3992}, RefusedSize, RefusedSize}},
    {6779, 4760, 6400, 4800,
        {T(72, 54, 122, 130), T(144, 108, 86, 103), T(289, 217, 13, 49), Refused, Refused},
        {{1574, 1184}, {3148, 2369}, {6319, 4760}, RefusedSize, RefusedSize}},
    {6779, 4760, 18750, 12500,
        {T(77, 51, 119, 132), T(155, 103, 80, 106), T(310, 206, 3, 54), Refused, Refused},
        {{1683, 1118}, {3389, 2259}, {6779, 4518}, RefusedSize, RefusedSize}},
};

} // namespace

// What the user does while the dialog is shown modally.
using Action = std::function<void(TForm_Print&)>;
// Lets a std::function travel in a test table column. It has to stand outside any namespace and
// before the first use of Action as a column type.
Q_DECLARE_METATYPE(Action)

class TestPrintForm : public QObject {
    Q_OBJECT
private slots:
    void designedForm()
    {
        TForm_Print form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Form_Print"));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal limits keep the form from being resized, which the fixed pixel positions below
        // rely on.
        QCOMPARE(form.minimumSize(), QSize(511, 315));
        QCOMPARE(form.maximumSize(), QSize(511, 315));

        // Creation order is painting order: the page rectangle under the thumbnail.
        QStringList order;
        for (const QObject* child : form.children())
            if (child->isWidgetType())
                order << child->objectName();
        QCOMPARE(order, QStringList({"Shape1", "Image1", "RadioGroup_Size", "BitBtn1", "BitBtn2", "Label_PrintSize"}));
        QCOMPARE(Bounds(form.Shape1), QRect(3, 3, 310, 310));
        QCOMPARE(Bounds(form.Image1), QRect(104, 88, 105, 105));
        QCOMPARE(Bounds(form.RadioGroup_Size), QRect(320, 0, 185, 145));
        QCOMPARE(Bounds(form.BitBtn1), QRect(336, 160, 75, 25));
        QCOMPARE(Bounds(form.BitBtn2), QRect(424, 160, 75, 25));
        QCOMPARE(Bounds(form.Label_PrintSize), QRect(320, 195, 185, 32)); // below the buttons
        // childAt gives the topmost widget at a point, so this fails if the page rectangle covers
        // the thumbnail.
        QCOMPARE(form.childAt(form.Image1->geometry().center()), form.Image1);

        QVERIFY(form.Image1->Stretch());
        QVERIFY(form.Image1->Center());
        QCOMPARE(form.RadioGroup_Size->title(), QString());
        QCOMPARE(form.RadioGroup_Size->Items(), QStringList({"1/4", "1/2", "1", "2", "4"}));
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 2);

        QCOMPARE(form.BitBtn1->text(), QStringLiteral("OK"));
        // ShowModal returns this number when the button closes the dialog; modalResults checks it
        // for both buttons.
        QCOMPARE(form.BitBtn1->ModalResult(), 1);
        QVERIFY(form.BitBtn1->isDefault());
        QCOMPARE(form.BitBtn2->text(), QStringLiteral("Cancel"));
        QCOMPARE(form.BitBtn2->ModalResult(), 2);
        QVERIFY(!form.BitBtn2->isDefault());
    }

    // For assistive technology: the scale group and the page preview have names; the caption
    // stays the designed one.
    void accessibleNames()
    {
        TForm_Print form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Form_Print"));
        QAccessibleInterface* scale = QAccessible::queryAccessibleInterface(form.RadioGroup_Size);
        QVERIFY(scale);
        // The group's visible title is empty, so its name for assistive technology cannot come
        // from there.
        QCOMPARE(scale->text(QAccessible::Name), QStringLiteral("Scale"));
        QCOMPARE(scale->role(), QAccessible::Grouping);
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(form.Shape1);
        QVERIFY(page);
        QCOMPARE(page->text(QAccessible::Name), QStringLiteral("Page preview"));
        QCOMPARE(page->role(), QAccessible::Graphic);
    }

    void tabOrder()
    {
        // OK, Cancel, then the selected scale.
        TForm_Print form;
        form.show();
        // Key presses and focus need an active window; without this wait the focus checks could
        // run too early.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.BitBtn1->setFocus();
        QTest::keyClick(&form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.BitBtn2);
        QTest::keyClick(&form, Qt::Key_Tab);
        // Tab enters the group at its checked button, "1" at index 2, and the next Tab leaves the
        // group instead of visiting the other scales.
        QCOMPARE(QApplication::focusWidget(), form.RadioGroup_Size->Button(2));
        QTest::keyClick(&form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.BitBtn1);
    }

    void pageRectangleIsWhiteWithoutOutline()
    {
        TForm_Print form;
        const QImage image = form.grab().toImage();
        const QColor white(Qt::white);
        // The rectangle covers pixels 3 to 312 both ways, since 3 + 310 - 1 = 312. The four points
        // lie just inside and just outside two opposite corners, where an outline would show.
        QCOMPARE(image.pixelColor(3, 3), white);
        QCOMPARE(image.pixelColor(312, 312), white);
        QVERIFY(image.pixelColor(2, 2) != white);
        QVERIFY(image.pixelColor(313, 313) != white);
    }

    void glyphs()
    {
        TForm_Print form;
        // A green check mark on OK, a red cross on Cancel.
        const auto dominant = [](const platform::TBitBtn* button) {
            const QImage glyph = button->icon().pixmap(16, 16).toImage();
            int red = 0, green = 0;
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x) {
                    const QColor c = glyph.pixelColor(x, y);
                    // Pixels that are mostly transparent are barely seen, so their colour does not
                    // count.
                    if (c.alpha() < 128)
                        continue;
                    // The comparison adds 0 or 1. A pixel counts only when one colour is more than
                    // twice the other, so black, white and grey count for neither.
                    red += c.red() > 2 * c.green();
                    green += c.green() > 2 * c.red();
                }
            // The point only carries two counts: x is red, y is green.
            return QPoint(red, green);
        };
        const QPoint ok = dominant(form.BitBtn1), cancel = dominant(form.BitBtn2);
        QVERIFY2(ok.y() > 10 && ok.x() == 0, "OK glyph is not green");
        QVERIFY2(cancel.x() > 10 && cancel.y() == 0, "Cancel glyph is not red");
    }

    void workedTables_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("printWidth");
        QTest::addColumn<int>("printHeight");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QRect>("thumbnail");
        QTest::addColumn<QSize>("readBack");
        QTest::addColumn<bool>("refused");
        for (const WorkedCase& c : WorkedCases)
            for (int scale = 0; scale < 5; ++scale) {
                const bool refused = c.thumbnail[scale].isNull();
                const QByteArray name = QByteArray::number(c.pageWidth) + 'x' + QByteArray::number(c.pageHeight) + " print " + QByteArray::number(c.printWidth) + 'x' + QByteArray::number(c.printHeight) + " at " + ScaleNames[scale];
                // A refused scale keeps the thumbnail of "1" and reads back as "1".
                QTest::newRow(name.constData())
                    << c.pageWidth << c.pageHeight << c.printWidth << c.printHeight << scale
                    << (refused ? c.thumbnail[2] : c.thumbnail[scale]) << (refused ? c.readBack[2] : c.readBack[scale])
                    << refused;
            }
    }
    void workedTables()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(int, printWidth);
        QFETCH(int, printHeight);
        QFETCH(int, scale);
        QFETCH(QRect, thumbnail);
        QFETCH(QSize, readBack);
        QFETCH(bool, refused);

        TForm_Print form;
        form.SetPrintLayout(pageWidth, pageHeight, printWidth, printHeight);
        form.show();
        // The page's longer side fills 310 pixels and the other is cut to whole pixels: 4760 * 310
        // / 6779 = 217. The rectangle is centred in the 310-pixel square that starts at 3, hence 3
        // + (310 - 217) / 2 = 49.
        const QRect page = pageHeight > pageWidth ? QRect(49, 3, 217, 310) : QRect(3, 49, 310, 217);
        QCOMPARE(Bounds(form.Shape1), page);
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 2);

        // For scale 2 this clicks the item already chosen, and everything must stay as the showing
        // left it.
        ClickScale(form, scale);
        QCOMPARE(Bounds(form.Image1), thumbnail);
        QCOMPARE(PrintSize(form), readBack);
        // A refused scale is disabled: the choice shown stays the one printed.
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), refused ? 2 : scale);
    }

    // From the moment the dialog shows, exactly the scales that fit are enabled, on every row.
    void refusedScalesDisabled_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("printWidth");
        QTest::addColumn<int>("printHeight");
        QTest::addColumn<QList<bool>>("enabled");
        for (const WorkedCase& c : WorkedCases) {
            QList<bool> enabled;
            for (const QRect& thumbnail : c.thumbnail)
                enabled << !thumbnail.isNull();
            const QByteArray name = QByteArray::number(c.pageWidth) + 'x' + QByteArray::number(c.pageHeight) + " print " + QByteArray::number(c.printWidth) + 'x' + QByteArray::number(c.printHeight);
            QTest::newRow(name.constData()) << c.pageWidth << c.pageHeight << c.printWidth << c.printHeight << enabled;
        }
    }
    void refusedScalesDisabled()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(int, printWidth);
        QFETCH(int, printHeight);
        QFETCH(QList<bool>, enabled);

        TForm_Print form;
        form.SetPrintLayout(pageWidth, pageHeight, printWidth, printHeight);
        form.show();
        QCOMPARE(EnabledScales(form), enabled);
        // Every enabled scale is applied when chosen, in any order, and the set stays.
        for (int scale : {4, 0, 3, 1, 2}) {
            // Read anew in each round, because an accepted scale moves the thumbnail and a
            // disabled one must leave it where the round before put it.
            const QRect before = Bounds(form.Image1);
            ClickScale(form, scale);
            if (!enabled[scale])
                QCOMPARE(Bounds(form.Image1), before);
            // Whether a scale fits depends on the size at "1", not on the scale now chosen, so the
            // set may not drift as choices are made.
            QCOMPARE(EnabledScales(form), enabled);
        }
    }

    // The arrow keys pass over a disabled scale; Tab reaches the group at the selected one.
    void arrowKeysSkipDisabledScales()
    {
        TForm_Print form;
        form.SetPrintLayout(4760, 6779, 2000, 1500); // "4" refused
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(EnabledScales(form), QList<bool>({true, true, true, true, false}));
        form.RadioGroup_Size->Button(2)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 3);
        // The only item further down is disabled, so the selection must stay on "2" and not wrap
        // round to the top.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 3);
        // 2000 x 1500 is 91 x 68 at "1", doubled here.
        QCOMPARE(Bounds(form.Image1), QRect(66, 90, 182, 136));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 2);

        // The next showing, on a page where "2" fits no more, disables it too.
        form.hide();
        form.SetPrintLayout(4760, 6779, 4000, 3000);
        form.show();
        // The thumbnail is now 182 x 137 at "1"; doubled, its width of 364 passes the 217 pixels
        // of the page.
        QCOMPARE(EnabledScales(form), QList<bool>({true, true, true, false, false}));
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.RadioGroup_Size->Button(2)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 2);
        QCOMPARE(Bounds(form.Image1), QRect(66, 89, 182, 137));
    }

    // The size the chosen scale prints at, in millimetres and inches, follows each choice.
    void printSizeLine_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("printWidth");
        QTest::addColumn<int>("printHeight");
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::addColumn<int>("scale");
        // Worked out from the size read back, not the one asked for: 4000 at "1" reads back as
        // 3992, and 3992 / 600 is 6.65 inches or 169.0 mm.
        QTest::addColumn<QString>("text");
        // 1.645 inches goes up to 1.65.
        QTest::newRow("600 dpi at 1/4") << 4760 << 6779 << 4000 << 3000 << 600 << 600 << 0
                                        << "Printed size: 41.8 x 31.5 mm (1.65 x 1.24 in)";
        QTest::newRow("600 dpi at 1") << 4760 << 6779 << 4000 << 3000 << 600 << 600 << 2
                                      << "Printed size: 169.0 x 126.8 mm (6.65 x 4.99 in)";
        QTest::newRow("600 dpi at 4") << 4760 << 6779 << 1000 << 750 << 600 << 600 << 4
                                      << "Printed size: 167.1 x 125.9 mm (6.58 x 4.96 in)";
        QTest::newRow("600 dpi, turned page at 1/4") << 6779 << 4760 << 18750 << 12500 << 600 << 600 << 0
                                                     << "Printed size: 71.2 x 47.3 mm (2.81 x 1.86 in)";
        QTest::newRow("300 dpi at 1") << 4760 << 6779 << 4000 << 3000 << 300 << 300 << 2
                                      << "Printed size: 338.0 x 253.6 mm (13.31 x 9.98 in)";
        QTest::newRow("300 dpi at 2") << 4760 << 6779 << 1000 << 750 << 300 << 300 << 3
                                      << "Printed size: 167.1 x 125.9 mm (6.58 x 4.96 in)";
        QTest::newRow("300 dpi, turned page at 1") << 6779 << 4760 << 18750 << 12500 << 300 << 300 << 2
                                                   << "Printed size: 574.0 x 382.5 mm (22.60 x 15.06 in)";
        // Each side uses its own resolution: the 2995 pixels of height at 300 dpi are 9.98 inches,
        // twice what 600 dpi would give.
        QTest::newRow("600 across, 300 down") << 4760 << 6779 << 4000 << 3000 << 600 << 300 << 2
                                              << "Printed size: 169.0 x 253.6 mm (6.65 x 9.98 in)";
        // Without a resolution no length can be worked out, and the line stays empty.
        QTest::newRow("no resolution") << 4760 << 6779 << 4000 << 3000 << 0 << 0 << 2 << QString();
    }
    void printSizeLine()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(int, printWidth);
        QFETCH(int, printHeight);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QFETCH(int, scale);
        QFETCH(QString, text);

        TForm_Print form;
        form.SetPrintLayout(pageWidth, pageHeight, printWidth, printHeight);
        form.SetPrinterResolution(dpiX, dpiY);
        form.show();
        // Chosen from another scale, so the line must follow the choice.
        ClickScale(form, scale == 1 ? 0 : 1);
        ClickScale(form, scale);
        QCOMPARE(form.Label_PrintSize->text(), text);
        int width = 0, height = 0;
        form.GetPrintSize(width, height);
        // Ties the form to the shared wording: the size it reports, passed through PrintSizeText,
        // must give the same line that its label shows.
        QCOMPARE(text, printing::PrintSizeText(width, height, dpiX, dpiY));
        if (!text.isEmpty())
            QVERIFY(form.Label_PrintSize->isVisibleTo(&form));
    }

    void pageRectangle_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<QRect>("page");
        // Neither side is longer here, so the page fills the whole square.
        QTest::newRow("square page") << 4760 << 4760 << QRect(3, 3, 310, 310);
        // 2875 * 310 / 3565 is exactly 250. A ratio rounded on the way could land just below that
        // and be cut to 249, so this row guards the precision of the sum.
        QTest::newRow("whole number in extended precision") << 2875 << 3565 << QRect(33, 3, 250, 310);
    }
    void pageRectangle()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, pageHeight);
        QFETCH(QRect, page);
        TForm_Print form;
        form.SetPrintLayout(pageWidth, pageHeight, 1000, 750);
        form.show();
        QCOMPARE(Bounds(form.Shape1), page);
    }

    void printWidthEqualToPageDoesNotFit()
    {
        TForm_Print form;
        // Fitting would scale each side by its page ratio: 217 x 137.
        form.SetPrintLayout(4760, 6779, 4760, 3000);
        form.show();
        // A width equal to the page's counts as not fitting, so the print keeps its own shape: 217
        // * 3000 / 4760 is cut to 136. The page ratio would give 3000 * 310 / 6779 = 137.
        QCOMPARE(Bounds(form.Image1), QRect(49, 90, 217, 136));
    }

    void thinPageStillReadsBack()
    {
        // 10 : 4000 is narrower than 1 : 310; the rectangle keeps a side of 1 pixel.
        TForm_Print form;
        form.SetPrintLayout(10, 4000, 5, 4000);
        form.show();
        // 10 * 310 / 4000 is below 1 and would be cut to 0. Reading the size back divides by this
        // side, so it may not become 0.
        QCOMPARE(Bounds(form.Shape1), QRect(157, 3, 1, 310));
        QCOMPARE(Bounds(form.Image1), QRect(157, 3, 0, 310));
        // The thumbnail has no such lower limit: its width is cut to 0 and reads back as 0, while
        // the full height still gives 4000.
        QCOMPARE(PrintSize(form), QSize(0, 4000));
    }

    void refusedScaleKeepsLastAccepted()
    {
        TForm_Print form;
        form.SetPrintLayout(4760, 6779, 5000, 5000);
        form.show();
        // A square on an upright page: fitted to the 217-wide rectangle, centred on it.
        QCOMPARE(Bounds(form.Image1), QRect(49, 49, 217, 217));
        ClickScale(form, 1);
        // 217 / 2 is cut to 108, then centred: 49 + 109 / 2 = 103 across and 3 + 202 / 2 = 104
        // down.
        QCOMPARE(Bounds(form.Image1), QRect(103, 104, 108, 108));
        ClickScale(form, 3); // 434 > 217: refused, so disabled
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 1);
        QCOMPARE(Bounds(form.Image1), QRect(103, 104, 108, 108));
        // A square print reads back slightly uneven, because the page rectangle's sides are
        // themselves cut to whole pixels: 108 * 4760 / 217 = 2369, but 108 * 6779 / 310 = 2361.
        QCOMPARE(PrintSize(form), QSize(2369, 2361));
        // Set by the program all the same, it still leaves the thumbnail alone.
        form.RadioGroup_Size->SetItemIndex(3);
        QCOMPARE(Bounds(form.Image1), QRect(103, 104, 108, 108));
        // The size follows the thumbnail and not the item index, so an index that was refused does
        // not change what is printed.
        QCOMPARE(PrintSize(form), QSize(2369, 2361));
    }

    void nextShowingResets()
    {
        TForm_Print form;
        form.SetPrintLayout(4760, 6779, 5000, 5000);
        // ShowModal does not return until the dialog closes, so the user's steps are queued
        // beforehand and run inside its event loop.
        QTimer::singleShot(0, &form, [&] {
            ClickScale(form, 1);
            form.BitBtn1->click();
        });
        QCOMPARE(form.ShowModal(), 1);
        QVERIFY(form.isHidden());
        // The choice and its size must outlast the closing, because a caller reads them after
        // ShowModal returns.
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 1);
        QCOMPARE(PrintSize(form), QSize(2369, 2361));

        // The reset to "1" runs the scale handler on the old layout; the new layout wins.
        form.SetPrintLayout(6779, 4760, 1000, 750);
        QRect shown, scaled;
        QTimer::singleShot(0, &form, [&] {
            shown = Bounds(form.Image1);
            ClickScale(form, 3);
            scaled = Bounds(form.Image1);
            form.BitBtn1->click();
        });
        QCOMPARE(form.ShowModal(), 1);
        // The thumbnail of "1" on the new layout, although "1/2" was still chosen when the form
        // last closed.
        QCOMPARE(shown, QRect(135, 140, 45, 34));
        QCOMPARE(scaled, QRect(113, 123, 90, 68));
        QCOMPARE(Bounds(form.Shape1), QRect(3, 49, 310, 217));
        QCOMPARE(PrintSize(form), QSize(1968, 1491));
    }

    void scaleHandlerRunsOnChangesOnly()
    {
        TForm_Print form;
        form.SetPrintLayout(4760, 6779, 1000, 750);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Created after the showing, so that only the choices made below are counted.
        QSignalSpy clicks(form.RadioGroup_Size, &platform::TRadioGroup::Click);

        // Already selected: no handler, so a moved thumbnail stays where it is.
        form.Image1->SetBounds(0, 0, 1, 1);
        ClickScale(form, 2);
        form.RadioGroup_Size->SetItemIndex(2);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(Bounds(form.Image1), QRect(0, 0, 1, 1));

        ClickScale(form, 3); // mouse
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(Bounds(form.Image1), QRect(112, 124, 90, 68));

        form.RadioGroup_Size->Button(3)->setFocus();
        // Down moves from "2" to "4"; an arrow key both moves the focus and chooses, so one press
        // gives one signal.
        QTest::keyClick(form.RadioGroup_Size->Button(3), Qt::Key_Down); // keyboard
        QCOMPARE(form.RadioGroup_Size->ItemIndex(), 4);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(Bounds(form.Image1), QRect(67, 90, 180, 136));

        // A change made by the program signals once, as one by mouse or keyboard does, and moves
        // the thumbnail as well.
        form.RadioGroup_Size->SetItemIndex(0); // program
        QCOMPARE(clicks.count(), 3);
        QCOMPARE(Bounds(form.Image1), QRect(152, 154, 11, 8));
    }

    void modalResults_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button") << Action([](TForm_Print& f) { QTest::mouseClick(f.BitBtn1, Qt::LeftButton); })
                                   << 1;
        QTest::newRow("Enter on the scales") << Action([](TForm_Print& f) {
            // A radio button has no use for Return, so the key goes on to the dialog's default
            // button, OK.
            f.RadioGroup_Size->Button(2)->setFocus();
            QTest::keyClick(f.RadioGroup_Size->Button(2), Qt::Key_Return);
        }) << 1;
        QTest::newRow("Enter on OK") << Action([](TForm_Print& f) {
            f.BitBtn1->setFocus();
            QTest::keyClick(f.BitBtn1, Qt::Key_Enter);
        }) << 1;
        QTest::newRow("Enter on Cancel") << Action([](TForm_Print& f) {
            // A focused push button answers Enter itself, so this gives Cancel although OK is the
            // default.
            f.BitBtn2->setFocus();
            QTest::keyClick(f.BitBtn2, Qt::Key_Return);
        }) << 2;
        QTest::newRow("Cancel button")
            << Action([](TForm_Print& f) { QTest::mouseClick(f.BitBtn2, Qt::LeftButton); }) << 2;
        QTest::newRow("Esc") << Action([](TForm_Print& f) {
            f.BitBtn1->setFocus();
            QTest::keyClick(f.BitBtn1, Qt::Key_Escape);
        }) << 2;
        // Closing the window by its frame has to give the same result as Cancel.
        QTest::newRow("close box") << Action([](TForm_Print& f) { f.close(); }) << 2;
    }
    void modalResults()
    {
        QFETCH(Action, action);
        QFETCH(int, result);
        TForm_Print form;
        form.SetPrintLayout(4760, 6779, 1000, 750);
        QTimer::singleShot(0, &form, [&] {
            QVERIFY(form.isVisible());
            action(form);
            // Without this a failed action would leave ShowModal waiting for good. 42 matches no
            // row, so the comparison then fails.
            if (form.isVisible())
                form.done(42); // the action did not close it
        });
        QCOMPARE(form.ShowModal(), result);
        QCOMPARE(form.result(), result);
        QVERIFY(form.isHidden());
    }

    void opensAtScreenCentreFirstTimeOnly()
    {
        TForm_Print form;
        form.show();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const QSize outer = form.frameGeometry().size();
        // Centred by the outer frame, title bar included. On a screen smaller than the form the
        // offset would be negative and is held at 0, which keeps the top left corner in view.
        QCOMPARE(form.frameGeometry().topLeft(),
            QPoint(std::max(0, (screen.width() - outer.width()) / 2), std::max(0, (screen.height() - outer.height()) / 2)));
        form.hide();
        // Moved while hidden; the two showings that follow must keep this place and not centre the
        // form again.
        form.move(10, 20);
        form.show();
        form.hide();
        form.show();
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(10, 20));
    }
};

QTEST_MAIN(TestPrintForm)
#include "test_printform.moc"
