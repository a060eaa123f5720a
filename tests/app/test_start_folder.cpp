/*
 * Writes a settings file beside an executable path in a temporary tree, asks app::StartFolderFor
 * for the folder and compares the result as text. initTestCase builds the tree and points HOME
 * into it, and init puts back the launch folder and clears what the previous row made, so rows do
 * not depend on each other. The environment and the current folder belong to the whole process, so
 * cleanupTestCase restores both.
 */
#include "app/StartFolder.h"

#include <QTemporaryDir>
#include <QtTest>

// Start folder from "SysSet.ext" beside a stand-in executable, with a temporary home folder
// and launch folder. In the settings text and the expected folder, $HOME, $LAUNCH and $ROOT
// stand for the temporary folders.
class TestStartFolder : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // exe_ is only a path: its folder is created, the file itself is not.
    QString home_, launch_, exeDir_, exe_;
    QByteArray savedHome_;
    QString savedCurrent_;

    // Takes a copy, as replace changes the text in place. It is applied to both the settings and
    // the expected folder, so both sides name the same temporary paths.
    QString Expand(QString text) const
    {
        return text.replace("$HOME", home_).replace("$LAUNCH", launch_).replace("$ROOT", root_.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        QDir r(root_.path());
        QVERIFY(r.mkpath("home/pics") && r.mkpath("launch/sub") && r.mkpath("bin") && r.mkpath("elsewhere"));
        home_ = r.filePath("home");
        launch_ = r.filePath("launch");
        exeDir_ = r.filePath("bin");
        exe_ = r.filePath("bin/glimora");
        QFile file(r.filePath("elsewhere/a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        savedHome_ = qgetenv("HOME");
        savedCurrent_ = QDir::currentPath();
        qputenv("HOME", home_.toUtf8());
    }
    void cleanupTestCase()
    {
        qputenv("HOME", savedHome_);
        QDir::setCurrent(savedCurrent_);
    }
    void init()
    {
        QVERIFY(QDir::setCurrent(launch_));
        QFile::remove(exeDir_ + "/SysSet.ext");
        // Runs before every row. A leftover folder would make the mkdir in startFolder fail and
        // would change the rows that expect no Tavrisk.
        QDir(home_ + "/Tavrisk").removeRecursively();
    }

    void settingsFileBesideExecutable()
    {
        QCOMPARE(app::SettingsFilePath("/opt/glimora/bin/glimora"), QString("/opt/glimora/bin/SysSet.ext"));
        // The launch folder plays no part.
        QCOMPARE(app::SettingsFilePath(exe_), exeDir_ + "/SysSet.ext");
        // Uses the running test program, whose real folder Qt can confirm.
        QCOMPARE(QFileInfo(app::SettingsFilePath(app::ExecutablePath())).absolutePath(),
                 QCoreApplication::applicationDirPath());
    }

    void startFolder_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("tavriskExists");
        QTest::addColumn<QString>("expected");
        // Ends right after the equals sign, so a row appends its value; several rows have no final
        // newline.
        const QString key = "[Photo Options]\nSavePhotoPath=";

        QTest::newRow("no file, Tavrisk exists") << false << "" << true << "$HOME/Tavrisk";
        QTest::newRow("no file, no Tavrisk") << false << "" << false << "$HOME";
        QTest::newRow("no section") << true << "[Other]\nSavePhotoPath=$ROOT/elsewhere\n" << true << "$HOME/Tavrisk";
        QTest::newRow("no key") << true << "[Photo Options]\nPath=$ROOT/elsewhere\n" << true << "$HOME/Tavrisk";
        QTest::newRow("absolute folder") << true << key + "$ROOT/elsewhere" << true << "$ROOT/elsewhere";
        QTest::newRow("trailing slash") << true << key + "$ROOT/elsewhere/" << true << "$ROOT/elsewhere";
        QTest::newRow("double quotes") << true << key + "\"$ROOT/elsewhere\"" << true << "$ROOT/elsewhere";
        QTest::newRow("other key case") << true << "[PHOTO options]\nsavephotopath=$ROOT/elsewhere" << true
                                        << "$ROOT/elsewhere";
        QTest::newRow("relative to the launch folder") << true << key + "sub" << false << "$LAUNCH/sub";
        // Only the trailing slash is dropped; the "./" stays, so the path is joined to the launch
        // folder but not simplified.
        QTest::newRow("relative with dot and slash") << true << key + "./sub/" << false << "$LAUNCH/./sub";
        QTest::newRow("in the home folder") << true << key + "~/pics" << false << "$HOME/pics";
        // This value and the "C:" of the next row are not looked up as paths; they stand for the
        // Tavrisk folder and the home folder.
        QTest::newRow("the default written out") << true << key + "d:\\tavrisk\\" << true << "$HOME/Tavrisk";
        QTest::newRow("the fallback written out") << true << key + "C:" << true << "$HOME";
        QTest::newRow("the launch folder") << true << key + "$LAUNCH" << true << "$LAUNCH";
        // An empty value is not the same as a missing key: Tavrisk exists here, yet the home
        // folder is expected.
        QTest::newRow("empty value falls back, not to the default") << true << key << true << "$HOME";
        QTest::newRow("missing folder") << true << key + "$ROOT/none" << true << "$HOME";
        QTest::newRow("a file") << true << key + "$ROOT/elsewhere/a-file" << true << "$HOME";
        QTest::newRow("Windows path of another drive") << true << key + "E:\\Photos" << true << "$HOME";
        // Cut to 2047 characters, the value names a missing folder.
        QTest::newRow("too long") << true << key + "$ROOT/elsewhere/" + QString(2100, 'x') << true << "$HOME";
        // The value is the folder, 2047 slashes and "none". The cut at 2047 characters falls among
        // the slashes, so "none" is lost, the slashes left at the end are dropped and the existing
        // folder remains.
        QTest::newRow("cut to an existing folder")
            << true << key + "$ROOT/elsewhere" + QString(2047, '/') + "none" << true << "$ROOT/elsewhere";
    }
    void startFolder()
    {
        QFETCH(bool, withFile);
        QFETCH(QString, settings);
        QFETCH(bool, tavriskExists);
        QFETCH(QString, expected);
        if (tavriskExists)
            QVERIFY(QDir(home_).mkdir("Tavrisk"));
        if (withFile) {
            // The file closes at the end of this block, so its text is written out before
            // StartFolderFor reads it.
            QFile file(exeDir_ + "/SysSet.ext");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Expand(settings).toUtf8());
        }
        const QStringList before = QDir(exeDir_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

        QCOMPARE(app::StartFolderFor(exe_), Expand(expected));

        // Looking up the folder must leave no file beside the executable, and it must not change
        // the current folder either.
        QCOMPARE(QDir(exeDir_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        QCOMPARE(QDir::currentPath(), launch_);
    }
};

QTEST_GUILESS_MAIN(TestStartFolder)
#include "test_start_folder.moc"
