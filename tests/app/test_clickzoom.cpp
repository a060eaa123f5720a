/*
 * Runs the real main window on solid bitmaps and compares the view's size and place with literal
 * strings. presses_data gives a picture, its view right after selection and a chain of presses;
 * presses replays the chain in one window, so each expected size builds on the one before. The
 * numbers hold for a picture panel of 614 x 524, the window's size when no test resizes it.
 */
#include "BmpFixture.h"
#include "MainWindowFixture.h"

#include <QTemporaryDir>

// Presses on the main window's picture view: left enlarges, any other button shrinks, and
// the view stays centred in the picture panel.
class TestClickZoom : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

    // The place is relative to the view's parent; y turns negative when the view is higher than
    // the panel.
    static QString Bounds(const TForm_Glimora& form)
    {
        const QRect r = form.Image1->geometry();
        return QStringLiteral("%1x%2@%3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    }

    // A press through the window system, at the view's centre.
    static void Press(TForm_Glimora& form, Qt::MouseButton button)
    {
        // Mapped anew for each press, since a zoom step moves and resizes the view.
        const QPoint at = form.Image1->mapTo(&form, form.Image1->rect().center());
        QTest::mousePress(form.windowHandle(), button, {}, at);
        QTest::mouseRelease(form.windowHandle(), button, {}, at);
    }

private slots:
    void initTestCase()
    {
        // Qt Test stamps each press after a release this much later, so no two presses pair
        // up into a double click and no test has to wait out the interval.
        QVERIFY(QApplication::doubleClickInterval() < QTest::mouseDoubleClickInterval);
        QVERIFY(pictures_.isValid());
        // Each size in presses_data needs its file here, or Select fails because the name is not
        // listed.
        const QList<QSize> sizes = {{1024, 768}, {768, 1024}, {300, 200}, {2000, 500}, {800, 700},
            {600, 600}, {600, 400}, {1000, 600}, {100, 50}};
        for (const QSize& size : sizes)
            QVERIFY(WriteSolidBmp(pictures_.filePath(PictureName(size.width(), size.height())), size.width(),
                size.height()));
    }

    void presses_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("presses"); // L left, R right, M middle, then the view after it
        // A landscape step is 614 / 5 = 122.8. Shrinking gives 614 - 122.8 = 491, then 368, 245
        // and 122, where it stops; enlarging from there gives 122 + 122.8 = 244, not 245, because
        // each step starts from the truncated size.
        QTest::newRow("1024x768") << QSize(1024, 768) << "614x460@0,32"
                                  << "L:614x460@0,32 R:491x368@61,78 R:368x276@123,124 M:245x183@184,170 "
                                     "R:122x91@246,216 R:122x91@246,216 L:244x183@185,170";
        // The third shrink takes the height from 314 to 104, a fifth of 524, without a stop at
        // 209.
        QTest::newRow("768x1024") << QSize(768, 1024) << "393x524@110,0"
                                  << "L:393x524@110,0 R:314x419@150,52 R:235x314@189,105 R:78x104@268,210";
        // This one fits the panel and starts at its natural size; the third enlarge would reach
        // 544 + 122.8 = 666 and is held at 614.
        QTest::newRow("300x200") << QSize(300, 200) << "300x200@157,162"
                                 << "L:422x281@96,121 L:544x362@35,81 L:614x409@0,57 L:614x409@0,57";
        QTest::newRow("2000x500") << QSize(2000, 500) << "614x153@0,185"
                                  << "R:122x30@246,247 L:244x61@185,231";
        // The width is fitted although the height then overflows: 614 * 700 / 800 = 537, so the
        // top is (524 - 537) / 2 = -6. The last enlarge lands on this fitted size, not on 490 +
        // 122.8 = 612.
        QTest::newRow("800x700") << QSize(800, 700) << "614x537@0,-6"
                                 << "L:614x537@0,-6 R:491x429@61,47 R:368x322@123,101 L:490x428@62,48 "
                                    "L:614x537@0,-6";
        QTest::newRow("600x600") << QSize(600, 600) << "524x524@45,0"
                                 << "R:419x419@97,52 R:314x314@150,105 R:209x209@202,157 M:104x104@255,210";
        QTest::newRow("600x400") << QSize(600, 400) << "600x400@7,62"
                                 << "R:477x317@68,103";
        QTest::newRow("1000x600") << QSize(1000, 600) << "614x368@0,78"
                                  << "R:491x294@61,115 R:368x220@123,152 R:245x146@184,189";
        // The smallest size follows the panel, not the picture, so a shrink can enlarge a tiny
        // view.
        QTest::newRow("100x50 grows on a shrink") << QSize(100, 50) << "100x50@257,237"
                                                  << "R:122x61@246,231";
    }
    void presses()
    {
        QFETCH(QSize, picture);
        QFETCH(QString, start);
        QFETCH(QString, presses);
        Window window(pictures_.path());
        window.Select(PictureName(picture.width(), picture.height()));
        QCOMPARE(Bounds(*window.form), start);
        for (const QString& step : presses.split(QLatin1Char(' '))) {
            const QChar key = step.at(0);
            Press(*window.form, key == QLatin1Char('L') ? Qt::LeftButton : key == QLatin1Char('M') ? Qt::MiddleButton
                                                                                                   : Qt::RightButton);
            QCOMPARE(Bounds(*window.form), step.mid(2));
            QVERIFY(!window.form->Image1->AutoSize());
        }
        QCOMPARE(window.reports, QStringList());
    }

    // A double click delivers two presses and both must count: 300 + 122.8 = 422, then 544.
    void doubleClickZoomsTwice()
    {
        Window window(pictures_.path());
        window.Select(PictureName(300, 200));
        TForm_Glimora& form = *window.form;
        const QPoint at = form.Image1->mapTo(&form, form.Image1->rect().center());
        QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(Bounds(form), QStringLiteral("544x362@35,81"));
        QTest::mouseDClick(form.windowHandle(), Qt::RightButton, {}, form.Image1->mapTo(&form, form.Image1->rect().center()));
        QCOMPARE(Bounds(form), QStringLiteral("298x198@158,163")); // the first side carries its truncation
    }

    void pressWithoutPictureChangesNothing()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        const QString before = Bounds(form); // the empty view of the design
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton})
            Press(form, button);
        QCOMPARE(Bounds(form), before);
        QCOMPARE(window.reports, QStringList());
    }
};

QTEST_MAIN(TestClickZoom)
#include "test_clickzoom.moc"
