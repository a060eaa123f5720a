#include "viewer/ViewGeometry.h"

#include <QtTest>

using viewer::ViewSize;
using viewer::Zoom;

namespace {

const ViewSize kPanel{614, 524};

struct Placed {
    ViewSize size;
    int left;
    int top;
};

// What a selection does to a view that starts at the picture's natural size.
Placed Select(ViewSize natural, ViewSize panel = kPanel)
{
    const ViewSize size = viewer::FitToPanel(natural, natural, panel).value_or(natural);
    return {size, viewer::CentredOffset(panel.width, size.width), viewer::CentredOffset(panel.height, size.height)};
}

QString Show(const Placed& p)
{
    return QStringLiteral("%1x%2@%3,%4").arg(p.size.width).arg(p.size.height).arg(p.left).arg(p.top);
}

} // namespace

class TestViewGeometry : public QObject {
    Q_OBJECT
private slots:
    void fit_data()
    {
        QTest::addColumn<int>("naturalWidth");
        QTest::addColumn<int>("naturalHeight");
        QTest::addColumn<QString>("placed");
        QTest::newRow("1024x768 by width, 460.5 truncates") << 1024 << 768 << "614x460@0,32";
        QTest::newRow("640x480") << 640 << 480 << "614x460@0,32";
        QTest::newRow("921x690 extended product below 460") << 921 << 690 << "614x459@0,32";
        QTest::newRow("768x1024 by height") << 768 << 1024 << "393x524@110,0";
        QTest::newRow("square by height") << 600 << 600 << "524x524@45,0";
        QTest::newRow("2000x500") << 2000 << 500 << "614x153@0,185";
        QTest::newRow("5000x10") << 5000 << 10 << "614x1@0,261";
        QTest::newRow("800x700 overflows height") << 800 << 700 << "614x537@0,-6";
        QTest::newRow("614x525 one too tall") << 614 << 525 << "614x525@0,0";
        QTest::newRow("615x100") << 615 << 100 << "614x99@0,212";
        QTest::newRow("614x524 not larger") << 614 << 524 << "614x524@0,0";
        QTest::newRow("300x200 natural") << 300 << 200 << "300x200@157,162";
    }
    void fit()
    {
        QFETCH(int, naturalWidth);
        QFETCH(int, naturalHeight);
        QFETCH(QString, placed);
        QCOMPARE(Show(Select({naturalWidth, naturalHeight})), placed);
    }

    void fitNeedsAPicture()
    {
        // An empty file leaves the previous picture's size on the view: no ratio 0 / 0.
        QCOMPARE(viewer::FitToPanel({1024, 768}, {0, 0}, kPanel), std::nullopt);
        QCOMPARE(viewer::ZoomStep(Zoom::Shrink, {225, 185}, {0, 0}, kPanel), std::nullopt);
        QCOMPARE(viewer::ZoomStep(Zoom::Enlarge, {225, 185}, {0, 0}, kPanel), std::nullopt);
    }

    void centringTruncatesTowardZero()
    {
        QCOMPARE(viewer::CentredOffset(524, 537), -6);
        QCOMPARE(viewer::CentredOffset(524, 525), 0);
        QCOMPARE(viewer::CentredOffset(400, 614), -107);
        QCOMPARE(viewer::CentredOffset(300, 460), -80);
    }

    void zoom_data()
    {
        QTest::addColumn<int>("naturalWidth");
        QTest::addColumn<int>("naturalHeight");
        QTest::addColumn<QString>("presses"); // "L:=" leaves the view as it was
        QTest::newRow("1024x768") << 1024 << 768
                                  << "L:= R:491x368@61,78 R:368x276@123,124 R:245x183@184,170 R:122x91@246,216 "
                                     "R:= L:244x183@185,170";
        QTest::newRow("768x1024") << 768 << 1024
                                  << "L:= R:314x419@150,52 R:235x314@189,105 R:78x104@268,210";
        QTest::newRow("300x200") << 300 << 200 << "L:422x281@96,121 L:544x362@35,81 L:614x409@0,57 L:=";
        QTest::newRow("2000x500") << 2000 << 500 << "R:122x30@246,247 L:244x61@185,231";
        QTest::newRow("800x700") << 800 << 700
                                 << "L:= R:491x429@61,47 R:368x322@123,101 L:490x428@62,48 L:614x537@0,-6";
        QTest::newRow("600x600") << 600 << 600
                                 << "R:419x419@97,52 R:314x314@150,105 R:209x209@202,157 R:104x104@255,210";
        QTest::newRow("600x400 extended product") << 600 << 400 << "R:477x317@68,103";
        QTest::newRow("1000x600") << 1000 << 600 << "R:491x294@61,115 R:368x220@123,152 R:245x146@184,189";
        QTest::newRow("100x50 minimum grows") << 100 << 50 << "R:122x61@246,231";
    }
    void zoom()
    {
        QFETCH(int, naturalWidth);
        QFETCH(int, naturalHeight);
        QFETCH(QString, presses);
        const ViewSize natural{naturalWidth, naturalHeight};
        Placed view = Select(natural);
        for (const QString& press : presses.split(QLatin1Char(' '))) {
            const Zoom zoom = press.startsWith(QLatin1Char('L')) ? Zoom::Enlarge : Zoom::Shrink;
            const Placed before = view;
            if (const auto size = viewer::ZoomStep(zoom, view.size, natural, kPanel))
                view = {*size, viewer::CentredOffset(kPanel.width, size->width),
                        viewer::CentredOffset(kPanel.height, size->height)};
            const QString expected = press.mid(2) == QLatin1String("=") ? Show(before) : press.mid(2);
            QCOMPARE(Show(view), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestViewGeometry)
#include "test_view_geometry.moc"
