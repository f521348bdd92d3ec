// The card list: one line per card the driver reports, from its answers.
#include "CardList.h"
#include "MainUnit.h"
#include "SimCards.h"

#include <QComboBox>
#include <QTest>

#ifdef _WIN32
#include <windows.h>
#endif

// Sets up simulated cards, builds the main form on them and compares the lines of its combo box
// with the expected text, so a driver's answer is followed all the way to what is shown. The cards
// have to be set up before the form is made, since nothing else is called to fill the list. The
// limit on the number of cards is tested on two plain functions instead, with no form. The vector
// type is declared to Qt because the cells of a test table are stored as QVariant.
Q_DECLARE_METATYPE(std::vector<SimCard>)

namespace {

QStringList linesOf(const QComboBox &combo)
{
    QStringList lines;
    for (int i = 0; i < combo.count(); ++i)
        lines << combo.itemText(i);
    return lines;
}

// The default identifier is the 00C5 that ends the lines of rows which name none.
SimCard named(const QByteArray &name, std::uint32_t id = 0xC5)
{
    return SimCard{name, id};
}

// Reports a name size that need not fit the name, to show how far the reader trusts the number
// against its own buffer.
SimCard withNameSize(const QByteArray &name, std::int32_t nameSize)
{
    SimCard card{name};
    card.fixedNameSize = true;
    card.nameSize = nameSize;
    return card;
}

// A card whose query fails with this code; its name and identifier stay at their defaults and must
// not show up in the line.
SimCard failing(std::uint32_t code)
{
    SimCard card;
    card.queryError = code;
    return card;
}

} // namespace

class CardListTest : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<std::vector<SimCard>>("cards");
        QTest::addColumn<QStringList>("lines");
        // Identifiers are padded to four upper-case hexadecimal digits, 0x2F to 002F, and longer
        // ones are not cut.
        QTest::newRow("the three examples")
            << std::vector{named("CARD-A", 0xC5), named("CARD-B", 0x2F), failing(5)}
            << QStringList{"[0] CARD-A(00C5)", "[1] CARD-B(002F)",
                           "[2] Error 5 From QueryCardInfo"};
        // A failed query keeps its place: the card behind it is still [2], so the number in the
        // line remains the card's index.
        QTest::newRow("second query fails")
            << std::vector{named("A"), failing(31), named("C")}
            << QStringList{"[0] A(00C5)", "[1] Error 31 From QueryCardInfo", "[2] C(00C5)"};
        QTest::newRow("no cards") << std::vector<SimCard>{} << QStringList{};
        // The size counts the closing NUL, so 1 leaves no characters and 256 leaves 255.
        QTest::newRow("NameSize 1: empty name")
            << std::vector{withNameSize("IGNORED", 1)} << QStringList{"[0] (00C5)"};
        QTest::newRow("5-digit identifier")
            << std::vector{named("X", 0x10F3A)} << QStringList{"[0] X(10F3A)"};
        QTest::newRow("8-digit identifier")
            << std::vector{named("X", 0xDEADBEEF)} << QStringList{"[0] X(DEADBEEF)"};
        QTest::newRow("identifier 0") << std::vector{named("X", 0)} << QStringList{"[0] X(0000)"};
        // The code is shown unsigned: 0x80000005 is 2147483653, where a signed number would print
        // as -2147483643.
        QTest::newRow("top-bit error code")
            << std::vector{failing(0x80000005u)}
            << QStringList{"[0] Error 2147483653 From QueryCardInfo"};
        QTest::newRow("NameSize 0")
            << std::vector{withNameSize("ABC", 0)} << QStringList{"[0] (00C5)"};
        QTest::newRow("NameSize -5")
            << std::vector{withNameSize("ABC", -5)} << QStringList{"[0] (00C5)"};
        // A size beyond the buffer of 256 says nothing about the name, so the first NUL ends it.
        // In the next row no NUL comes early enough, and 255 characters are shown.
        QTest::newRow("NameSize 300: up to the first NUL")
            << std::vector{withNameSize("ABC", 300)} << QStringList{"[0] ABC(00C5)"};
        QTest::newRow("NameSize 300, name fills the buffer")
            << std::vector{withNameSize(QByteArray(256, 'n'), 300)}
            << QStringList{"[0] " + QString(255, u'n') + "(00C5)"};
        QTest::newRow("NameSize 256: 255 characters")
            << std::vector{withNameSize(QByteArray(256, 'n'), 256)}
            << QStringList{"[0] " + QString(255, u'n') + "(00C5)"};
        // The length 3 is passed because a QByteArray made from the bare literal would end at the
        // NUL.
        QTest::newRow("NUL inside the name: shown, not a cut")
            << std::vector{named(QByteArray("A\0B", 3))}
            << QStringList{QString::fromUtf16(u"[0] A\uFFFDB(00C5)")};
        // Size 5 stands for four characters: A, B and two NULs from the buffer, each shown as
        // U+FFFD.
        QTest::newRow("NameSize past the name: the buffer as it stands")
            << std::vector{withNameSize("AB", 5)}
            << QStringList{QString::fromUtf16(u"[0] AB\uFFFD\uFFFD(00C5)")};
    }

    // Names are decoded with the system's 8-bit encoding, and no control
    // character reaches the line: line is what UTF-8 (Linux) shows, ansi what
    // Windows' Western code page 1252 shows of the same bytes (its undefined
    // 0x81 becomes the control U+0081); an empty ansi is the same as line.
    void nameBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("ansi");
        QTest::newRow("UTF-8 letter")
            << QByteArray("\xC3\x85SA") << QString::fromUtf16(u"[0] \u00C5SA(00C5)")
            << QString::fromUtf16(u"[0] \u00C3\u2026SA(00C5)");
        // The literal is split because a hexadecimal escape takes in all the hexadecimal digits
        // that follow it, and B is one.
        QTest::newRow("lone 0x85 (NEXT LINE in Latin-1)")
            << QByteArray("A\x85"
                          "B")
            << QString::fromUtf16(u"[0] A\uFFFDB(00C5)")
            << QString::fromUtf16(u"[0] A\u2026B(00C5)");
        QTest::newRow("C1 control U+0085 in UTF-8")
            << QByteArray("A\xC2\x85"
                          "B")
            << QString::fromUtf16(u"[0] A\uFFFDB(00C5)")
            << QString::fromUtf16(u"[0] A\u00C2\u2026B(00C5)");
        QTest::newRow("invalid UTF-8")
            << QByteArray("\xFF\xFE") << QString::fromUtf16(u"[0] \uFFFD\uFFFD(00C5)")
            << QString::fromUtf16(u"[0] \u00FF\u00FE(00C5)");
        // All of these bytes are below 0x80 and mean the same in both encodings, hence the empty
        // third column.
        QTest::newRow("C0 controls: tab, newline, escape")
            << QByteArray("A\tB\nC\x1B[2J")
            << QString::fromUtf16(u"[0] A\uFFFDB\uFFFDC\uFFFD[2J(00C5)") << QString();
        QTest::newRow("DEL") << QByteArray("A\x7F") << QString::fromUtf16(u"[0] A\uFFFD(00C5)")
                             << QString();
        QTest::newRow("plain ASCII")
            << QByteArray("CARD 1") << QString("[0] CARD 1(00C5)") << QString();
        QTest::newRow("RIGHT-TO-LEFT OVERRIDE: no reversed identifier")
            << QByteArray("String\xE2\x80\xAE"
                          "1000")
            << QString::fromUtf16(u"[0] String\uFFFD1000(00C5)")
            << QString::fromUtf16(u"[0] String\u00E2\u20AC\u00AE1000(00C5)");
        QTest::newRow("LINE SEPARATOR and PARAGRAPH SEPARATOR")
            << QByteArray("A\xE2\x80\xA8"
                          "B\xE2\x80\xA9"
                          "C")
            << QString::fromUtf16(u"[0] A\uFFFDB\uFFFDC(00C5)")
            << QString::fromUtf16(u"[0] A\u00E2\u20AC\u00A8B\u00E2\u20AC\u00A9C(00C5)");
        // Four bytes in UTF-8 and two units in a QString, but one character: it becomes a single
        // U+FFFD. A check made unit by unit would show two or let it through.
        QTest::newRow("format character outside the BMP (LANGUAGE TAG)")
            << QByteArray("A\xF3\xA0\x80\x81"
                          "B")
            << QString::fromUtf16(u"[0] A\uFFFDB(00C5)")
            << QString::fromUtf16(u"[0] A\u00F3\u00A0\u20AC\uFFFDB(00C5)");
        QTest::newRow("zero width space, a format character")
            << QByteArray("A\xE2\x80\x8B"
                          "B")
            << QString::fromUtf16(u"[0] A\uFFFDB(00C5)")
            << QString::fromUtf16(u"[0] A\u00E2\u20AC\u2039B(00C5)");
    }
    void nameBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, line);
        QFETCH(QString, ansi);
#ifdef _WIN32
        // The third column holds for code page 1252 alone; under another one the same bytes decode
        // to other letters.
        if (GetACP() != 1252)
            QSKIP("the Windows rows are those of the Western code page 1252");
        if (!ansi.isEmpty())
            line = ansi;
#else
        (void)ansi;
#endif
        // Comes before the form, which has its lines as soon as it is built.
        QVERIFY(setUpCards({named(name)}));
        const TMainForm form;
        QCOMPARE(linesOf(*form.CardCombo), QStringList{line});
    }
    void lines()
    {
        QFETCH(std::vector<SimCard>, cards);
        QFETCH(QStringList, lines);
        QVERIFY(setUpCards(cards));
        const TMainForm form;
        QCOMPARE(linesOf(*form.CardCombo), lines);
        // A combo box with no entry has the index -1; otherwise the first card is preselected.
        QCOMPARE(form.CardCombo->currentIndex(), lines.isEmpty() ? -1 : 0);
        vsim_stats stats{};
        for (std::int32_t card = 0; card < static_cast<std::int32_t>(cards.size()); ++card) {
            QVERIFY(vsim_get_stats(card, &stats));
            // Building the form asks each card once, the failing ones included; a second query
            // would show up here.
            QCOMPARE(stats.queries, 1u);
        }
    }

    // The driver's count against what is listed and said at start.
    void reportedCount_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("status");
        // A count below zero is treated as no cards, without a message.
        QTest::newRow("negative") << -5 << 0 << "";
        QTest::newRow("none") << 0 << 0 << "";
        QTest::newRow("the limit") << 256 << 256 << "";
        // The message appears from 257 on; at exactly 256 nothing is left out, so there is nothing
        // to say.
        QTest::newRow("one past the limit")
            << 257 << 256 << "The driver reports 257 cards; the first 256 are listed.";
        // The largest count has to pass without overflow and be named in full while the list stops
        // at 256.
        QTest::newRow("INT32_MAX") << INT32_MAX << 256
                                   << "The driver reports 2147483647 cards; the first 256 are "
                                      "listed.";
    }
    void reportedCount()
    {
        QFETCH(int, reported);
        QFETCH(int, listed);
        QFETCH(QString, status);
        QCOMPARE(ListedCards(reported), listed);
        QCOMPARE(CardCountText(reported), status);
    }
};

QTEST_MAIN(CardListTest)
#include "tst_cardlist.moc"
