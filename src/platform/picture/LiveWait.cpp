/*
 * Runs work as a scheduler job while the user-interface thread turns a nested event loop. The job
 * queues the loop's quit as its last step, so the loop ends even if the work threw or was done
 * before exec.
 */
#include "platform/picture/LiveWait.h"

#include "platform/picture/Scheduler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>

namespace platform {

namespace {

constexpr int kBusyCursorMilliseconds = 200;

} // namespace

void WaitLive(const std::function<void()>& work)
{
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::exception_ptr error;
    QEventLoop loop;
    std::atomic<bool> ran {false};
    const JobHandle job = Scheduler::Shared().Post(Priority::Shown, [&](Job&) {
        ran.store(true);
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // The loop lives until it has run this: it only ends here.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Finished alone could also mean a job already done; ran tells that apart from one dropped
    // unrun.
    if (job->Finished() && !ran.load()) { // the scheduler has stopped: the program is ending
        work();
        return;
    }

    bool busy = false;
    QTimer cursor;
    cursor.setSingleShot(true);
    if (qobject_cast<QGuiApplication*>(app))
        QObject::connect(&cursor, &QTimer::timeout, [&busy] {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
            busy = true;
        });
    // Work done in 150 ms ends the loop before this fires, so the cursor does not flicker.
    cursor.start(kBusyCursorMilliseconds);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The quit is queued from inside the job, which still refers to locals of this call: they must
    // outlive it.
    Scheduler::Shared().RunOrWait(job);
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    if (error)
        std::rethrow_exception(error);
}

} // namespace platform
