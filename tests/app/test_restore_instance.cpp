/*
 * Checks what happens to the running program when it is launched again: app::RestoreInstance must
 * bring a window out of the minimized state without losing whether it was maximized, and a
 * listening instance must still be told of a later launch while a modal dialog runs its own event
 * loop. The first test is driven by a table of window states; the second plays both launches in
 * one process, as two TSingleInstance objects on one private folder.
 */
#include "app/SingleInstance.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <sys/stat.h>

class TestRestoreInstance : public QObject {
    Q_OBJECT
private slots:
    void minimizedWindowComesBackAsItWas_data()
    {
        QTest::addColumn<Qt::WindowStates>("before");
        QTest::addColumn<Qt::WindowStates>("after");
        QTest::newRow("normal") << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("maximized") << (Qt::WindowMinimized | Qt::WindowMaximized)
                                   << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("not minimized") << Qt::WindowStates(Qt::WindowNoState) << Qt::WindowStates(Qt::WindowNoState);
    }
    void minimizedWindowComesBackAsItWas()
    {
        QFETCH(Qt::WindowStates, before);
        QFETCH(Qt::WindowStates, after);
        QWidget window;
        window.setGeometry(100, 80, 400, 300);
        window.setWindowState(before);
        window.show();
        // A minimized window may never be exposed, so a failed wait counts only in the row that
        // starts unminimized.
        QVERIFY(QTest::qWaitForWindowExposed(&window) || (before & Qt::WindowMinimized));

        app::RestoreInstance(window);

        QCOMPARE(window.windowState(), after);
        QVERIFY(window.isVisible());
        if (after == Qt::WindowNoState)
            QCOMPARE(window.geometry(), QRect(100, 80, 400, 300));
    }

    // The print layout dialog runs its own loop; a later launch is answered there.
    void answeredWhileAModalDialogIsOpen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        chmod(QFile::encodeName(dir.path()).constData(), 0700);
        app::TSingleInstance instance(dir.path());
        QCOMPARE(instance.Claim(), app::TSingleInstance::Role::Primary);
        QWidget window;
        window.show();
        QDialog dialog(&window);
        dialog.setModal(true);
        bool answeredInDialog = false;
        instance.Listen([&](const QString&, const QByteArray&) {
            answeredInDialog = dialog.isVisible();
            dialog.reject();
        });
        // A zero timer fires only once an event loop runs, here the one inside exec(), so this
        // launch is made with the dialog already open.
        QTimer::singleShot(0, &dialog, [&] {
            app::TSingleInstance later(dir.path());
            QCOMPARE(later.Claim(std::chrono::milliseconds(100)), app::TSingleInstance::Role::Secondary);
        });
        QTimer::singleShot(5000, &dialog, &QDialog::reject); // should the answer never come
        dialog.exec();
        QVERIFY(answeredInDialog);
    }
};

QTEST_MAIN(TestRestoreInstance)
#include "test_restore_instance.moc"
