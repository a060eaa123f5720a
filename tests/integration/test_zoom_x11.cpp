// The real program's wheel zoom and drag on an X screen of its own with a window manager, with
// real pointer events: a wheel notch keeps the picture's point under the pointer, a drag moves
// the picture by exactly its distance and does no click zoom.
#include "X11Rig.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 96;

// Blocks of kBlock x kBlock pixels, each of a colour of its own among its neighbours.
QColor BlockColour(int bx, int by) { return QColor((bx * 47) % 200 + 40, (by * 71) % 200 + 40, ((bx + 3 * by) * 29) % 200 + 40); }

QImage GrabScreen(const QString& display)
{
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    import.setProcessEnvironment(env);
    import.start("import", {"-window", "root", "png:-"});
    import.waitForFinished(20000);
    return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

bool Near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
}

} // namespace

class TestZoomX11 : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> started_;
    QString display_;

    QString Xdo(const QStringList& args) { return x11::Tool("xdotool", args, display_); }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(QString("%1 is missing: scripts/deps installs it").arg(tool)));
        display_ = x11::StartDisplay(started_, "1600x1000x24");
        QVERIFY2(!display_.isEmpty(), "Xvfb did not start");
    }

    void cleanupTestCase() { x11::EndAll(started_); }

    void wheelAndDrag()
    {
        x11::User user;
        QDir home(user.dir.path());
        QVERIFY(home.mkpath("pictures"));
        QImage picture(24 * kBlock, 16 * kBlock, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixelColor(x, y, BlockColour(x / kBlock, y / kBlock));
        const QString path = home.filePath("pictures/blocks.png");
        QVERIFY(picture.save(path));

        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = user.env;
        env.insert("DISPLAY", display_);
        env.remove("QT_SCALE_FACTOR");
        env.remove("QT_SCREEN_SCALE_FACTORS");
        program->setProcessEnvironment(env);
        program->start(GLIMORA_BINARY, {path});
        QProcess* glimora = program.get();
        started_.push_back(std::move(program));
        const qulonglong window = x11::SettledWindowOf(glimora->processId(), display_);
        QVERIFY2(window, "no main window");
        Xdo({"windowactivate", "--sync", QString::number(window)});
        const QRect frame = x11::Geometry(window, display_);
        // The panel's centre, right of the lists: over the picture, fitted and centred there.
        const QPoint centre(frame.x() + 185 + (frame.width() - 185) / 2, frame.y() + 44 + (frame.height() - 44) / 2);
        QImage before;
        QTRY_VERIFY_WITH_TIMEOUT((before = GrabScreen(display_), before.pixelColor(centre).saturation() > 40), 30000);
        // A point well inside a block, where the smoothed fit shows the block's own colour.
        const auto uniform = [](const QImage& shot, QPoint p) {
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    if (!Near(shot.pixelColor(p + QPoint(dx, dy)), shot.pixelColor(p)))
                        return false;
            return true;
        };
        QPoint at = centre;
        for (int i = 0; i < 40 && !uniform(before, at); ++i)
            at += QPoint(3, 2);
        QVERIFY(uniform(before, at));

        // 1:1 around the pointer, then enlarged around it by notches: the block under it stays
        // under it. (While the picture is smaller than the panel along a side, it stays centred
        // along that side.)
        Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        const QColor under = before.pixelColor(at);
        Xdo({"key", "ctrl+1"});
        QImage zoomed;
        QTRY_VERIFY_WITH_TIMEOUT((zoomed = GrabScreen(display_), zoomed != before && Near(zoomed.pixelColor(at), under)), 20000);
        const QImage oneToOne = zoomed;
        for (int notch = 0; notch < 2; ++notch)
            Xdo({"click", "4"});
        QTRY_VERIFY_WITH_TIMEOUT((zoomed = GrabScreen(display_), zoomed != oneToOne && Near(zoomed.pixelColor(at), under)), 20000);
        // Settled: no more steps come.
        QTRY_VERIFY_WITH_TIMEOUT((zoomed = GrabScreen(display_), zoomed == GrabScreen(display_)), 20000);
        QVERIFY2(Near(zoomed.pixelColor(at), under), qPrintable(zoomed.pixelColor(at).name() + " / " + under.name()));

        // A drag pans by its distance and does no click step on release.
        const QPoint delta(-140, 90);
        const QPoint probe = at - delta; // what shows there now shows at probe + delta after
        const QColor moved = zoomed.pixelColor(probe);
        Xdo({"mousedown", "1"});
        for (int step = 1; step <= 10; ++step)
            Xdo({"mousemove", "--sync", QString::number(at.x() + delta.x() * step / 10), QString::number(at.y() + delta.y() * step / 10)});
        Xdo({"mouseup", "1"});
        QImage dragged;
        QTRY_VERIFY_WITH_TIMEOUT((dragged = GrabScreen(display_), dragged != zoomed && Near(dragged.pixelColor(at), moved)), 20000);
        // The same scale: a block as wide as before (no click step enlarged it).
        const auto blockWidth = [](const QImage& shot, QPoint p) {
            const QColor c = shot.pixelColor(p);
            int left = p.x(), right = p.x();
            while (left > 0 && Near(shot.pixelColor(left - 1, p.y()), c))
                --left;
            while (right + 1 < shot.width() && Near(shot.pixelColor(right + 1, p.y()), c))
                ++right;
            return right - left + 1;
        };
        QVERIFY(qAbs(blockWidth(dragged, at) - blockWidth(zoomed, probe)) <= 2);
        QCOMPARE(glimora->state(), QProcess::Running);
        glimora->kill();
        glimora->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestZoomX11)
#include "test_zoom_x11.moc"
