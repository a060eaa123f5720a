#include "platform/picture/Scheduler.h"
#include "platform/picture/LateRelease.h"
#include "platform/picture/TwoHalves.h"

#include <QtTest>

#include <algorithm>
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
        std::atomic<bool> aheadRan{false};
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
        std::atomic<bool> sawCancel{false};
        std::atomic<bool> queuedRan{false};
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
        std::atomic<bool> decoded{false};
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
        std::atomic<bool> stuckSawCancel{false};
        scheduler.Post(Priority::Shown, [&](Job& job) {
            gate.Wait();
            stuckSawCancel = job.Cancelled();
        });
        std::atomic<bool> politeEnded{false};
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
    // A split piece of work ends whatever the workers are doing: alone on one thread, with every
    // worker busy (the second half then runs on the caller), and from inside a job.
    void halvesNeverWaitForAFreeWorker_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("busy"); // workers held by other jobs meanwhile
        QTest::addColumn<bool>("inJob");
        QTest::newRow("one thread") << 1 << 0 << false;
        QTest::newRow("one thread, in a job") << 1 << 0 << true;
        QTest::newRow("two threads, both busy") << 2 << 2 << false;
        QTest::newRow("two threads, in a job, the other busy") << 2 << 1 << true;
        QTest::newRow("two threads, free") << 2 << 0 << false;
    }

    void halvesNeverWaitForAFreeWorker()
    {
        QFETCH(int, threads);
        QFETCH(int, busy);
        QFETCH(bool, inJob);
        Scheduler scheduler(threads);
        Gate gate;
        for (int i = 0; i < busy; ++i)
            scheduler.Post(Priority::Shown, [&](Job&) { gate.Wait(); });
        QTRY_COMPARE(scheduler.Running(Priority::Shown), busy);
        std::vector<int> done(1000, 0);
        std::atomic<int> calls{0};
        const auto split = [&] {
            return platform::InTwoHalves(
                0, int(done.size()), true, [&](int from, int to) {
                    ++calls;
                    for (int i = from; i < to; ++i)
                        ++done[std::size_t(i)];
                    return true;
                },
                scheduler);
        };
        std::atomic<bool> result{false};
        if (inJob) {
            const auto job = scheduler.Post(Priority::Shown, [&](Job&) { result = split(); });
            if (busy == 0)
                QVERIFY(scheduler.Wait(job, std::chrono::seconds(10)));
            else // queued behind the busy ones until the caller runs it
                scheduler.RunOrWait(job);
        } else {
            result = split();
        }
        QVERIFY(result);
        QCOMPARE(calls.load(), threads > 1 ? 2 : 1);
        QCOMPARE(std::count(done.begin(), done.end(), 1), qsizetype(done.size()));
        gate.Open();
        QVERIFY(scheduler.WaitIdle(std::chrono::seconds(10)));
    }

    // A release waits while the shown picture's work runs; that work waiting for the releases
    // runs them itself, in order.
    void releasesDoNotDeadlockAShownJob()
    {
        Scheduler& shared = Scheduler::Shared();
        std::mutex mutex;
        std::vector<int> order;
        bool allRan = false;
        const auto job = shared.Post(Priority::Shown, [&](Job&) {
            for (int i = 0; i < 3; ++i)
                platform::ReleaseLater([&, i] {
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                });
            platform::WaitForReleases();
            std::lock_guard lock(mutex);
            allRan = order.size() == 3;
        });
        QVERIFY(shared.Wait(job, std::chrono::seconds(10)));
        std::lock_guard lock(mutex);
        QVERIFY(allRan);
        QCOMPARE(order, (std::vector<int>{0, 1, 2}));
    }

    void deliversToTheContextThread()
    {
        Scheduler scheduler;
        QObject context;
        std::atomic<bool> ranElsewhere{false};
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
