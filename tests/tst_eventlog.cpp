// The window's event log: every watch whole in the file, whatever ended it,
// its end and summary beside it, written while the watch runs, never a cut
// or glued line, never a wait on a file that is not one, and a failed write
// noted once.
#include "EventLog.h"
#include "HangGuard.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "SimCards.h"
#include "StatusBar.h"
#include "Texts.h"
#include "ThreadStartFailure.h"
#include "veldran.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <array>
#include <memory>
#include <optional>

namespace {

constexpr std::int32_t timeoutMs = 10000;

const TWatchSetup tavo{0, QStringLiteral("TAVO"), TWatchLayout(1, 1), false, false};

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
    const QStringList names = QString::fromUtf8(lines.first()).split(u',');
    QList<Row> rows;
    for (const QByteArray &line : lines.mid(1)) {
        const QStringList fields = QString::fromUtf8(line).split(u',');
        if (fields.size() != names.size())
            return std::nullopt;
        Row row;
        for (qsizetype i = 0; i < names.size(); ++i)
            row[names[i]] = fields[i];
        rows.append(row);
    }
    return rows;
}

// The JSON Lines beside the log: each watch's end and summary.
QList<QJsonObject> readSummaries(const QString &path)
{
    QFile file(TEventLog::SummaryPath(path));
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    return records;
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
        QFile::remove(TEventLog::SummaryPath(path));
    }

    // Every ending of a watch is recorded beside the log, after its events,
    // with when and on which card it began.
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
        // What ended the watch, not what the window was doing: a driver
        // error that comes while Stop waits for the end is the driver's.
        QTest::newRow("a driver error while Stop waits")
            << "deaf, then fail 31"
            << "Error 31 occurred in the driver. IRQ request aborted."
            << "driver";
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
        const bool deaf = setup.startsWith("deaf");
        if (deaf)
            QVERIFY(vsim_ignore_aborts(0, 1));
        click(form->GoButton);
        noThread.reset();
        if (setup.isEmpty() || deaf) {
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
            for (const std::uint8_t value : {0x11, 0x22})
                showInput(value);
        }
        if (setup.startsWith("fail"))
            QVERIFY(vsim_fail_next_wait(0, setup.mid(5).toUInt()));
        // Stop's wait runs the window's timers: the driver fails the wait
        // while Stop waits for it to end.
        if (setup.endsWith("then fail 31"))
            QTimer::singleShot(100, [] { vsim_fail_next_wait(0, 31); });
        if (setup.isEmpty() || deaf)
            click(form->StopButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->MainStatus->currentMessage().startsWith(message), true,
                                  timeoutMs);
        const auto rows = readLog(path);
        QVERIFY(rows);
        const qsizetype events = rows->size();
        QCOMPARE(events, setup.isEmpty() || deaf ? 2 : 0);
        for (qsizetype i = 0; i < events; ++i) {
            QCOMPARE(rows->at(i)["watch"], QStringLiteral("1"));
            QCOMPARE(rows->at(i)["event"].toLongLong(), i + 1);
        }
        const QList<QJsonObject> records = readSummaries(path);
        QCOMPARE(records.size(), 2);
        const QJsonObject &end = records.first();
        QCOMPARE(end["type"].toString(), QStringLiteral("end"));
        QCOMPARE(end["message"].toString(), message);
        const QJsonObject &summary = records.last();
        QCOMPARE(summary["type"].toString(), QStringLiteral("summary"));
        QCOMPARE(summary["reason"].toString(), reason);
        QCOMPARE(summary["events"].toInteger(), events);
        QCOMPARE(summary["watch"].toInteger(), 1);
        QCOMPARE(summary["card_line"].toString(), QStringLiteral("[0] LOGGED(00C5)"));
        QVERIFY(QDateTime::fromString(summary["began"].toString(), Qt::ISODateWithMs).isValid());
        if (deaf)
            QVERIFY(vsim_ignore_aborts(0, 0));
        if (setup == "deaf") {
            QVERIFY(vsim_set_input(0, 0, 0, 0x77)); // the given-up wait ends
            QVERIFY(vsim_wait_for(0, VSIM_IDLE, timeoutMs));
        }
    }

    // A watch still open when the window goes (closed during it, its end
    // report no longer served) ends with a record that says so.
    void aWatchOpenWhenTheWindowGoesEndsWithALine()
    {
        {
            TWatchSession watch;
            TEventLog log(path, false, [](const QString &) {});
            watch.AddSink(log);
            QVERIFY(!log.Open());
            watch.Begin(tavo, "[0] LOGGED(00C5)", TWatchSession::Clock::now());
            const std::uint8_t data[] = {0x5A};
            watch.Event(TWatchSession::Clock::now(), {}, data);
            TWatchOutcome outcome;
            outcome.reason = TEndReason::windowClosed;
            outcome.program = false;
            watch.End(watch.Ending(TWatchSession::Clock::now(), WindowClosedMessage(), outcome));
        }
        const auto rows = readLog(path);
        QVERIFY(rows);
        QCOMPARE(rows->size(), 1);
        QCOMPARE(rows->at(0)["ppi0_A"], QStringLiteral("90"));
        const QList<QJsonObject> records = readSummaries(path);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0]["message"].toString(),
                 QStringLiteral("The window was closed during the watch."));
        QCOMPARE(records[1]["reason"].toString(), QStringLiteral("window-closed"));
    }

    // The log's files of a known watch (M3X, 2 PPIs, four changes, then
    // Stop) byte for byte against their goldens in tests/watch/golden/, the
    // values the clock decides masked: a change of the window's outputs
    // shows as a changed golden (COS_UPDATE_GOLDEN=1 writes them anew).
    void logMatchesItsGolden_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the CSV table and its summaries") << "events.csv";
        QTest::newRow("a waveform and its save file") << "events.vcd";
    }
    void logMatchesItsGolden()
    {
        QFETCH(QString, name);
        const QString log = folder.filePath(name);
        form = std::make_unique<TMainForm>();
        MainForm = form.get();
        form->SetLogFile(log, false);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->SchemeRadios->SetItemIndex(0); // M3X
        form->CountRadios->SetItemIndex(1);  // 2 PPIs
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        std::array<std::uint8_t, 6> inputs{};
        const std::array<std::array<int, 3>, 4> changes{
            {{0, 0, 0x01}, {0, 1, 0x80}, {1, 2, 0xFF}, {0, 0, 0x00}}};
        const auto byteOf = [](int ppi, int port) {
            return static_cast<std::size_t>(ppi) * 3 + static_cast<std::size_t>(port);
        };
        for (const auto &[ppi, port, value] : changes) {
            inputs.at(byteOf(ppi, port)) = static_cast<std::uint8_t>(value);
            QVERIFY(vsim_set_input(0, ppi, port, static_cast<std::uint8_t>(value)));
            const auto line = [&](int p) {
                return QStringLiteral("%1 %2 %3")
                    .arg(inputs.at(byteOf(p, 0)), 2, 16, QLatin1Char('0'))
                    .arg(inputs.at(byteOf(p, 1)), 2, 16, QLatin1Char('0'))
                    .arg(inputs.at(byteOf(p, 2)), 2, 16, QLatin1Char('0'))
                    .toUpper();
            };
            QTRY_COMPARE_WITH_TIMEOUT(form->PPILabel0->text() + '|' + form->PPILabel1->text(),
                                      line(0) + '|' + line(1), timeoutMs);
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        }
        click(form->StopButton);
        form.reset();
        const QString beside = name.endsWith(QLatin1String(".vcd"))
                                   ? folder.filePath(QStringLiteral("events.gtkw"))
                                   : TEventLog::SummaryPath(log);
        QByteArray text;
        for (const QString &file : {log, beside}) {
            QFile read(file);
            QVERIFY2(read.open(QIODevice::ReadOnly), qPrintable(file));
            text += "--- " + QFileInfo(file).fileName().toUtf8() + '\n' + read.readAll();
        }
        QString shown = QString::fromUtf8(text);
        const std::array<std::pair<const char *, const char *>, 7> masks{{
            {R"x(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z?)x", "DATE"},
            {R"x(\b\d+\.\d{6}\b)x", "S.SSSSSS"},
            {R"x(\b\d+\.\d events/s)x", "R events/s"},
            {R"x("(mean_rate|peak_rate)":\d+\.\d)x", R"x("\1":R)x"},
            {R"x("(min|median|p99|max)":\d+)x", R"x("\1":US)x"},
            {R"x((?m)^#\d+$)x", "#T"},
            {R"x((?m)^\*-?\d+\.\d+ |^\[dumpfile\] .*$)x", "MASKED "},
        }};
        for (const auto &[pattern, standIn] : masks)
            shown.replace(QRegularExpression(QLatin1String(pattern)), QLatin1String(standIn));
        const QString golden = QStringLiteral(COS_SOURCE_DIR "/tests/watch/golden/window-log-")
                               + QFileInfo(name).suffix() + QStringLiteral(".txt");
        QFile goldenFile(golden);
        if (qEnvironmentVariableIsSet("COS_UPDATE_GOLDEN")) {
            QVERIFY(goldenFile.open(QIODevice::WriteOnly));
            goldenFile.write(shown.toUtf8());
            return;
        }
        QVERIFY2(goldenFile.open(QIODevice::ReadOnly), qPrintable(golden));
        QCOMPARE(shown, QString::fromUtf8(goldenFile.readAll()));
    }

    void whatTheFileHeldBefore_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("append");
        QTest::addColumn<int>("oldLines"); // lines of before kept, whole
        QTest::addColumn<int>("firstWatch");
        QTest::newRow("emptied by default") << QByteArray("old,run\n") << false << 0 << 1;
        QTest::newRow("appended to") << QByteArray("time,a\nold,run\n") << true << 2 << 1;
        QTest::newRow("an unended last line is ended, not glued to")
            << QByteArray("time,a\nold,cut") << true << 2 << 1;
        QTest::newRow("an empty file gets the header") << QByteArray() << true << 0 << 1;
        QTest::newRow("the watches are numbered on")
            << QByteArray("watch,time\n7,0.5\n") << true << 2 << 8;
    }
    void whatTheFileHeldBefore()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, append);
        QFETCH(int, oldLines);
        QFETCH(int, firstWatch);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        {
            TWatchSession session;
            TEventLog log(path, append, [](const QString &) {});
            session.AddSink(log);
            for (int watch = 0; watch < 2; ++watch) { // one run, two watches
                QVERIFY(!log.Open());
                session.Begin(tavo, "[0] LOGGED(00C5)", TWatchSession::Clock::now());
                const std::uint8_t data[] = {0x0A};
                session.Event(TWatchSession::Clock::now(), {}, data);
                TWatchOutcome outcome;
                outcome.reason = TEndReason::stop;
                outcome.program = false;
                session.End(
                    session.Ending(TWatchSession::Clock::now(), "IRQ request aborted.", outcome));
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.last(), QByteArray()); // ends in a line end
        const QList<QByteArray> ours = lines.mid(oldLines, lines.size() - 1 - oldLines);
        if (oldLines == 0)
            QVERIFY(ours.first().startsWith("watch,time,event,ppi0_A,ppi0_B,ppi0_C,ppi1_A,ppi1_B,"
                                            "ppi1_C,ppi2_A,ppi2_B,ppi2_C,ppi0_A_rise,"));
        else
            QCOMPARE(lines.mid(0, oldLines), before.split('\n').mid(0, oldLines));
        const QList<QByteArray> events = ours.mid(oldLines == 0 ? 1 : 0);
        QCOMPARE(events.size(), 2); // an event a watch
        for (int watch = 0; watch < 2; ++watch)
            QCOMPARE(events[watch].split(',').first().toInt(), firstWatch + watch);
        const QList<QJsonObject> records = readSummaries(path);
        QCOMPARE(records.size(), 4); // end and summary of each
        QCOMPARE(records.last()["watch"].toInt(), firstWatch + 1);
    }

    // Only regular files: anything else is refused at once, never waited
    // on for a reader, and the watch runs unlogged.
    void onlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("later"); // put in the log's place between two watches
        QTest::newRow("FIFO without a reader") << "fifo" << false;
        QTest::newRow("socket") << "socket" << false;
        QTest::newRow("directory") << "directory" << false;
        QTest::newRow("device") << "device" << false;
        QTest::newRow("FIFO in the log's place between two watches") << "fifo" << true;
    }
    void onlyRegularFiles()
    {
#ifdef _WIN32
        QSKIP("FIFOs, sockets and device files are Unix files");
#else
        QFETCH(QString, kind);
        QFETCH(bool, later);
        QString target = folder.filePath(kind);
        if (later) {
            target = path;
            openForm();
            click(form->GoButton);
            QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
            showInput(0x41);
            click(form->StopButton);
            QVERIFY(QFile::remove(target));
        }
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
        if (!later)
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

    // The waveform's GTKWave save file never replaces a name that is no
    // regular file: it is written to as it is (a link's target, in place),
    // or refused at once where nobody reads (a FIFO), the refusal noted.
    void theSaveFileNeverReplacesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note"); // beside the status; empty: written
        QTest::newRow("FIFO that nobody reads") << "fifo"
                                                << "a FIFO that nobody reads";
        QTest::newRow("symbolic link") << "link"
                                       << "";
    }
    void theSaveFileNeverReplacesWhatIsNoFile()
    {
#ifdef _WIN32
        QSKIP("FIFOs and these links are Unix files");
#else
        QFETCH(QString, kind);
        QFETCH(QString, note);
        path = folder.filePath(QStringLiteral("wave.vcd"));
        const QByteArray save = QFile::encodeName(folder.filePath(QStringLiteral("wave.gtkw")));
        const QString target = folder.filePath(QStringLiteral("target.gtkw"));
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(save.constData(), 0600), 0);
        } else {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("an earlier watch's save file\n") > 0);
            file.close();
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), save.constData()), 0);
        }
        struct stat before {};
        QCOMPARE(::stat(save.constData(), &before), 0);
        openForm();
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        showInput(0x41);
        {
            const HangGuard guard("Stop with a save file that is no regular file",
                                  HangGuard::bound());
            click(form->StopButton);
        }
        const QString aborted = QStringLiteral("IRQ request aborted.");
        QCOMPARE(form->MainStatus->currentMessage(),
                 note.isEmpty()
                     ? aborted
                     : aborted
                           + QStringLiteral(" (log: %1: %2)").arg(QFile::decodeName(save), note));
        struct stat link {};
        QCOMPARE(::lstat(save.constData(), &link), 0);
        QCOMPARE(kind == "fifo" ? S_ISFIFO(link.st_mode) : S_ISLNK(link.st_mode), true);
        if (kind == "link") {
            struct stat after {};
            QCOMPARE(::stat(save.constData(), &after), 0);
            QCOMPARE(after.st_ino, before.st_ino); // written in place
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().startsWith("[*] cos-tester: a watch of card 0"));
        }
        form.reset();
        QFile::remove(QFile::decodeName(save));
        QFile::remove(target);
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
        QTRY_VERIFY_WITH_TIMEOUT(readLog(path) && readLog(path)->size() == 1, timeoutMs);
        QVERIFY(QFile::resize(path, 0));
        showInput(0x02);
        click(form->StopButton);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(!text.contains('\0'), qPrintable(QString::number(text.indexOf('\0'))));
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 2); // the event and the last line end
        const QList<QByteArray> fields = lines[0].split(',');
        QCOMPARE(fields[2], QByteArray("2")); // the second event
        QCOMPARE(fields[3], QByteArray("2")); // port A's byte
    }

    // Events reach the file while the watch runs, not only at its end: a
    // program killed during a watch leaves what it showed until a moment ago.
    void eventsReachTheFileDuringTheWatch()
    {
        openForm();
        click(form->GoButton);
        QVERIFY(vsim_wait_for(0, VSIM_PENDING, timeoutMs));
        showInput(0x01);
        QTRY_VERIFY_WITH_TIMEOUT(readLog(path) && readLog(path)->size() == 1, timeoutMs);
        QCOMPARE(readLog(path)->last()["ppi0_A"], QStringLiteral("1"));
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
