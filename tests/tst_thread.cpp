// The thread layer: main-thread calls, the destruction wait, start failure
// and the end of the event loop.
#include "AllocationCounter.h"
#include "Gate.h"
#include "HangGuard.h"
#include "Thread.h"
#include "ThreadStartFailure.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>

namespace {

using namespace std::chrono_literals;

// A thread whose worker runs what the test gives it.
class ScriptedThread final : public TThread {
public:
    using Script = std::function<void(ScriptedThread &)>;

    explicit ScriptedThread(Script script) : script_(std::move(script)) {}
    // The wait belongs in this destructor and not only in the base class: until the worker ends it
    // may still use script_, onMain() and the hook, which are gone once this part of the object is
    // destroyed.
    ~ScriptedThread() override
    {
        TerminateAndWait();
        // Set after the wait, so a test that sees it knows that the worker was done before the
        // object went away.
        if (destroyed != nullptr)
            *destroyed = true;
    }

    // Worker side: one main-thread call.
    void callMain() { Synchronize(&ScriptedThread::onMain); }

    // Both actions run on the main thread. The tests set them before Resume(), so that no call can
    // arrive without its action.
    std::function<void()> onMainAction;
    std::function<void()> onHook;
    std::atomic<int> calls{0};
    std::atomic<int> hooks{0};
    std::atomic<bool> offMainThread{false};
    std::atomic<bool> ran{false};
    // Points to a flag outside the object, as the flag is read after the object is gone. It stays
    // null in tests that don't ask.
    std::atomic<bool> *destroyed = nullptr;

private:
    void Execute() override
    {
        ran = true;
        script_(*this);
    }
    // Called again and again on the thread that waits for the end. A count of 0 therefore shows
    // that no waiting took place.
    void WhileWaitingForEnd() override
    {
        ++hooks;
        if (onHook)
            onHook();
    }
    void onMain()
    {
        if (QThread::currentThread() != qApp->thread())
            offMainThread = true;
        if (onMainAction)
            onMainAction();
        // Counted last, so a test that sees the count go up knows that the action has finished.
        ++calls;
    }

    Script script_;
};

// Counts what reaches it while the test waits.
class Observer : public QWidget {
public:
    int paints = 0;
    int keys = 0;
    int posted = 0;

protected:
    // Counts on arrival and then passes the event on, so the widget still behaves as usual.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++keys;
        else if (event->type() == QEvent::User)
            ++posted;
        else if (event->type() == QEvent::Paint)
            ++paints;
        return QWidget::event(event);
    }
};

} // namespace

// Each test gives a ScriptedThread its worker code as a lambda and uses gates or flags to bring
// both threads to a known point. Most scripts capture the test's locals by reference, so those
// have to outlive the worker.
class ThreadTest : public QObject {
    Q_OBJECT
private slots:
    void synchronizeRunsOnTheMainThreadWhileTheWorkerWaits()
    {
        std::atomic<int> stage{0};
        int stageDuringCall = -1;
        int stageAfterCall = -1;
        ScriptedThread thread([&](ScriptedThread &self) {
            stage = 1;
            self.callMain();
            stage = 2;
        });
        thread.onMainAction = [&] {
            stageDuringCall = stage;
            // Gives a worker that did not wait the time to reach stage 2; both readings must be 1.
            std::this_thread::sleep_for(20ms);
            stageAfterCall = stage;
        };
        QVERIFY(thread.Resume());
        // QTRY_COMPARE runs the event loop while it waits, and that is what serves the worker's
        // call.
        QTRY_COMPARE(stage.load(), 2);
        QCOMPARE(thread.calls.load(), 1);
        QVERIFY(!thread.offMainThread);
        QCOMPARE(stageDuringCall, 1);
        QCOMPARE(stageAfterCall, 1);
    }

    // Neither side allocates per round trip: the worker's hand-off and wake-up,
    // and the main thread's wake-up and serving from its event loop.
    void roundTripsDoNotAllocate()
    {
        // The first gate holds the worker until the starting counts are taken; the second keeps it
        // from ending before the final ones are.
        Gate measure;
        Gate measured;
        ScriptedThread thread([&](ScriptedThread &self) {
            self.callMain(); // the first call may set up lazily
            measure.pass();
            for (int i = 0; i < 200; ++i)
                self.callMain();
            // The loop below looks at the count when processEvents returns;
            // a Windows dispatcher may serve the last call and go on waiting.
            QCoreApplication::instance()->thread()->eventDispatcher()->wakeUp();
            measured.pass(); // nothing of the worker's end is counted
        });
        markMainThread();
        QVERIFY(thread.Resume());
        // The first call has to be over before counting starts, so that anything it sets up stays
        // out of the result.
        QTRY_COMPARE(thread.calls.load(), 1);
        AllocationCounts counted{};
        {
            const HangGuard guard("200 round trips", HangGuard::bound());
            const AllocationCounts before = allocationCounts();
            measure.open();
            // One call from before plus 200 measured ones makes 201.
            while (thread.calls < 201)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const AllocationCounts after = allocationCounts();
            counted = {after.main - before.main, after.frames - before.frames,
                       after.others - before.others};
            measured.open();
        }
        QCOMPARE(counted.others, std::uint64_t{0}); // the worker
        QCOMPARE(counted.main, std::uint64_t{0});
    }

    void destructionServesOnlyTheThreadsCalls()
    {
        Observer observer;
        observer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&observer));
        QTest::qWait(20);
        // The window has been shown and painted by now; from here on, a paint can only come from
        // the update() below.
        observer.paints = 0;

        Gate go;
        auto thread = std::make_unique<ScriptedThread>([&](ScriptedThread &self) {
            // Keeps the worker from calling until the timer, the events and the repaint are all
            // due, so that its three calls compete with them during the destruction.
            go.pass();
            for (int i = 0; i < 3; ++i)
                self.callMain();
        });
        QVERIFY(thread->Resume());

        bool timerFired = false;
        QTimer::singleShot(0, &observer, [&] { timerFired = true; });
        QCoreApplication::postEvent(&observer, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&observer,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
        observer.update();
        go.open();
        thread.reset();

        // Nothing but the thread's own calls may run inside the destructor, where other handlers
        // could meet half-destroyed objects.
        QCOMPARE(observer.paints + observer.keys + observer.posted, 0);
        QVERIFY(!timerFired);
        // All of it was due, and is handled once the wait is over.
        QTRY_VERIFY(timerFired);
        QTRY_COMPARE(observer.posted, 1);
        QTRY_COMPARE(observer.keys, 1);
        QTRY_VERIFY(observer.paints > 0);
    }

    void destructionRunsTheHookUntilTheThreadEnds()
    {
        std::atomic<int> hooks{0};
        auto thread = std::make_unique<ScriptedThread>([&](ScriptedThread &) {
            // The worker ends only after three hooks, so a destruction wait that never ran the
            // hook would not return; the guard below is there for that case.
            while (hooks < 3)
                std::this_thread::sleep_for(1ms);
        });
        thread->onHook = [&] { ++hooks; };
        QVERIFY(thread->Resume());
        const HangGuard guard("the destruction wait", HangGuard::bound());
        thread.reset(); // returns only once the thread has ended
        QVERIFY(hooks >= 3);
    }

    void destroyingWithoutWaiting_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::newRow("never started") << false;
        QTest::newRow("already ended") << true;
    }
    void destroyingWithoutWaiting()
    {
        QFETCH(bool, resume);
        std::atomic<bool> ended{false};
        // A plain int is enough, as the hook runs on the thread that waits, here the test's own.
        int hooks = 0;
        {
            ScriptedThread thread([&](ScriptedThread &) { ended = true; });
            thread.onHook = [&] { ++hooks; };
            if (resume) {
                QVERIFY(thread.Resume());
                QTRY_VERIFY(ended);
                // The script sets ended before Execute() has returned, so Finished() is needed as
                // well: otherwise the destructor might still have a worker to wait for.
                QTRY_VERIFY(thread.Finished());
            }
        }
        QCOMPARE(hooks, 0); // destruction did not wait
        QCOMPARE(ended.load(), resume);
    }

    void waitForEndIsBounded()
    {
        Gate release;
        auto thread = std::make_unique<ScriptedThread>([&](ScriptedThread &self) {
            release.pass();
            self.callMain();
        });
        QVERIFY(thread->Resume());
        // The worker is held at the gate, so the 30 ms run out and the result is false. The thread
        // object stays usable and can be waited for again.
        QVERIFY(!thread->WaitForEnd(30ms));
        QVERIFY(thread->Terminated());
        QVERIFY(thread->hooks > 0);
        release.open();
        // The worker now makes a main-thread call while this thread is waiting, so the wait can
        // only succeed by serving it.
        QVERIFY(thread->WaitForEnd(20s)); // and its call was served meanwhile
        QCOMPARE(thread->calls.load(), 1);
    }

    // A thread given up runs none of its main-thread calls again, and its
    // object is freed once the thread ends, wherever it was.
    void abandon_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("blocked elsewhere") << "elsewhere";
        QTest::newRow("in a main-thread call") << "call";
        QTest::newRow("already ended") << "ended";
    }
    void abandon()
    {
        QFETCH(QString, where);
        Gate release;
        std::atomic<bool> asked{false};
        std::atomic<bool> destroyed{false};
        // A raw pointer, because Abandon() takes over the object: the test must neither delete it
        // nor touch it afterwards, except through the outside flag.
        auto *const thread = new ScriptedThread([&](ScriptedThread &self) {
            if (where == "ended")
                return;
            if (where == "call") {
                asked = true;
                self.callMain(); // released unserved by the abandon
            }
            release.pass();
            self.callMain();
            self.callMain();
        });
        thread->destroyed = &destroyed;
        std::atomic<int> *const calls = &thread->calls;
        QVERIFY(thread->Resume());
        if (where == "call") { // without serving the call meanwhile
            // Spins without the event loop, which would serve the call and leave nothing for
            // Abandon() to release.
            while (!asked)
                std::this_thread::yield();
            // asked is set just before the call is made, so the worker gets a little time to be
            // inside it.
            std::this_thread::sleep_for(20ms);
        }
        if (where == "ended")
            QTRY_VERIFY(thread->Finished());
        QCOMPARE(calls->load(), 0);
        TThread::Abandon(thread);
        if (where == "ended") {
            // With the thread already ended nobody else is left to free the object, so it must be
            // gone when Abandon() returns.
            QVERIFY(destroyed);
            return;
        }
        // In both other cases the worker is still held at the gate or on its way there, so its
        // object has to exist.
        QVERIFY(!destroyed);
        release.open();
        {
            const HangGuard guard("the given-up thread frees itself", HangGuard::bound());
            // The script still makes two calls after the gate. They have to return unserved, or
            // the worker would never end and free the object.
            while (!destroyed)
                QTest::qWait(1);
        }
    }

    void failedStart()
    {
        const ScopedThreadStartFailure failure;
        std::atomic<bool> ran{false};
        {
            // The inner block ends with the destructor, which must cope with a thread that never
            // started.
            ScriptedThread thread([&](ScriptedThread &) { ran = true; });
            QVERIFY(!thread.Resume());
        }
        QVERIFY(!ran);
    }

    void resumeTwiceStartsOnce()
    {
        std::atomic<int> runs{0};
        ScriptedThread thread([&](ScriptedThread &) { ++runs; });
        QVERIFY(thread.Resume());
        // The second call reports failure, and the count of runs shows that it started no other
        // worker.
        QVERIFY(!thread.Resume());
        QTRY_COMPARE(runs.load(), 1);
    }

    // Last: it ends the application's event loop.
    void noCallIsServedOnceTheEventLoopHasEnded()
    {
        Gate go;
        std::atomic<bool> asked{false};
        auto thread = std::make_unique<ScriptedThread>([&](ScriptedThread &self) {
            go.pass();
            asked = true;
            self.callMain();
        });
        QVERIFY(thread->Resume());
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();

        go.open();
        // This still handles events, as does the qWait() below, and yet the call must stay
        // unserved for the whole 200 ms.
        QTRY_VERIFY(asked);
        QTest::qWait(200);
        QCOMPARE(thread->calls.load(), 0);
        // The worker is blocked in its call here, so the destructor has to serve it, or the wait
        // would not end.
        thread.reset(); // an explicit wait still serves it
    }
};

// Unlike the other tests this one needs the full application object, as Observer is a widget.
QTEST_MAIN(ThreadTest)
#include "tst_thread.moc"
