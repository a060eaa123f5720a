/*
 * Checks that the start folder reaches the main window: the process's current folder, the
 * directory list and the file list must all end up on it. Each test writes a settings file or
 * leaves it out, and StartUp() then builds the form, applies the start folder and shows the
 * window, while an error sink collects reported messages in reports_. Applying the folder changes
 * the process's current folder, so init() returns to the launch folder before every row. Two
 * further tests cover folders that cannot be entered, where a message is expected and the lists
 * stay put.
 */
#include "app/StartFolder.h"
#include "app/main.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/controls/ToolBar.h"

#include "../support/CannotRun.h"
#include "../support/PermissionsBind.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// The start folder reaching the main window's lists, with a temporary home folder, launch
// folder and executable folder. $HOME, $LAUNCH and $ROOT stand for them in the table.
class TestStartFolderForm : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString home_, launch_, exe_;
    QByteArray savedHome_;
    QString savedCurrent_;
    // Texts passed to the error sink since init() last cleared it. An empty list means that
    // start-up went without a report.
    QStringList reports_;

    QString Expand(QString text) const
    {
        return text.replace("$HOME", home_).replace("$LAUNCH", launch_).replace("$ROOT", root_.path());
    }
    // Creates an empty file; the file list is expected to show pictures even without content. A
    // failed QVERIFY leaves only this function, so the caller carries on with the test already
    // marked as failed.
    static void Touch(const QString& path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The file is closed on return, so the text is on disk before StartUp() reads it.
    void WriteSettings(const QString& text)
    {
        QFile file(QFileInfo(exe_).absolutePath() + "/SysSet.ext");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Expand(text).toUtf8());
    }

    // The form as start-up makes it: created in the launch folder, FormCreate's work with the
    // report catching what it throws, then shown.
    std::unique_ptr<TForm_Glimora> StartUp(bool* reportedWhileHidden = nullptr)
    {
        auto form = std::make_unique<TForm_Glimora>();
        // This sink refers to the local form and to the caller's flag, so it must not outlive this
        // function. The one set after ApplyStartFolder refers only to the test object and keeps
        // recording while the window is shown and afterwards.
        platform::SetErrorSink([&](const QString&, const QString& text) {
            reports_ << text;
            if (reportedWhileHidden)
                *reportedWhileHidden = !form->isVisible();
        });
        platform::Guarded([&] { app::ApplyStartFolder(*form->DirectoryListBox1, exe_); });
        platform::SetErrorSink([this](const QString&, const QString& text) { reports_ << text; });
        form->show();
        return form;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        QDir r(root_.path());
        // Tavrisk stays for the whole run here, so the home folder itself is expected only where
        // the fallback applies.
        QVERIFY(r.mkpath("home/Tavrisk") && r.mkpath("launch/sub") && r.mkpath("bin") && r.mkpath("photos"));
        home_ = r.filePath("home");
        launch_ = r.filePath("launch");
        exe_ = r.filePath("bin/glimora");
        // Each folder holds differently named pictures, so the file list alone tells which folder
        // was entered. notes.txt is there to be left out.
        for (const char* name : {"photos/b.JPG", "photos/a.bmp", "photos/notes.txt", "home/home.jpg",
                 "home/Tavrisk/t.jpg", "launch/launch.jpg", "launch/sub/s.bmp"})
            Touch(r.filePath(name));
        savedHome_ = qgetenv("HOME");
        savedCurrent_ = QDir::currentPath();
        qputenv("HOME", home_.toUtf8());
    }
    void cleanupTestCase()
    {
        qputenv("HOME", savedHome_);
        QDir::setCurrent(savedCurrent_);
        // The last sink set refers to this object, so it is replaced before the object goes away.
        platform::SetErrorSink(nullptr);
    }
    void init()
    {
        reports_.clear();
        // The form is created in the current folder, which the previous row may have moved
        // elsewhere.
        QVERIFY(QDir::setCurrent(launch_));
        QFile::remove(QFileInfo(exe_).absolutePath() + "/SysSet.ext");
    }

    void listsShowStartFolder_data()
    {
        QTest::addColumn<QString>("settings"); // empty: no settings file
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");
        const QString key = "[Photo Options]\nSavePhotoPath=";
        QTest::newRow("no settings file") << ""
                                          << "$HOME/Tavrisk" << QStringList{"t.jpg"};
        // Expects a.bmp and b.JPG: the upper-case extension counts as a picture and notes.txt does
        // not.
        QTest::newRow("absolute folder") << key + "$ROOT/photos/"
                                         << "$ROOT/photos" << QStringList{"a.bmp", "b.JPG"};
        QTest::newRow("relative folder") << key + "sub"
                                         << "$LAUNCH/sub" << QStringList{"s.bmp"};
        QTest::newRow("empty value") << key << "$HOME" << QStringList{"home.jpg"};
        QTest::newRow("missing folder") << key + "$ROOT/gone"
                                        << "$HOME" << QStringList{"home.jpg"};
        QTest::newRow("the launch folder") << key + "$LAUNCH"
                                           << "$LAUNCH" << QStringList{"launch.jpg"};
    }
    void listsShowStartFolder()
    {
        QFETCH(QString, settings);
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        if (!settings.isEmpty())
            WriteSettings(settings);

        const auto form = StartUp();

        QCOMPARE(reports_, QStringList());
        // The current folder is compared as well as both lists, since the three have to move
        // together.
        QCOMPARE(QDir::currentPath(), Expand(folder));
        QCOMPARE(form->DirectoryListBox1->Directory(), Expand(folder));
        QCOMPARE(form->FileListBox1->Directory(), Expand(folder));
        QCOMPARE(form->FileListBox1->Items(), files);
        // Showing a folder's files is not enough to enable printing.
        QVERIFY(!form->ToolButton_Print->Enabled());
        QVERIFY(!form->ToolButton_PrintSetup->Enabled());
        // Starting without a settings file must not leave one behind.
        if (settings.isEmpty())
            QVERIFY(!QFileInfo::exists(QFileInfo(exe_).absolutePath() + "/SysSet.ext"));
    }

    // Without a home folder the fallback cannot be entered: the report shows before the window
    // and the lists stay in the launch folder.
    void fallbackThatCannotBeEntered()
    {
        // Points the home folder at a path that is never created. The configured folder is missing
        // too, so the fallback is tried and fails as well.
        qputenv("HOME", (root_.path() + "/no-home").toUtf8());
        WriteSettings("[Photo Options]\nSavePhotoPath=$ROOT/gone\n");
        bool reportedWhileHidden = false;
        const auto form = StartUp(&reportedWhileHidden);
        // Put back before the first comparison, because a failed one returns at once and later
        // tests would keep the wrong home folder.
        qputenv("HOME", home_.toUtf8());

        QCOMPARE(reports_, QStringList{"Path not found."});
        QVERIFY(reportedWhileHidden);
        QCOMPARE(QDir::currentPath(), launch_);
        QCOMPARE(form->DirectoryListBox1->Directory(), launch_);
        QCOMPARE(form->FileListBox1->Items(), QStringList{"launch.jpg"});
    }

    void folderThatCannotBeEntered()
    {
        // Unlike a missing folder, this one exists, so the home folder does not step in: the error
        // is reported and the lists stay in the launch folder.
        const QString locked = root_.path() + "/locked";
        QVERIFY(QDir().mkpath(locked));
        QCOMPARE(chmod(QFile::encodeName(locked).constData(), 0), 0);
        WriteSettings("[Photo Options]\nSavePhotoPath=$ROOT/locked\n");
        // Declared outside the block so that the form is still there for the checks after the
        // permissions are restored.
        std::unique_ptr<TForm_Glimora> form;
        {
            const PermissionsBind bind;
            // Mode 0 does not stop every process, root being the usual exception, so this is asked
            // before anything is concluded from it. The mode is put back on this path too.
            if (!bind.Binds()) {
                chmod(QFile::encodeName(locked).constData(), 0700);
                CANNOT_RUN("permissions cannot be made to deny entering a folder here");
            }
            form = StartUp();
        }
        // Restored ahead of the comparisons, since a failing one would leave the function early.
        chmod(QFile::encodeName(locked).constData(), 0700);

        QCOMPARE(reports_, QStringList{"File access denied."});
        QCOMPARE(QDir::currentPath(), launch_);
        QCOMPARE(form->FileListBox1->Items(), QStringList{"launch.jpg"});
    }
};

// Unlike the folder lookup tests, this one shows a real window and so needs a full GUI
// application.
QTEST_MAIN(TestStartFolderForm)
#include "test_start_folder_form.moc"
