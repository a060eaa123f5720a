// The real program's fullscreen on a 1920 x 1080 X screen of its own with a window manager:
// the window covers the screen, a picture larger than the screen is fitted whole and one
// smaller keeps its size, both centred on black; Esc gives the window back where it was.
#include "X11Rig.h"

#include "../app/BmpFixture.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QRect Screen(0, 0, 1920, 1080);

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

bool Near(QRgb pixel, QColor colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 8 && qAbs(qGreen(pixel) - colour.green()) <= 8
        && qAbs(qBlue(pixel) - colour.blue()) <= 8;
}

// Where the screen shows the colour, if everything else is black: the bounding rectangle of
// its pixels; an empty one when another colour shows.
QRect ShownAt(const QImage& screen, QColor colour)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (Near(line[x], colour))
                found |= QRect(x, y, 1, 1);
            else if (!Near(line[x], Qt::black))
                return QRect();
        }
    }
    return found;
}

} // namespace

class TestFullScreenX11 : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> started_; // the display first, then the program
    QString display_;

    QString Key(const QString& key) { return x11::Tool("xdotool", {"key", key}, display_); }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(QString("%1 is missing: scripts/deps installs it").arg(tool)));
        display_ = x11::StartDisplay(started_, "1920x1080x24");
        QVERIFY2(!display_.isEmpty(), "Xvfb did not start");
    }

    void cleanupTestCase() { x11::EndAll(started_); }

    void fittedWholeAndCentred()
    {
        x11::User user;
        QDir home(user.dir.path());
        QVERIFY(home.mkpath("pictures") && home.mkpath("config/glimora"));
        // Landscape but relatively taller than the screen: the height limits.
        const QColor large(40, 120, 200);
        const QColor small(200, 60, 40);
        QVERIFY(WriteSolidBmp(home.filePath("pictures/a.bmp"), 2400, 1600, large));
        QVERIFY(WriteSolidBmp(home.filePath("pictures/b.bmp"), 400, 300, small));
        QFile settings(home.filePath("config/glimora/SysSet.ext"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Photo Options]\nSavePhotoPath=" + home.filePath("pictures").toUtf8() + "\n");
        settings.close();

        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = user.env;
        env.insert("DISPLAY", display_);
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.remove("QT_SCALE_FACTOR");
        env.remove("QT_SCREEN_SCALE_FACTORS");
        program->setProcessEnvironment(env);
        program->start(GLIMORA_BINARY, QStringList{});
        QProcess* glimora = program.get();
        started_.push_back(std::move(program));

        const qulonglong window = x11::SettledWindowOf(glimora->processId(), display_);
        QVERIFY2(window, "no main window");
        const QRect normal = x11::Geometry(window, display_);
        x11::Tool("xdotool", {"windowactivate", "--sync", QString::number(window)}, display_);

        Key("F11");
        QTRY_COMPARE_WITH_TIMEOUT(x11::Geometry(window, display_), Screen, 20000);
        Key("Home");
        // 1080 x 2400 / 1600 = 1620 wide, (1920 - 1620) div 2 = 150 from the left.
        QTRY_COMPARE_WITH_TIMEOUT(ShownAt(GrabScreen(display_), large), QRect(150, 0, 1620, 1080), 20000);
        Key("Right");
        QTRY_COMPARE_WITH_TIMEOUT(ShownAt(GrabScreen(display_), small), QRect(760, 390, 400, 300), 20000);

        Key("Escape");
        QTRY_COMPARE_WITH_TIMEOUT(x11::Geometry(window, display_), normal, 20000);
        QCOMPARE(glimora->state(), QProcess::Running);
        glimora->kill();
        glimora->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestFullScreenX11)
#include "test_fullscreen_x11.moc"
