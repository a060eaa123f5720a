/*
 * Checks how the program picks its settings file and what it reads from it: the start folder and
 * the slideshow's seconds. The lookups are called with a made-up executable path and run against
 * folders built under one temporary root, with the home and XDG variables pointed there. Most
 * tests are table-driven: a data function lists rows, and its partner writes the files a row asks
 * for, calls the lookup and compares. Environment, current folder and directory tree are shared by
 * the whole class, so a test that changes them must put them back, partly through scope guards and
 * partly through init().
 */
#include "app/StartFolder.h"

#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

// Start folder from "SysSet.ext" beside a stand-in executable, with a temporary home folder
// and launch folder. In the settings text and the expected folder, $HOME, $LAUNCH and $ROOT
// stand for the temporary folders.
class TestStartFolder : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Absolute paths below root_, set once in initTestCase(). No file is created at exe_; only its
    // path matters, since the settings file is looked for in the same folder.
    QString home_, launch_, exeDir_, exe_;
    // The process's own values, held so that cleanupTestCase() can put them back after the last
    // test.
    QByteArray savedHome_, savedConfigHome_, savedConfigDirs_;
    QString savedCurrent_;

    // Takes the text by value, so the replacements work on a copy and the caller's string stays as
    // it was. With a root of /tmp/x, "$HOME/pics" becomes "/tmp/x/home/pics". Other names such as
    // $XDG_PICTURES_DIR pass through untouched for the tested code to resolve.
    QString Expand(QString text) const
    {
        return text.replace("$HOME", home_).replace("$LAUNCH", launch_).replace("$ROOT", root_.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        QDir r(root_.path());
        // home/pics, launch/sub and elsewhere are the existing folders the table rows aim at; a
        // value naming a folder not made here has to fall back.
        QVERIFY(r.mkpath("home/pics") && r.mkpath("launch/sub") && r.mkpath("bin") && r.mkpath("elsewhere"));
        home_ = r.filePath("home");
        launch_ = r.filePath("launch");
        exeDir_ = r.filePath("bin");
        exe_ = r.filePath("bin/glimora");
        // An ordinary file, for the row where the setting names something that exists but is not a
        // folder.
        QFile file(r.filePath("elsewhere/a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // home/Photos exists from the start while home/Pictures does not. The rows of
        // picturesFolder() rely on both facts to tell a configured folder from the fallback.
        QVERIFY(r.mkpath("config") && r.mkpath("etc1") && r.mkpath("etc2") && r.mkpath("home/Photos"));
        savedHome_ = qgetenv("HOME");
        savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        savedConfigDirs_ = qgetenv("XDG_CONFIG_DIRS");
        savedCurrent_ = QDir::currentPath();
        qputenv("HOME", home_.toUtf8());
        // Away from the machine's own settings in /etc/xdg.
        qputenv("XDG_CONFIG_HOME", r.filePath("config").toUtf8());
        // Only etc1 is named here. settingsLookupOrder() adds etc2 for its own rows and then
        // returns to this value.
        qputenv("XDG_CONFIG_DIRS", r.filePath("etc1").toUtf8());
    }
    void cleanupTestCase()
    {
        qputenv("HOME", savedHome_);
        qputenv("XDG_CONFIG_HOME", savedConfigHome_);
        qputenv("XDG_CONFIG_DIRS", savedConfigDirs_);
        QDir::setCurrent(savedCurrent_);
    }
    // Qt Test runs this before each test function and again before each data row. So every row
    // starts in the launch folder, with no settings file beside the executable and no Tavrisk
    // folder. The result of the removals is ignored because there is often nothing to remove.
    void init()
    {
        QVERIFY(QDir::setCurrent(launch_));
        QFile::remove(exeDir_ + "/SysSet.ext");
        QDir(home_ + "/Tavrisk").removeRecursively();
    }

    void settingsFileBesideExecutable()
    {
        // The expected path is built from the string alone; /opt/glimora does not have to exist.
        QCOMPARE(app::SettingsFilePath("/opt/glimora/bin/glimora"), QString("/opt/glimora/bin/SysSet.ext"));
        // The launch folder plays no part.
        QCOMPARE(app::SettingsFilePath(exe_), exeDir_ + "/SysSet.ext");
        // Compares folders and not full names, because the running program here is the test
        // itself, whatever its file is called.
        QCOMPARE(QFileInfo(app::SettingsFilePath(app::ExecutablePath())).absolutePath(),
            QCoreApplication::applicationDirPath());
    }

    // The places the file is looked for, in order, as the environment names them.
    void settingsFileCandidates_data()
    {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("configDirs");
        QTest::addColumn<QStringList>("expected");
        // The place beside the executable comes first in every row. The other two are the defaults
        // used when the matching variable gives nothing usable.
        const QString exe = "/opt/g/bin/SysSet.ext", user = "/home/u/.config/glimora/SysSet.ext",
                      etc = "/etc/xdg/glimora/SysSet.ext";
        QTest::newRow("nothing set") << ""
                                     << "" << QStringList{exe, user, etc};
        // The trailing slash in "/cfg/" must not turn into a double slash in the result.
        QTest::newRow("config home set") << "/cfg/"
                                         << "" << QStringList{exe, "/cfg/glimora/SysSet.ext", etc};
        // The XDG rules accept only absolute paths, so "cfg" counts as not set and ~/.config is
        // used.
        QTest::newRow("relative config home ignored") << "cfg"
                                                      << "" << QStringList{exe, user, etc};
        QTest::newRow("config dirs in order")
            << ""
            << "/a:/b/" << QStringList{exe, user, "/a/glimora/SysSet.ext", "/b/glimora/SysSet.ext"};
        // "::rel:/a" splits into two empty parts, "rel" and "/a". Only "/a" is usable, and one
        // usable entry is enough to keep /etc/xdg out of the list.
        QTest::newRow("empty and relative dirs skipped")
            << ""
            << "::rel:/a" << QStringList{exe, user, "/a/glimora/SysSet.ext"};
        // Here no entry survives, so the list falls back to /etc/xdg just as if the variable were
        // empty.
        QTest::newRow("only relative dirs") << ""
                                            << "rel" << QStringList{exe, user, etc};
    }
    void settingsFileCandidates()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, configDirs);
        QFETCH(QStringList, expected);
        // The home folder and both variables are passed in as strings, so these rows depend
        // neither on the environment nor on files on disk.
        QCOMPARE(app::SettingsFileCandidates("/opt/g/bin/glimora", "/home/u", configHome, configDirs), expected);
    }

    // The first file found wins, whatever the later ones say; with none the default applies.
    // Each place's file names a folder of its own: the start folder tells which was read.
    void settingsLookupOrder_data()
    {
        QTest::addColumn<QString>("present"); // of "exe", "home" (config home), "etc1", "etc2"
        QTest::addColumn<bool>("configHomeSet");
        QTest::addColumn<bool>("bothDirsSet");
        QTest::addColumn<QString>("expected"); // which file was read, or "default"
        QTest::newRow("all present") << "exe home etc1 etc2" << true << true << "exe";
        QTest::newRow("beside the executable only") << "exe" << true << true << "exe";
        QTest::newRow("user over the machine") << "home etc1 etc2" << true << true << "home";
        QTest::newRow("default config home") << "home etc1" << false << true << "home";
        QTest::newRow("first config dir") << "etc1 etc2" << true << true << "etc1";
        QTest::newRow("second config dir") << "etc2" << true << true << "etc2";
        QTest::newRow("second dir not named") << "etc2" << true << false << "default";
        QTest::newRow("none") << "" << true << true << "default";
        // The suffix "-folder" asks for a directory called SysSet.ext instead of a file. It must
        // not count as found, so the search goes on to the user's place.
        QTest::newRow("a folder of that name passed over") << "exe-folder home" << true << true << "home";
    }
    void settingsLookupOrder()
    {
        QFETCH(QString, present);
        QFETCH(bool, configHomeSet);
        QFETCH(bool, bothDirsSet);
        QFETCH(QString, expected);
        QDir r(root_.path());
        // Maps each word of the "present" column to the folder that holds its settings file.
        // Without a config home, "home" means .config/glimora below the temporary home folder.
        const QMap<QString, QString> places{
            {"exe", exeDir_},
            {"home", (configHomeSet ? r.filePath("config") : home_ + "/.config") + "/glimora"},
            {"etc1", r.filePath("etc1/glimora")},
            {"etc2", r.filePath("etc2/glimora")},
        };
        // These folders must really exist: a setting that names a missing folder gives the home
        // folder, and the result would no longer tell which file was read.
        QMap<QString, QString> folders; // the folder each file names
        for (auto it = places.begin(); it != places.end(); ++it) {
            folders[it.key()] = r.filePath("from-" + it.key());
            QVERIFY(QDir().mkpath(folders[it.key()]));
        }
        // Runs on every way out, including the early return of a failed check. Files left in these
        // places would be found by later tests, as init() clears only the one beside the
        // executable. Removing a file fails on a directory, and then rmdir takes away the one made
        // for a "-folder" word.
        const auto cleanup = qScopeGuard([&] {
            for (const QString& place : places)
                QFile::remove(place + "/SysSet.ext") || QDir(place).rmdir("SysSet.ext");
        });
        for (const QString& word : present.split(' ', Qt::SkipEmptyParts)) {
            // Keeps the part before the first dash: "exe-folder" gives "exe", while "etc1" stays
            // whole.
            const QString place = word.section('-', 0, 0);
            QVERIFY(QDir().mkpath(places[place]));
            if (word.endsWith("-folder")) {
                QVERIFY(QDir(places[place]).mkdir("SysSet.ext"));
                continue;
            }
            // The file object ends with each pass of the loop, which flushes and closes it before
            // the lookup reads it.
            QFile file(places[place] + "/SysSet.ext");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Photo Options]\nSavePhotoPath=" + folders[place].toUtf8() + "\n");
        }
        // Makes the default distinguishable: with Tavrisk present, a lookup that finds no file
        // gives home/Tavrisk and not the bare home folder. mkdir fails if the folder is already
        // there, so this relies on init() having removed it.
        QVERIFY(QDir(home_).mkdir("Tavrisk"));
        // An empty value stands for "not set", the same reading the candidate rows expect.
        qputenv("XDG_CONFIG_HOME", configHomeSet ? r.filePath("config").toUtf8() : QByteArray());
        // With both set the value is the etc1 path, a colon and the etc2 path. Otherwise etc2
        // stays out, and a file lying there must go unnoticed.
        qputenv("XDG_CONFIG_DIRS", (r.filePath("etc1") + (bothDirsSet ? ":" + r.filePath("etc2") : QString())).toUtf8());
        // Later tests expect the values from initTestCase(), so they return even when the
        // comparison below fails.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", r.filePath("config").toUtf8());
            qputenv("XDG_CONFIG_DIRS", r.filePath("etc1").toUtf8());
        });

        QCOMPARE(app::StartFolderFor(exe_), expected == "default" ? home_ + "/Tavrisk" : folders[expected]);
    }

    // The pictures folder from the user's "user-dirs.dirs", else ~/Pictures.
    void picturesFolder_data()
    {
        QTest::addColumn<QByteArray>("userDirs"); // the file's text; empty: no file
        QTest::addColumn<QString>("value"); // the setting
        QTest::addColumn<QString>("expected");
        // A comment line and another variable come first, so the reader has to get past lines that
        // do not concern it.
        const QByteArray dirs = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        QTest::newRow("no user-dirs.dirs, no Pictures") << QByteArray() << "$XDG_PICTURES_DIR"
                                                        << "$HOME";
        QTest::newRow("below the home folder") << dirs + "XDG_PICTURES_DIR=\"$HOME/Photos\"\n"
                                               << "$XDG_PICTURES_DIR"
                                               << "$HOME/Photos";
        // The last line has no line break here, and the trailing slash of the folder is dropped
        // from the result.
        QTest::newRow("absolute") << dirs + "XDG_PICTURES_DIR=\"$ROOT/elsewhere/\""
                                  << "$XDG_PICTURES_DIR"
                                  << "$ROOT/elsewhere";
        // The token may be followed by more of a path: home plus "/pics/" gives home/pics.
        QTest::newRow("a folder below it") << dirs + "XDG_PICTURES_DIR=\"$HOME\""
                                           << "$XDG_PICTURES_DIR/pics/"
                                           << "$HOME/pics";
        // home/Photos exists, so getting the home folder back proves that the line without quotes
        // was skipped and not merely that its folder was missing.
        QTest::newRow("unquoted ignored, Pictures missing") << dirs + "XDG_PICTURES_DIR=$HOME/Photos\n"
                                                            << "$XDG_PICTURES_DIR"
                                                            << "$HOME";
        // "Photos" would exist if it were taken as relative to the home folder; the expected
        // result shows that it is not.
        QTest::newRow("relative ignored") << dirs + "XDG_PICTURES_DIR=\"Photos\""
                                          << "$XDG_PICTURES_DIR"
                                          << "$HOME";
        QTest::newRow("configured folder missing") << dirs + "XDG_PICTURES_DIR=\"$HOME/none\""
                                                   << "$XDG_PICTURES_DIR"
                                                   << "$HOME";
        // One letter more makes it a different name. The token must not match as a mere beginning,
        // or the existing Photos folder would come into play.
        QTest::newRow("not the token") << dirs + "XDG_PICTURES_DIR=\"$HOME/Photos\""
                                       << "$XDG_PICTURES_DIRS"
                                       << "$HOME";
    }
    void picturesFolder()
    {
        QFETCH(QByteArray, userDirs);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // Lies directly in the config home, not in its glimora subfolder.
        const QString userDirsFile = root_.filePath("config/user-dirs.dirs");
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(userDirsFile);
            QFile::remove(exeDir_ + "/SysSet.ext");
        });
        // Expand() fills in $HOME before the text is written, so the file holds absolute paths.
        // packagedSettingsStartInPictures() covers a literal $HOME in this file. The inner scope
        // closes the file before it is read.
        if (!userDirs.isEmpty()) {
            QFile file(userDirsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Expand(QString::fromUtf8(userDirs)).toUtf8());
        }
        QFile settings(exeDir_ + "/SysSet.ext");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Photo Options]\nSavePhotoPath=" + value.toUtf8());
        // Written text may still sit in the buffer; closing puts it on disk before the lookup
        // opens the same file.
        settings.close();
        QCOMPARE(app::StartFolderFor(exe_), Expand(expected));
        // With no user-dirs.dirs, an existing ~/Pictures.
        if (userDirs.isEmpty()) {
            // Pictures exists only for this one comparison, since the other rows count on it being
            // missing.
            QVERIFY(QDir(home_).mkdir("Pictures"));
            QCOMPARE(app::StartFolderFor(exe_), home_ + "/Pictures");
            QVERIFY(QDir(home_).rmdir("Pictures"));
        }
    }

    // The machine's file the package installs starts every user in their pictures folder.
    void packagedSettingsStartInPictures()
    {
        // The etc1 folder is the one XDG_CONFIG_DIRS names, so the copy is found as the machine's
        // file once the earlier places turn out empty.
        const QString machine = root_.filePath("etc1/glimora");
        QVERIFY(QDir().mkpath(machine));
        // The macro has to be a string literal, as it is joined to the path at compile time.
        // QFile::copy does not overwrite, so the target must be absent beforehand.
        QVERIFY(QFile::copy(GLIMORA_SOURCE_DIR "/data/SysSet.ext", machine + "/SysSet.ext"));
        const auto cleanup = qScopeGuard([&] {
            QFile::remove(machine + "/SysSet.ext");
            QFile::remove(root_.filePath("config/user-dirs.dirs"));
        });
        // With Tavrisk present, a lookup that missed the packaged file would give home/Tavrisk, so
        // reaching Pictures shows that the file was read.
        QVERIFY(QDir(home_).mkdir("Tavrisk"));
        QVERIFY(QDir(home_).mkpath("Pictures"));
        QCOMPARE(app::StartFolderFor(exe_), home_ + "/Pictures");
        QFile userDirs(root_.filePath("config/user-dirs.dirs"));
        QVERIFY(userDirs.open(QIODevice::WriteOnly));
        // $HOME is written literally this time, so the tested code has to resolve it. Pictures and
        // Photos both exist now, and the configured one must win.
        userDirs.write("XDG_PICTURES_DIR=\"$HOME/Photos\"\n");
        userDirs.close();
        QCOMPARE(app::StartFolderFor(exe_), home_ + "/Photos");
        QVERIFY(QDir(home_).rmdir("Pictures"));
    }

    void startFolder_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("tavriskExists");
        QTest::addColumn<QString>("expected");
        const QString key = "[Photo Options]\nSavePhotoPath=";

        QTest::newRow("no file, Tavrisk exists") << false << "" << true << "$HOME/Tavrisk";
        QTest::newRow("no file, no Tavrisk") << false << "" << false << "$HOME";
        // The key counts only inside its own section: elsewhere exists, yet the default is
        // expected.
        QTest::newRow("no section") << true << "[Other]\nSavePhotoPath=$ROOT/elsewhere\n"
                                    << true << "$HOME/Tavrisk";
        QTest::newRow("no key") << true << "[Photo Options]\nPath=$ROOT/elsewhere\n"
                                << true << "$HOME/Tavrisk";
        QTest::newRow("absolute folder") << true << key + "$ROOT/elsewhere" << true << "$ROOT/elsewhere";
        QTest::newRow("trailing slash") << true << key + "$ROOT/elsewhere/" << true << "$ROOT/elsewhere";
        QTest::newRow("double quotes") << true << key + "\"$ROOT/elsewhere\"" << true << "$ROOT/elsewhere";
        QTest::newRow("other key case") << true << "[PHOTO options]\nsavephotopath=$ROOT/elsewhere" << true
                                        << "$ROOT/elsewhere";
        // Tavrisk is absent in this row, and "sub" is resolved against the current folder, which
        // init() set to the launch folder.
        QTest::newRow("relative to the launch folder") << true << key + "sub" << false << "$LAUNCH/sub";
        // The trailing slash goes but the "./" stays: the path is joined, not normalised.
        QTest::newRow("relative with dot and slash") << true << key + "./sub/" << false << "$LAUNCH/./sub";
        QTest::newRow("in the home folder") << true << key + "~/pics" << false << "$HOME/pics";
        QTest::newRow("the default written out") << true << key + "d:\\tavrisk\\" << true << "$HOME/Tavrisk";
        QTest::newRow("the fallback written out") << true << key + "C:" << true << "$HOME";
        QTest::newRow("the launch folder") << true << key + "$LAUNCH" << true << "$LAUNCH";
        // A key with an empty value differs from a missing key: it gives the home folder even
        // though Tavrisk exists.
        QTest::newRow("empty value falls back, not to the default") << true << key << true << "$HOME";
        QTest::newRow("missing folder") << true << key + "$ROOT/none" << true << "$HOME";
        QTest::newRow("a file") << true << key + "$ROOT/elsewhere/a-file" << true << "$HOME";
        QTest::newRow("Windows path of another drive") << true << key + "E:\\Photos" << true << "$HOME";
        // Cut to 2047 characters, the value names a missing folder.
        QTest::newRow("too long") << true << key + "$ROOT/elsewhere/" + QString(2100, 'x') << true << "$HOME";
        // The cut at 2047 characters falls within the run of slashes, whatever the length of the
        // temporary path. A 40-character folder keeps 2007 slashes and loses "none", and the
        // trailing slashes are then dropped.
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
            QFile file(exeDir_ + "/SysSet.ext");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Expand(settings).toUtf8());
        }
        // Taken before the call to show that the lookup only reads: it must neither create a
        // settings file nor change the current folder.
        const QStringList before = QDir(exeDir_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

        QCOMPARE(app::StartFolderFor(exe_), Expand(expected));

        QCOMPARE(QDir(exeDir_).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        QCOMPARE(QDir::currentPath(), launch_);
    }

    // The slideshow's seconds from "[View]" of the same file; 4 unless the value is a whole
    // number from 1 to 3600.
    void slideshowSeconds_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << false << "" << 4;
        // The key stands in the wrong section, so its 9 must not be picked up.
        QTest::newRow("no section") << true << "[Photo Options]\nSlideshowSeconds=9\n"
                                    << 4;
        QTest::newRow("no key") << true << "[View]\nOther=9\n"
                                << 4;
        QTest::newRow("empty") << true << "[View]\nSlideshowSeconds=\n"
                               << 4;
        QTest::newRow("text") << true << "[View]\nSlideshowSeconds=fast\n"
                              << 4;
        QTest::newRow("fraction") << true << "[View]\nSlideshowSeconds=2.5\n"
                                  << 4;
        // The whole value has to be a number; the leading 7 of "7s" is not enough.
        QTest::newRow("number and text") << true << "[View]\nSlideshowSeconds=7s\n"
                                         << 4;
        QTest::newRow("zero") << true << "[View]\nSlideshowSeconds=0\n"
                              << 4;
        QTest::newRow("negative") << true << "[View]\nSlideshowSeconds=-5\n"
                                  << 4;
        // 3601 is one past the upper limit. Values out of range give the default 4 and are not
        // pulled to the nearest limit.
        QTest::newRow("above the range") << true << "[View]\nSlideshowSeconds=3601\n"
                                         << 4;
        // Too large for a 32-bit int, so it must be rejected and not wrap round to some number in
        // range.
        QTest::newRow("past an int") << true << "[View]\nSlideshowSeconds=99999999999\n"
                                     << 4;
        QTest::newRow("lowest") << true << "[View]\nSlideshowSeconds=1\n"
                                << 1;
        QTest::newRow("highest") << true << "[View]\nSlideshowSeconds=3600\n"
                                 << 3600;
        // Blanks around the equals sign and after the value, the quotes and the letter case all
        // have to be tolerated, and the section is not the first in the file.
        QTest::newRow("blanks, quotes, other case")
            << true << "[Photo Options]\nSavePhotoPath=x\n[view]\nslideshowseconds = \"7\" \n"
            << 7;
    }
    void slideshowSeconds()
    {
        QFETCH(bool, withFile);
        QFETCH(QString, settings);
        QFETCH(int, expected);
        if (withFile) {
            QFile file(exeDir_ + "/SysSet.ext");
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written without Expand(), as these texts hold no placeholders.
            file.write(settings.toUtf8());
        }
        QCOMPARE(app::SettingsFor(exe_).slideshowSeconds, expected);
    }
};

// A core application without a GUI is enough here, and applicationDirPath() needs one to exist.
QTEST_GUILESS_MAIN(TestStartFolder)
#include "test_start_folder.moc"
