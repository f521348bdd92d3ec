// Scenario files of the simulated driver: each valid form, each refusal with
// its line, and the fallback to no cards.
#include "Bytes.h"
#include "HangGuard.h"
#include "Scenario.h"
#include "ScenarioFile.h"

#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

// Writes a card as one line of text, so that a table row can state its expected result as a
// string. Apart from name and id, a field appears only when it differs from its default, so a
// value set by mistake shows up as extra text.
QString describe(const vsim_card &card)
{
    // The length is passed because a name may hold a NUL, at which a plain C string would end.
    const QByteArray name(card.name, card.name_length);
    // Bytes that are not plain text become %XX, while spaces are kept by the exclude list. The id
    // is printed in hex without a prefix: 0x00C5 gives "c5" and decimal 47 gives "2f".
    QString text = QString::fromLatin1(name.toPercentEncoding(" -"))
                   + " id=" + QString::number(card.device_id, 16);
    if (card.query_error != 0)
        text += " query-error=" + QString::number(card.query_error);
    // The flag decides, not the value, because 0 is a size that can be forced: "name-size 0" must
    // read differently from a card with no name-size at all.
    if (card.fixed_name_size != 0)
        text += " name-size=" + QString::number(card.name_size);
    if (card.generator_period_us != 0)
        text += " period=" + QString::number(card.generator_period_us);
    // The counter is the default pattern and is left out; the others appear as their number,
    // walking-bit as 1 and random as 2.
    if (card.generator_pattern != VSIM_COUNTER)
        text += " pattern=" + QString::number(card.generator_pattern);
    if (card.generator_seed != 0)
        text += " seed=" + QString::number(card.generator_seed);
    if (card.refuse_schemes != 0)
        text += " refuse=" + QString::number(card.refuse_schemes);
    // Codes are printed in decimal, so 0x80000005 in a scenario is expected as 2147483653.
    if (card.fail_first_wait != 0)
        text += " fail=" + QString::number(card.fail_first_wait);
    if (card.storm != 0)
        text += " storm";
    return text;
}

QStringList describe(const std::vector<vsim_card> &cards)
{
    QStringList lines;
    for (const vsim_card &card : cards)
        lines << describe(card);
    return lines;
}

} // namespace

// The two parser tables feed text straight to parseScenario(); the loading tests go through real
// files to reach what the parser alone can't show, such as missing files, oversized ones and
// special file types.
class ScenarioTest : public QObject {
    Q_OBJECT
private slots:
    void valid_data()
    {
        QTest::addColumn<QByteArray>("text");
        // One string per card, in file order and in the form describe() gives.
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("comments and blank lines")
            << QByteArray("# a comment\n\n   \n\t# another\n") << QStringList{};
        QTest::newRow("name and id")
            << QByteArray("card \"CARD-A\" id 0x00C5\n") << QStringList{"CARD-A id=c5"};
        QTest::newRow("decimal id, no newline at the end")
            << QByteArray("card \"B\" id 47") << QStringList{"B id=2f"};
        QTest::newRow("plain word as name")
            << QByteArray("card PLAIN\n") << QStringList{"PLAIN id=0"};
        // The parser sees A\x00B\"\\\xFF, as the compiler has already halved the backslashes. That
        // makes the bytes A, NUL, B, quote, backslash and FF, which describe() shows as
        // A%00B%22%5C%FF.
        QTest::newRow("escapes in the name") << QByteArray("card \"A\\x00B\\\"\\\\\\xFF\" id 1")
                                             << QStringList{"A%00B%22%5C%FF id=1"};
        QTest::newRow("failing query")
            << QByteArray("card X query-error 5\n") << QStringList{"X id=0 query-error=5"};
        // The second size is read as two's complement: 0xFFFFFFFB is 4294967291, and less
        // 4294967296 that is -5.
        QTest::newRow("forced NameSize, negative too")
            << QByteArray("card X name-size 300\ncard Y name-size 0xFFFFFFFB\n")
            << QStringList{"X id=0 name-size=300", "Y id=0 name-size=-5"};
        // The rate is in changes a second and the card stores the period in microseconds: 1000000
        // / 4 = 250000, and 1000000 / 1000 = 1000. Card R has its options in the other order from
        // card W, so their order must not matter. "off" leaves the period at 0, which describe()
        // omits.
        QTest::newRow("generator rate and patterns")
            << QByteArray("card C generator 4\ncard W generator 10 pattern walking-bit\n"
                          "card R pattern random 42 generator 1000\ncard O generator off\n")
            << QStringList{"C id=0 period=250000", "W id=0 period=100000 pattern=1",
                           "R id=0 period=1000 pattern=2 seed=42", "O id=0"};
        QTest::newRow("refused schemes, failing wait, storm")
            << QByteArray("card X refuse-schemes 50 fail-first-wait 0x80000005 storm\n")
            << QStringList{"X id=0 refuse=50 fail=2147483653 storm"};
        // The CR must not stick to the last word of a line: card Y would otherwise be named "Y\r"
        // and come out as "Y%0D".
        QTest::newRow("trailing comment and CR LF")
            << QByteArray("card X id 3   # the third\r\ncard Y\r\n")
            << QStringList{"X id=3", "Y id=0"};
        // The literal is split after the mark because a hex escape takes every hex digit that
        // follows, and the "ca" of "card" would be read as part of \xBF.
        QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                             "card A\n")
                                               << QStringList{"A id=0"};
        // Any 32-bit value, a negative one as its two's complement.
        QTest::newRow("NameSize of every 32-bit value")
            << QByteArray("card W name-size 0xFFFFFFFF\ncard X name-size 0x80000000\n"
                          "card Y name-size 0\ncard Z name-size 2147483647\n")
            << QStringList{"W id=0 name-size=-1", "X id=0 name-size=-2147483648",
                           "Y id=0 name-size=0", "Z id=0 name-size=2147483647"};
        // Eight is the most that is accepted; the table of refusals has the ninth.
        QTest::newRow("eight cards")
            << QByteArray("card A\ncard B\ncard C\ncard D\ncard E\ncard F\ncard G\ncard H\n")
            << QStringList{"A id=0", "B id=0", "C id=0", "D id=0",
                           "E id=0", "F id=0", "G id=0", "H id=0"};
    }
    void valid()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, cards);
        const vsim::ParsedScenario scenario = vsim::parseScenario(text.toStdString());
        // The message is picked with a test of its own, since there is no error to read the text
        // from when parsing succeeded.
        QVERIFY2(!scenario.error, scenario.error ? scenario.error->what.c_str() : "");
        QCOMPARE(describe(scenario.cards), cards);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("what");
        QTest::newRow("unknown word")
            << QByteArray("card A\nfrobnicate\n") << 2 << "unknown word 'frobnicate'";
        QTest::newRow("unknown option")
            << QByteArray("card A colour blue\n") << 1 << "unknown word 'colour'";
        QTest::newRow("bad number")
            << QByteArray("# ok\ncard A id 0xZZ\n") << 2 << "bad number '0xZZ' after 'id'";
        // 4294967296 is 2^32, one more than the largest 32-bit value.
        QTest::newRow("number out of range")
            << QByteArray("card A id 4294967296\n") << 1 << "bad number '4294967296' after 'id'";
        QTest::newRow("negative code")
            << QByteArray("card A query-error -1\n") << 1 << "bad number '-1' after 'query-error'";
        // The value itself would fit; it is the sign that is refused. The next row does the same
        // with the sign hidden behind the 0x prefix.
        QTest::newRow("minus zero")
            << QByteArray("card A id -0\n") << 1 << "bad number '-0' after 'id'";
        QTest::newRow("minus after 0x") << QByteArray("card A fail-first-wait 0x-0\n") << 1
                                        << "bad number '0x-0' after 'fail-first-wait'";
        // A negative size has to be written as its 32-bit pattern, 0xFFFFFFFB for -5, as the table
        // of valid forms does.
        QTest::newRow("negative NameSize written with a sign")
            << QByteArray("card A name-size -5\n") << 1 << "bad number '-5' after 'name-size'";
        QTest::newRow("NameSize past 32 bits") << QByteArray("card A name-size 0x100000000\n") << 1
                                               << "bad number '0x100000000' after 'name-size'";
        QTest::newRow("missing value")
            << QByteArray("card A id\n") << 1 << "missing value after 'id'";
        QTest::newRow("no name") << QByteArray("card\n") << 1 << "a card needs a name";
        QTest::newRow("unterminated string")
            << QByteArray("card \"A id 1\n") << 1 << "unterminated string";
        QTest::newRow("bad escape") << QByteArray("card \"A\\q\"") << 1 << "bad escape in a string";
        QTest::newRow("too many cards") << QByteArray(
            "card A\ncard B\ncard C\ncard D\ncard E\ncard F\ncard G\ncard H\ncard I\n")
                                        << 9 << "too many cards (at most 8)";
        QTest::newRow("line too long") << "card A\n# " + QByteArray(300, 'x') + "\n"
                                       << 2 << "line longer than 256 characters";
        // A rate of 0 is not another way to write "off".
        QTest::newRow("bad rate")
            << QByteArray("card A generator 0\n") << 1
            << "bad rate '0' after 'generator' (1 to 100000 changes a second, or off)";
        QTest::newRow("unknown pattern")
            << QByteArray("card A pattern zigzag\n") << 1
            << "unknown pattern 'zigzag' (counter, walking-bit, pulse or random SEED)";
        // The message spells control bytes out as \x1B and \x07, so that printing it sends no
        // control sequence to a terminal.
        QTest::newRow("control bytes of a word escaped")
            << QByteArray("card A \x1B[2J\x07\n") << 1 << "unknown word '\\x1B[2J\\x07'";
        // The row goes through bytes() because a QByteArray made from a plain C string would end
        // at the NUL, and the rest of the word would never reach the parser.
        QTest::newRow("NUL and 8-bit bytes of a word escaped")
            << bytes("card A x\0y\xC3\xA9\n") << 1 << "unknown word 'x\\x00y\\xC3\\xA9'";
        // The line has 7 + 200 = 207 characters, which is under the line limit, so the word is
        // what gets reported: its first 32 characters, then "...".
        QTest::newRow("long word cut") << "card A " + QByteArray(200, 'w') + "\n"
                                       << 1 << "unknown word '" + QString(32, 'w') + "...'";
        // The seed is a value of its own after "random", so the message names that word and not
        // "pattern".
        QTest::newRow("random without seed")
            << QByteArray("card A pattern random\n") << 1 << "missing value after 'random'";
    }
    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, what);
        const vsim::ParsedScenario scenario = vsim::parseScenario(text.toStdString());
        // This has to come first: the lines below read through error, and QVERIFY leaves the
        // function when there is none.
        QVERIFY(scenario.error);
        QCOMPARE(scenario.error->line, line);
        QCOMPARE(QString::fromStdString(scenario.error->what), what);
        QVERIFY(scenario.cards.empty()); // no guess: no cards at all
    }

    void loadingFallsBackToNoCards_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<int>("cards");
        QTest::newRow("valid file") << QByteArray("card A\ncard B\n") << 2;
        // Card A is valid, yet it is dropped together with the bad line: a file counts as a whole
        // or not at all.
        QTest::newRow("refused file") << QByteArray("card A\nnonsense\n") << 0;
        QTest::newRow("missing file") << QByteArray() << 0;
        // 70 x 1024 = 71680 bytes, against a limit of 65536.
        QTest::newRow("file over 64 KiB") << QByteArray(qsizetype{70} * 1024, '\n') << 0;
    }
    void loadingFallsBackToNoCards()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, cards);
        const QTemporaryDir directory;
        const QString path = directory.filePath("scenario.sim");
        // An empty content column leaves the path without a file, which is how the "missing file"
        // row works.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QCOMPARE(static_cast<int>(vsim::loadScenario(path.toStdString()).size()), cards);
    }

    // Only a regular file is read; anything else is refused at once, never
    // waited on (opening a FIFO would wait for a writer).
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        // The exact text of ScenarioFile::problem; it is empty when the file was read.
        QTest::addColumn<QString>("problem");
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("socket") << "socket"
                                << "not a regular file";
        QTest::newRow("directory") << "directory"
                                   << "not a regular file";
        QTest::newRow("device") << "device"
                                << "not a regular file";
        QTest::newRow("missing") << "missing"
                                 << "cannot be opened: No such file or directory";
        QTest::newRow("regular") << "regular"
                                 << "";
    }
    void onlyRegularFilesAreRead()
    {
#ifdef _WIN32
        QSKIP("FIFOs, sockets and devices in the file system are POSIX file types");
#else
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        const QTemporaryDir directory;
        std::string path = directory.filePath("scenario.sim").toStdString();
        // Opened for every kind but bound only for "socket". It stays open until the read is done,
        // so that row meets a socket that is still in use.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The kind "missing" matches no branch, so nothing is created at the path.
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "socket") {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // size() + 1 copies the closing NUL along with the path.
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            // Binding is what creates the socket's entry in the file system; socket() alone leaves
            // nothing there to read.
            QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address),
                     0);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkdir(QString::fromStdString(path)));
        } else if (kind == "device") {
            // Replaces the path in the temporary directory: a device node can't normally be
            // created without privileges, and this one is there on every POSIX system.
            path = "/dev/null";
        } else if (kind == "regular") {
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("card A\n");
        }
        // The lambda limits the guard to the read itself, so the set-up above and the checks below
        // don't use up its bound.
        const vsim::ScenarioFile file = [&] {
            const HangGuard guard("reading a " + kind.toStdString(), HangGuard::bound());
            return vsim::readScenarioFile(path);
        }();
        ::close(listener);
        QCOMPARE(QString::fromStdString(file.problem), problem);
        // A refused file must give no text besides its problem; only the regular one returns its
        // content.
        QCOMPARE(QByteArray::fromStdString(file.text),
                 QByteArray(kind == "regular" ? "card A\n" : ""));
#endif
    }

    void shippedScenariosAreValid()
    {
        const QDir directory(QStringLiteral(COS_SCENARIO_DIR));
        const QStringList files = directory.entryList({"*.sim"});
        // Without a minimum, a wrong directory would give an empty list and the loop below would
        // pass without parsing anything.
        QVERIFY(files.size() >= 5);
        for (const QString &name : files) {
            QFile file(directory.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const vsim::ParsedScenario scenario = vsim::parseScenario(file.readAll().toStdString());
            // The message is the file's name, which tells the scenarios apart when one of them
            // fails.
            QVERIFY2(!scenario.error, qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(ScenarioTest)
#include "tst_scenario.moc"
