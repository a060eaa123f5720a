#include "platform/picture/Scheduler.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <vector>

using platform::Job;
using platform::Priority;
using platform::Scheduler;

namespace {

// A gate jobs wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Wait()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void Open()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

class SchedulerTest : public QObject {
    Q_OBJECT
private slots:
    void sizedFromTheMachine()
    {
        Scheduler scheduler;
        QCOMPARE(scheduler.Threads(), std::max(1, QThread::idealThreadCount()));
    }

    // With one core, queued jobs start by class, in order within a class.
    void startsTheMostUrgentFirst()
    {
        Scheduler scheduler(1);
        Gate gate;
        std::mutex mutex;
        std::vector<QString> order;
        const auto note = [&](const char* what) {
            return [&, what](Job&) {
                std::lock_guard lock(mutex);
                order.push_back(QString::fromLatin1(what));
            };
        };
        auto first = scheduler.Post(Priority::Shown, [&](Job&) { gate.Wait(); });
        QTRY_COMPARE(scheduler.Running(Priority::Shown), 1);
        scheduler.Post(Priority::Release, note("release"));
        scheduler.Post(Priority::Ahead, note("ahead 1"));
        scheduler.Post(Priority::Print, note("print"));
        scheduler.Post(Priority::Ahead, note("ahead 2"));
        scheduler.Post(Priority::Shown, note("shown"));
        gate.Open();
        QVERIFY(scheduler.WaitIdle(std::chrono::seconds(10)));
        QCOMPARE(order, (std::vector<QString>{"shown", "print", "ahead 1", "ahead 2", "release"}));
        QVERIFY(first->Finished());
    }

    // Work ahead does not take a free core while the shown picture's work runs.
    void workAheadWaitsForTheShownPicture()
    {
        Scheduler scheduler(2);
        Gate gate;
        std::atomic<bool> aheadRan {false};
        scheduler.Post(Priority::Shown, [&](Job&) { gate.Wait(); });
        QTRY_COMPARE(scheduler.Running(Priority::Shown), 1);
        auto ahead = scheduler.Post(Priority::Ahead, [&](Job&) { aheadRan = true; });
        QVERIFY(!scheduler.WaitIdle(std::chrono::milliseconds(50))); // a bound, not a wait for a result
        QCOMPARE(scheduler.Queued(Priority::Ahead), 1);
        QVERIFY(!aheadRan);
        gate.Open();
        QVERIFY(scheduler.WaitIdle(std::chrono::seconds(10)));
        QVERIFY(aheadRan);
    }

    void cancelledJobsNeverStartAndRunningOnesSeeIt()
    {
        Scheduler scheduler(1);
        Gate gate;
        std::atomic<bool> sawCancel {false};
        std::atomic<bool> queuedRan {false};
        auto running = scheduler.Post(Priority::Shown, [&](Job& job) {
            gate.Wait();
            sawCancel = job.Cancelled();
        });
        QTRY_COMPARE(scheduler.Running(Priority::Shown), 1);
        auto queued = scheduler.Post(Priority::Shown, [&](Job&) { queuedRan = true; });
        queued->Cancel();
        running->Cancel();
        gate.Open();
        QVERIFY(scheduler.WaitIdle(std::chrono::seconds(10)));
        QVERIFY(sawCancel);
        QVERIFY(!queuedRan);
        QVERIFY(queued->Finished());
    }

    // The caller of a split piece of work runs a part itself when no worker is free for it.
    void runOrWaitTakesAQueuedPartItself()
    {
        Scheduler scheduler(1);
        Gate gate;
        auto busy = scheduler.Post(Priority::Shown, [&](Job&) { gate.Wait(); });
        QTRY_COMPARE(scheduler.Running(Priority::Shown), 1);
        std::thread::id ranOn;
        auto part = scheduler.Post(Priority::Shown, [&](Job&) { ranOn = std::this_thread::get_id(); });
        scheduler.RunOrWait(part);
        QCOMPARE(ranOn, std::this_thread::get_id());
        QVERIFY(part->Finished());
        gate.Open();
        scheduler.RunOrWait(busy);
        QVERIFY(busy->Finished());
    }

    // A job stalled in a read does not hold up a decode.
    void blockingSectionsFreeTheirCore()
    {
        Scheduler scheduler(1);
        Gate gate;
        scheduler.Post(Priority::Shown, [&](Job&) {
            Scheduler::Blocking stall;
            gate.Wait();
        });
        std::atomic<bool> decoded {false};
        scheduler.Post(Priority::Shown, [&](Job&) { decoded = true; });
        QTRY_VERIFY(decoded);
        gate.Open();
        QVERIFY(scheduler.WaitIdle(std::chrono::seconds(10)));
    }

    // A stop cancels everything and says whether the running jobs ended in time; a job that
    // never looks at its cancel does not hold it up longer than asked.
    void stopCancelsAndIsBounded()
    {
        Scheduler scheduler(2);
        Gate gate;
        std::atomic<bool> stuckSawCancel {false};
        scheduler.Post(Priority::Shown, [&](Job& job) {
            gate.Wait();
            stuckSawCancel = job.Cancelled();
        });
        std::atomic<bool> politeEnded {false};
        scheduler.Post(Priority::Print, [&](Job& job) {
            while (!job.Cancelled())
                std::this_thread::yield();
            politeEnded = true;
        });
        QTRY_COMPARE(scheduler.Running(Priority::Print), 1);
        QVERIFY(!scheduler.Stop(std::chrono::milliseconds(100)));
        QVERIFY(politeEnded);
        auto late = scheduler.Post(Priority::Shown, [](Job&) {});
        QVERIFY(late->Cancelled());
        gate.Open();
        QVERIFY(scheduler.Stop(std::chrono::seconds(10)));
        QVERIFY(stuckSawCancel);
    }

    // Results reach the context's thread through its event queue, and not at all once it is gone.
    void deliversToTheContextThread()
    {
        Scheduler scheduler;
        QObject context;
        std::atomic<bool> ranElsewhere {false};
        bool delivered = false;
        auto gone = std::make_unique<QObject>();
        QObject* goneContext = gone.get();
        bool deliveredToGone = false;
        scheduler.Post(Priority::Shown, [&, goneContext](Job&) {
            ranElsewhere = QThread::currentThread() != context.thread();
            Scheduler::Deliver(goneContext, [&] { deliveredToGone = true; });
            Scheduler::Deliver(&context, [&] {
                QCOMPARE(QThread::currentThread(), context.thread());
                delivered = true;
            });
        });
        QVERIFY(scheduler.WaitIdle(std::chrono::seconds(10)));
        gone.reset(); // after its delivery was queued, before it ran
        QTRY_VERIFY(delivered);
        QVERIFY(ranElsewhere);
        QVERIFY(!deliveredToGone);
    }
};

QTEST_GUILESS_MAIN(SchedulerTest)
#include "test_scheduler.moc"
