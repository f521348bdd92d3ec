// A console program's requests to end on Windows, in-process: the console's
// control events through the handler as the system calls it (Wine sends
// Ctrl+C alone: watch_console.py sends that one for real), and the end of
// the session through the hidden window's messages, sent as Windows sends
// them.
#include "TerminationRequests.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <windows.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

class TerminationTest : public QObject {
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void aSecondInterruptHasTheDefaultAction();
    void noInstanceTakesNothing();
    void sessionEndThroughTheWindow();
};

namespace {

struct Requests {
    QStringList names;
    std::optional<TerminationRequests> instance;

    Requests()
    {
        instance.emplace([this](const char *name) { names << QString::fromLatin1(name); });
    }

    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return names.size() >= count; }, 5000);
    }
};

// Runs call on a thread of its own, as the system runs a handler.
template <class Call>
std::future<int> onItsOwnThread(Call call)
{
    return std::async(std::launch::async, call);
}

} // namespace

void TerminationTest::events_data()
{
    QTest::addColumn<unsigned long>("event");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("waitsForTheEnd");
    QTest::newRow("Ctrl+C") << static_cast<unsigned long>(CTRL_C_EVENT) << "SIGINT" << false;
    QTest::newRow("Ctrl+Break") << static_cast<unsigned long>(CTRL_BREAK_EVENT) << "SIGINT"
                                << false;
    QTest::newRow("console closed")
        << static_cast<unsigned long>(CTRL_CLOSE_EVENT) << "SIGHUP" << true;
    QTest::newRow("logoff") << static_cast<unsigned long>(CTRL_LOGOFF_EVENT) << "SIGTERM" << true;
    QTest::newRow("shutdown") << static_cast<unsigned long>(CTRL_SHUTDOWN_EVENT) << "SIGTERM"
                              << true;
}

// Each event asks once, on the main thread; a close, logoff or shutdown
// holds the handler (and so the process's end) until the program has done
// its end and dropped the instance.
void TerminationTest::events()
{
    QFETCH(unsigned long, event);
    QFETCH(QString, name);
    QFETCH(bool, waitsForTheEnd);
    Requests requests;
    std::future<int> taken = onItsOwnThread([event] { return TakeConsoleControl(event); });
    QVERIFY(requests.waitFor(1));
    QCOMPARE(requests.names, QStringList{name});
    if (waitsForTheEnd) {
        QCOMPARE(taken.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        requests.instance.reset();
    }
    QCOMPARE(taken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    QCOMPARE(taken.get(), TRUE);
}

void TerminationTest::aSecondInterruptHasTheDefaultAction()
{
    Requests requests;
    QCOMPARE(onItsOwnThread([] { return TakeConsoleControl(CTRL_C_EVENT); }).get(), TRUE);
    QCOMPARE(onItsOwnThread([] { return TakeConsoleControl(CTRL_BREAK_EVENT); }).get(), FALSE);
    QVERIFY(requests.waitFor(1));
    QTest::qWait(100);
    QCOMPARE(requests.names, QStringList{"SIGINT"});
    // A request other than an interrupt still asks.
    std::future<int> close = onItsOwnThread([] { return TakeConsoleControl(CTRL_CLOSE_EVENT); });
    QVERIFY(requests.waitFor(2));
    requests.instance.reset();
    QCOMPARE(close.get(), TRUE);
    // A new instance takes a first interrupt again.
    Requests next;
    QCOMPARE(onItsOwnThread([] { return TakeConsoleControl(CTRL_C_EVENT); }).get(), TRUE);
    QVERIFY(next.waitFor(1));
}

void TerminationTest::noInstanceTakesNothing()
{
    QCOMPARE(onItsOwnThread([] { return TakeConsoleControl(CTRL_C_EVENT); }).get(), FALSE);
    QCOMPARE(onItsOwnThread([] { return TakeConsoleControl(CTRL_CLOSE_EVENT); }).get(), FALSE);
}

// Windows sends a console program that has loaded user32.dll (Qt has) its
// logoff and shutdown as messages to its top-level windows, not to its
// console handler.
void TerminationTest::sessionEndThroughTheWindow()
{
    Requests requests;
    const HWND window = FindWindowW(L"CosTesterSessionEnd", nullptr);
    if (window == nullptr && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0
        && GetEnvironmentVariableW(L"WAYLAND_DISPLAY", nullptr, 0) == 0)
        QSKIP("Wine without a display makes no window (scripts/windows runs this in an X session)");
    QVERIFY(window != nullptr);
    std::future<int> query = onItsOwnThread([window] {
        return static_cast<int>(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
    });
    QCOMPARE(query.get(), TRUE);
    QVERIFY(requests.waitFor(1));
    std::future<int> end = onItsOwnThread([window] {
        return static_cast<int>(SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    });
    QVERIFY(requests.waitFor(2));
    QCOMPARE(end.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    requests.instance.reset();
    QCOMPARE(end.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    QCOMPARE(requests.names, (QStringList{"SIGTERM", "SIGTERM"}));
    QCOMPARE(FindWindowW(L"CosTesterSessionEnd", nullptr), nullptr);
}

QTEST_GUILESS_MAIN(TerminationTest)
#include "tst_termination.moc"
