// The real program on a 1920 x 1080 X screen of its own with a window manager, at several scale
// factors: the main window opens at its design size where that fits, and its frame always lies
// inside the screen.
#include "X11Rig.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QRect Screen(0, 0, 1920, 1080);
const QSize DesignClient(799, 568);

// The window manager's frame around the window's client area (left, right, top, bottom).
QMargins FrameExtents(qulonglong window, const QString& display)
{
    const QList<qulonglong> v = x11::Ids(x11::Tool("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"}, display).section('=', 1));
    return v.size() == 4 ? QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])) : QMargins();
}

} // namespace

class TestWindowFitsX11 : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> started_; // the display first, then the programs
    QString display_;

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(QString("%1 is missing: scripts/deps installs it").arg(tool)));
        display_ = x11::StartDisplay(started_, "1920x1080x24");
        QVERIFY2(!display_.isEmpty(), "Xvfb did not start");
    }

    void cleanupTestCase() { x11::EndAll(started_); }

    void mainWindowInsideTheScreen_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<bool>("designFits");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1.5") << "1.5" << true;
        // 1136 pixels high at its design size, past the screen's 1080.
        QTest::newRow("2") << "2" << false;
    }
    void mainWindowInsideTheScreen()
    {
        QFETCH(QString, scale);
        QFETCH(bool, designFits);

        x11::User user;
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = user.env;
        env.insert("DISPLAY", display_);
        env.insert("QT_SCALE_FACTOR", scale);
        env.remove("QT_SCREEN_SCALE_FACTORS");
        env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
        program->setProcessEnvironment(env);
        program->start(GLIMORA_BINARY, QStringList{});
        QProcess* glimora = program.get();
        started_.push_back(std::move(program));

        const qulonglong window = x11::SettledWindowOf(glimora->processId(), display_);
        QVERIFY2(window, "no main window");
        QMargins frame;
        QTRY_VERIFY_WITH_TIMEOUT(!(frame = FrameExtents(window, display_)).isNull(), 10000); // framed
        const QRect client = x11::Geometry(window, display_);
        const QRect outer = client.marginsAdded(frame);
        QVERIFY2(Screen.contains(outer), qPrintable(QStringLiteral("frame %1,%2 %3x%4 leaves the screen").arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())));

        const double factor = scale.toDouble();
        const QSize design(int(std::lround(DesignClient.width() * factor)), int(std::lround(DesignClient.height() * factor)));
        if (designFits) {
            // Rounding to device pixels may take one off.
            QVERIFY2(std::abs(client.width() - design.width()) <= 1 && std::abs(client.height() - design.height()) <= 1,
                qPrintable(QStringLiteral("%1x%2").arg(client.width()).arg(client.height())));
        } else {
            // Only as much smaller as the screen needs: the width still fits and stays.
            QVERIFY(std::abs(client.width() - design.width()) <= 1);
            QVERIFY(client.height() < design.height());
            QVERIFY2(client.height() >= Screen.height() - 60 * factor, "made smaller than the screen needs");
        }
        QCOMPARE(glimora->state(), QProcess::Running);
        glimora->kill();
        glimora->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestWindowFitsX11)
#include "test_window_fits_x11.moc"
