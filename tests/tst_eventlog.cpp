// The window's event log: every watch whole in the file, whatever ended it,
// written while the watch runs, never a cut or glued line, never a wait on a
// file that is not one, and a failed write noted once.
#include "EventLog.h"
#include "HangGuard.h"
#include "MainUnit.h"
#include "SimCards.h"
#include "StatusBar.h"
#include "ThreadStartFailure.h"
#include "veldran.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <memory>
#include <optional>

namespace {

constexpr std::int32_t timeoutMs = 10000;

// One CSV line's fields; a quoted field may hold commas and doubled quotes.
QStringList csvFields(const QString &line)
{
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
            fields.last() += c;
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            fields.append(QString());
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

// A record of the log by its header's names.
using Row = QHash<QString, QString>;

// The log's CSV records after the header; every line must end in '\n' and
// have the header's number of fields.
std::optional<QList<Row>> readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (!text.isEmpty() && !text.endsWith('\n'))
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    if (lines.isEmpty())
        return QList<Row>{};
    const QStringList names = csvFields(QString::fromUtf8(lines.first()));
    QList<Row> rows;
    for (const QByteArray &line : lines.mid(1)) {
        const QStringList fields = csvFields(QString::fromUtf8(line));
        if (fields.size() != names.size())
            return std::nullopt;
        Row row;
        for (qsizetype i = 0; i < names.size(); ++i)
            row[names[i]] = fields[i];
        rows.append(row);
    }
    return rows;
}

} // namespace

class EventLogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        QVERIFY(setUpCards({SimCard{"LOGGED", 0xC5}}));
        QVERIFY(folder.isValid());
        path = folder.filePath(QStringLiteral("events.csv"));
    }
    void cleanup()
    {
        if (form && form->StopButton->isEnabled())
            click(form->StopButton);
        form.reset();
        QFile::remove(path);
    }

    // Every ending of a watch is the watch's last line in the log, after its
    // events; the first line says when and on which card it began.
    //   fail N: the card's next wait fails with code N; nothread: the
    //   watcher's thread cannot be started; deaf: the driver ignores aborts.
    void everyWatchEndsWithItsEndLine_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason"); // the summary's
        QTest::newRow("Stop") << ""
                              << "IRQ request aborted."
                              << "stop";
        QTest::newRow("driver error") << "fail 31"
                                      << "Error 31 occurred in the driver. IRQ request aborted."
                                      << "driver";
        QTest::newRow("pending wait")
            << "fail 1"
            << "Error: this card already has a pending IRQ request. IRQ request aborted."
            << "driver";
        QTest::newRow("thread not started") << "nothread"
                                            << "Error: the IRQ thread could not be started."
                                            << "thread-not-started";
        QTest::newRow("Stop gives the driver up")
            << "deaf"
            << "Error: the driver did not end the IRQ request."
            << "driver-did-not-end";
    }
    void everyWatchEndsWithItsEndLine()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        openForm();
        std::optional<ScopedThreadStartFailure> noThread;
        if (setup == "nothread")
            noThread.emplace();
        if (setup == "deaf")
            QVERIFY(vsim_ignore_aborts(0, 1));
        click(form->GoButton);
        noThread.reset();
        if (setup.isEmpty() || setup == "deaf") {
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
            for (const std::uint8_t value : {0x11, 0x22})
                showInput(value);
        }
        if (setup.startsWith("fail"))
            QVERIFY(vsim_fail_next_wait(0, setup.mid(5).toUInt()));
        if (setup.isEmpty() || setup == "deaf")
            click(form->StopButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage().startsWith(message), true,
                                  timeoutMs);
        const auto rows = readLog(path);
        QVERIFY(rows);
        QVERIFY(rows->size() >= 3);
        const QString began = rows->first()["message"];
        QVERIFY2(began.startsWith("began at "), qPrintable(began));
        QVERIFY(began.endsWith(" on [0] LOGGED(00C5)"));
        const Row &end = rows->at(rows->size() - 2);
        QCOMPARE(end["event"], QString());
        QCOMPARE(end["message"], message);
        const Row &summary = rows->last();
        QCOMPARE(summary["reason"], reason);
        const qsizetype events = rows->size() - 3;
        QCOMPARE(summary["events"].toLongLong(), events);
        QCOMPARE(events, setup.isEmpty() || setup == "deaf" ? 2 : 0);
        for (qsizetype i = 1; i <= events; ++i)
            QCOMPARE(rows->at(i)["event"].toLongLong(), i);
        if (setup == "deaf") {
            QVERIFY(vsim_ignore_aborts(0, 0));
            QVERIFY(vsim_set_input(0, 0, 0, 0x77)); // the given-up wait ends
            QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        }
    }

    // A watch still open when the log goes (the window closed during it,
    // its end report no longer served) ends with a line that says so.
    void aWatchOpenWhenTheLogGoesEndsWithALine()
    {
        {
            TEventLog log(path, false, [](const QString &) {});
            QVERIFY(!log.Begin({0, "TAVO", 1, 1, false}, "[0] LOGGED(00C5)"));
            const std::uint8_t data[] = {0x5A};
            log.Event(data);
        }
        const auto rows = readLog(path);
        QVERIFY(rows);
        QCOMPARE(rows->size(), 4);
        QCOMPARE(rows->at(1)["ppi0"], QStringLiteral("5A"));
        QCOMPARE(rows->at(2)["message"], QStringLiteral("The window was closed during the watch."));
        QCOMPARE(rows->at(3)["reason"], QStringLiteral("window-closed"));
    }

    void whatTheFileHeldBefore_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("append");
        QTest::addColumn<int>("oldLines"); // lines of before kept, whole
        QTest::newRow("emptied by default") << QByteArray("old,run\n") << false << 0;
        QTest::newRow("appended to") << QByteArray("time,a\nold,run\n") << true << 2;
        QTest::newRow("an unended last line is ended, not glued to")
            << QByteArray("time,a\nold,cut") << true << 2;
        QTest::newRow("an empty file gets the header") << QByteArray() << true << 0;
    }
    void whatTheFileHeldBefore()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, append);
        QFETCH(int, oldLines);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        {
            TEventLog log(path, append, [](const QString &) {});
            for (int watch = 0; watch < 2; ++watch) { // one run, two watches
                QVERIFY(!log.Begin({0, "TAVO", 1, 1, false}, "[0] LOGGED(00C5)"));
                const std::uint8_t data[] = {0x0A};
                log.Event(data);
                log.End("IRQ request aborted.", "stop");
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.last(), QByteArray()); // ends in a line end
        const QList<QByteArray> ours = lines.mid(oldLines, lines.size() - 1 - oldLines);
        if (oldLines == 0)
            QVERIFY(ours.first().startsWith("time,event,card"));
        else
            QCOMPARE(lines.mid(0, oldLines), before.split('\n').mid(0, oldLines));
        QCOMPARE(ours.size(), (oldLines == 0 ? 1 : 0) + 2 * 4); // begin, event, end, summary
        QCOMPARE(std::count_if(ours.begin(), ours.end(),
                               [](const QByteArray &line) { return line.contains("began at "); }),
                 2);
    }

    // Only regular files: anything else is refused at once, never waited
    // on for a reader, and the watch runs unlogged.
    void onlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a reader") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("directory") << "directory";
        QTest::newRow("device") << "device";
    }
    void onlyRegularFiles()
    {
#ifdef _WIN32
        QSKIP("FIFOs, sockets and device files are Unix files");
#else
        QFETCH(QString, kind);
        QString target = folder.filePath(kind);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        } else if (kind == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(target);
            std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::close(fd);
        } else if (kind == "directory") {
            QVERIFY(QDir(folder.path()).mkdir(kind));
        } else {
            target = QStringLiteral("/dev/null");
        }
        path = target;
        openForm();
        {
            const HangGuard guard("Go with a log that is not a regular file", HangGuard::bound());
            click(form->GoButton);
        }
        QCOMPARE(
            form->MainStatus->currentMessage(),
            QStringLiteral("Detecting COS IRQs... (no log: cannot open %1: not a regular file)")
                .arg(target));
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        showInput(0x42);
        path = folder.filePath(QStringLiteral("events.csv"));
#endif
    }

    // The reason a log cannot be opened is the system's code of the failed
    // open, never one left by a later call (the check of what the path is).
    void aLogThatCannotBeOpenedSaysWhy_data()
    {
        QTest::addColumn<QString>("target"); // in the test's folder unless absolute
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder that does not exist") << "missing/events.csv"
                                                      << "No such file or directory";
        QTest::newRow("a folder that may not be written to") << "locked/events.csv"
                                                             << "Permission denied";
        QTest::newRow("a file system that makes no files (sysfs)") << "/sys/events.csv"
                                                                   << "Permission denied";
    }
    void aLogThatCannotBeOpenedSaysWhy()
    {
#ifdef _WIN32
        QSKIP("the folders and file systems of these rows are Unix ones");
#else
        QFETCH(QString, target);
        QFETCH(QString, reason);
        if (target.startsWith("locked/")) {
            if (::geteuid() == 0)
                QSKIP("root may write into any folder");
            QVERIFY(QDir(folder.path()).mkdir("locked"));
            QVERIFY(QFile::setPermissions(folder.filePath("locked"),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        if (target.startsWith("/sys/") && !QFileInfo(QStringLiteral("/sys/kernel")).isDir())
            QSKIP("no sysfs mounted");
        path = target.startsWith(u'/') ? target : folder.filePath(target);
        openForm();
        click(form->GoButton);
        QCOMPARE(
            form->MainStatus->currentMessage(),
            QStringLiteral("Detecting COS IRQs... (no log: cannot open %1: %2)").arg(path, reason));
        path = folder.filePath(QStringLiteral("events.csv"));
#endif
    }

    // Another program empties the log during a watch (": > FILE",
    // logrotate's copytruncate): the next lines land at the file's new end,
    // never at the old offset past a hole of NUL bytes.
    void aLogEmptiedByAnotherProgramIsWrittenAtItsEnd_data()
    {
        QTest::addColumn<bool>("append");
        QTest::newRow("log emptied at the first watch") << false;
        QTest::newRow("log appended to") << true;
    }
    void aLogEmptiedByAnotherProgramIsWrittenAtItsEnd()
    {
        QFETCH(bool, append);
        openForm(append);
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        showInput(0x01);
        QTRY_VERIFY_WITH_TIMEOUT(readLog(path) && readLog(path)->size() == 2, timeoutMs);
        QVERIFY(QFile::resize(path, 0));
        showInput(0x02);
        click(form->StopButton);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(!text.contains('\0'), qPrintable(QString::number(text.indexOf('\0'))));
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 4); // the event, the end, the summary, and the last line end
        QVERIFY(lines[0].contains(",2,0,TAVO,1,02,"));
        QVERIFY(lines[1].contains("IRQ request aborted."));
    }

    // Events reach the file while the watch runs, not only at its end: a
    // program killed during a watch leaves what it showed until a moment ago.
    void eventsReachTheFileDuringTheWatch()
    {
        openForm();
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        showInput(0x01);
        QTRY_VERIFY_WITH_TIMEOUT(readLog(path) && readLog(path)->size() == 2, timeoutMs);
        QCOMPARE(readLog(path)->last()["ppi0"], QStringLiteral("01"));
    }

    // A write that fails (the file may grow no more) is cut back to its last
    // whole line and noted once beside the status; the watch goes on.
    void aFailedWriteIsNotedOnceAndTheWatchGoesOn()
    {
#ifdef _WIN32
        QSKIP("the file size limit is a Unix resource limit");
#else
        constexpr rlim_t limit = 4096;
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = limit;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        openForm();
        QVERIFY(vsim_set_storm(0, 1));
        click(form->GoButton);
        const QString failed = QStringLiteral("Detecting COS IRQs... (log: File too large)");
        QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage(), failed, timeoutMs);
        const std::uint32_t before = cardStats(0).events;
        QTRY_VERIFY_WITH_TIMEOUT(cardStats(0).events > before + 100, timeoutMs); // goes on
        QCOMPARE(form->MainStatus->currentMessage(), failed);                    // noted once
        click(form->StopButton);
        QCOMPARE(form->MainStatus->currentMessage(), QStringLiteral("IRQ request aborted."));
        QVERIFY(vsim_set_storm(0, 0));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.size() <= static_cast<qsizetype>(limit));
        QVERIFY(text.endsWith('\n'));
        // The lines that the failed write wrote whole stay: cut back to the
        // last whole line, not to where the write began.
        const auto rows = readLog(path);
        QVERIFY(rows);
        QVERIFY2(rows->size() > 10, qPrintable(QString::number(rows->size())));
        QVERIFY(text.size() > static_cast<qsizetype>(limit) - 200);
#endif
    }

private:
    void openForm(bool append = false)
    {
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->SetLogFile(path, append);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void click(QPushButton *button)
    {
        const HangGuard guard(button->text().toStdString(), HangGuard::bound());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // An input change, shown before the next one.
    void showInput(std::uint8_t value)
    {
        QVERIFY(vsim_set_input(0, 0, 0, value));
        QTRY_COMPARE_WITH_TIMEOUT(
            form->PPILabel0->text(),
            QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(), timeoutMs);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
    }

    QTemporaryDir folder;
    QString path;
    std::unique_ptr<TMainForm> form;
};

QTEST_MAIN(EventLogTest)
#include "tst_eventlog.moc"
