#include "BmpFixture.h"
#include "MainWindowFixture.h"

#include "app/FullScreen.h"
#include "platform/controls/ToolBar.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void Activate(Window& window)
{
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
}

void Key(Window& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window.form.get(), key, modifiers);
}

QString ShownName(Window& window) { return QFileInfo(QFile::decodeName(window.PictureView()->ShownPath())).fileName(); }

// The window covers its screen with the picture panel alone, the picture inside it.
void VerifyFullScreen(Window& window)
{
    TForm_Glimora& form = *window.form;
    QTRY_VERIFY(form.isFullScreen());
    QTRY_COMPARE(form.size(), form.screen()->geometry().size());
    QTRY_COMPARE(form.Bevel1->geometry(), form.rect());
    QVERIFY(form.ToolBar1->isHidden());
    QVERIFY(form.Panel1->isHidden());
}

} // namespace

// F11's fullscreen and Ctrl+F5's slideshow in the main window.
class TestFullScreen : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;
    const QStringList names_ = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"};

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        // Larger than the panel and than the 1280 x 1024 screen, relatively taller than both.
        QVERIFY(WriteSolidBmp(pictures_.filePath("a.bmp"), 1500, 1400));
        for (int i = 1; i < names_.size(); ++i)
            QVERIFY(WriteSolidBmp(pictures_.filePath(names_[i]), 100 + i, 80));
    }

    // F11 and Esc: in fullscreen the larger picture is fitted whole, both sides inside the
    // screen, and centred; leaving gives back the window, the lists and the picture's free zoom.
    void enterAndLeave()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        Activate(window);
        window.Select("a.bmp");
        QWidget* list = form.FileListBox1->focusProxy();
        list->setFocus();
        QTest::keyClick(&form, Qt::Key_Plus, Qt::ControlModifier); // a free zoom to come back to
        QVERIFY(window.PictureView()->FreeZoomed());
        const QRect geometry = form.geometry();
        const QRect view = window.View();
        const QRect panel = form.Bevel1->geometry();

        Key(window, Qt::Key_F11);
        VerifyFullScreen(window);
        // 1500 x 1400 on 1280 x 1024: the height limits, the width follows (1024 x 1500 / 1400).
        QTRY_COMPARE(window.View(), QRect((1280 - 1097) / 2, 0, 1097, 1024));

        Key(window, Qt::Key_Escape);
        QTRY_VERIFY(!form.isFullScreen());
        QTRY_COMPARE(form.geometry(), geometry);
        QTRY_COMPARE(form.Bevel1->geometry(), panel);
        QVERIFY(form.ToolBar1->isVisible());
        QVERIFY(form.Panel1->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QTRY_COMPARE(window.View(), view);
        QVERIFY(window.PictureView()->FreeZoomed());

        // F11 leaves too; a smaller picture keeps its natural size, centred.
        window.Select("c.bmp");
        Key(window, Qt::Key_F11);
        VerifyFullScreen(window);
        QTRY_COMPARE(window.View(), QRect((1280 - 102) / 2, (1024 - 80) / 2, 102, 80));
        Key(window, Qt::Key_F11);
        QTRY_COMPARE(form.geometry(), geometry);
        QTRY_COMPARE(window.View(), QRect((panel.width() - 102) / 2, (panel.height() - 80) / 2, 102, 80));
        QCOMPARE(window.reports, QStringList());
    }

    // The keys that step through the list in fullscreen, from the third file.
    void navigationKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("row");
        const QList<std::tuple<const char*, Qt::Key, int, int>> cases = {
            {"Right", Qt::Key_Right, 2, 3},
            {"Down", Qt::Key_Down, 2, 3},
            {"Page Down", Qt::Key_PageDown, 2, 3},
            {"Space", Qt::Key_Space, 2, 3},
            {"Left", Qt::Key_Left, 2, 1},
            {"Up", Qt::Key_Up, 2, 1},
            {"Page Up", Qt::Key_PageUp, 2, 1},
            {"Backspace", Qt::Key_Backspace, 2, 1},
            {"Home", Qt::Key_Home, 2, 0},
            {"End", Qt::Key_End, 2, 4},
            {"Right at the last", Qt::Key_Right, 4, 4},
            {"Left at the first", Qt::Key_Left, 0, 0},
        };
        for (const auto& [name, key, from, row] : cases)
            QTest::newRow(name) << int(key) << from << row;
    }
    void navigationKeys()
    {
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, row);
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        Activate(window);
        window.SelectRow(from);
        Key(window, Qt::Key_F11);
        VerifyFullScreen(window);
        Key(window, Qt::Key(key));
        QCOMPARE(form.FileListBox1->ItemIndex(), row);
        window.WaitLoaded();
        QCOMPARE(ShownName(window), names_[row]);
        QCOMPARE(window.reports, QStringList());
    }

    // Outside the fullscreen the picture view's arrows and Esc do nothing of it.
    void keysOnlyInFullScreen()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        Activate(window);
        window.SelectRow(2);
        form.Image1->setFocus();
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_End, Qt::Key_Space, Qt::Key_Escape})
            QTest::keyClick(form.Image1, key);
        QCOMPARE(form.FileListBox1->ItemIndex(), 2);
        QVERIFY(!form.isFullScreen());
    }

    // The pointer hides once it has rested a while in fullscreen and shows again when it moves;
    // leaving the fullscreen shows it.
    void pointerHides()
    {
        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        Activate(window);
        window.SelectRow(1);
        Key(window, Qt::Key_F11);
        VerifyFullScreen(window);
        const int bound = app::TFullScreen::kPointerHideMilliseconds + 3000;
        QTRY_COMPARE_WITH_TIMEOUT(form.cursor().shape(), Qt::BlankCursor, bound);
        QTest::mouseMove(form.windowHandle(), form.Bevel1->mapTo(&form, QPoint(10, 10)));
        QTRY_VERIFY(form.cursor().shape() != Qt::BlankCursor);
        QTRY_COMPARE_WITH_TIMEOUT(form.cursor().shape(), Qt::BlankCursor, bound);
        QTest::mouseMove(form.windowHandle(), form.Image1->mapTo(&form, form.Image1->rect().center()));
        QTRY_VERIFY(form.cursor().shape() != Qt::BlankCursor);
        QTRY_COMPARE_WITH_TIMEOUT(form.cursor().shape(), Qt::BlankCursor, bound);
        Key(window, Qt::Key_Escape);
        QTRY_VERIFY(!form.isFullScreen());
        QVERIFY(form.cursor().shape() != Qt::BlankCursor);
    }

    // Ctrl+F5 with one second from the settings file: from the third file on, each next file a
    // second after the last was shown, the first after the last; Ctrl+F5 stops it and leaves
    // the fullscreen it entered. Started in fullscreen, Esc stops it and keeps the fullscreen.
    void slideshow()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QVERIFY(QDir(config.path()).mkpath("glimora"));
        QFile settings(config.filePath("glimora/SysSet.ext"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Photo Options]\nSavePhotoPath=" + pictures_.path().toUtf8() + "\n[View]\nSlideshowSeconds=1\n");
        settings.close();
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", savedConfig); });

        Window window(pictures_.path());
        TForm_Glimora& form = *window.form;
        form.FormCreate(&form);
        QCOMPARE(form.FullScreen1->SlideshowSeconds(), 1);
        Activate(window);
        window.SelectRow(2);

        QSignalSpy shown(window.PictureView(), &viewer::TPictureView::Shown);
        QList<qint64> at;
        QElapsedTimer clock;
        connect(window.PictureView(), &viewer::TPictureView::Shown, this, [&] { at << clock.elapsed(); });
        clock.start();
        Key(window, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(form.FullScreen1->SlideshowRunning());
        VerifyFullScreen(window);
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 4, 20000);
        Key(window, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(!form.FullScreen1->SlideshowRunning());
        QTRY_VERIFY(!form.isFullScreen());
        window.WaitLoaded();
        QStringList names;
        for (const QList<QVariant>& arguments : shown)
            names << arguments.at(0).toString();
        QCOMPARE(names.mid(0, 4), QStringList({"d.bmp", "e.bmp", "a.bmp", "b.bmp"}));
        // Never sooner than the interval (timers count whole milliseconds).
        for (qsizetype i = 0; i < 4; ++i)
            QVERIFY2(at[i] - (i ? at[i - 1] : 0) >= 999, qPrintable(QString::number(at[i] - (i ? at[i - 1] : 0))));

        Key(window, Qt::Key_F11);
        VerifyFullScreen(window);
        const int before = form.FileListBox1->ItemIndex();
        Key(window, Qt::Key_F5, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(form.FileListBox1->ItemIndex() != before, 10000);
        Key(window, Qt::Key_Escape);
        QVERIFY(!form.FullScreen1->SlideshowRunning());
        QVERIFY(form.isFullScreen());
        Key(window, Qt::Key_Escape);
        QTRY_VERIFY(!form.isFullScreen());
        window.WaitLoaded();
        QCOMPARE(window.reports, QStringList());
    }
};

QTEST_MAIN(TestFullScreen)
#include "test_fullscreen.moc"
