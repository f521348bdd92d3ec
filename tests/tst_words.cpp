// Numbers in words from outside, as every program reads them (common/):
// decimal or 0x hexadecimal, the whole word, never a sign or a space; and
// the words of a command line that name files, byte for byte (platform/).
#include "FileName.h"
#include "Words.h"

#include <QTest>

#include <array>
#include <cstdint>
#include <limits>

namespace {

// A word's number as a type reads it, or refused: a value neither type holds.
constexpr qint64 refused = std::numeric_limits<qint64>::min();

// Reads one word as Number and widens the result to qint64, so that one column type can hold what
// both the signed and the unsigned reading give.
template <class Number>
qint64 read(const QByteArray &word)
{
    // The view takes its length from the word, not from a terminating zero, so an empty word is a
    // view of length zero and spaces at either end reach the parser.
    const auto value = ParseNumber<Number>(
        std::string_view(word.constData(), static_cast<std::size_t>(word.size())));
    // The test asks whether there is a value, not whether it is nonzero: "0" gives 0, not refused.
    return value ? static_cast<qint64>(*value) : refused;
}

} // namespace

class WordsTest : public QObject {
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<qint64>("asUnsigned"); // as std::uint32_t
        QTest::addColumn<qint64>("asSigned");   // as std::int32_t
        QTest::newRow("decimal") << QByteArray("42") << qint64{42} << qint64{42};
        QTest::newRow("hexadecimal") << QByteArray("0x2A") << qint64{42} << qint64{42};
        QTest::newRow("upper-case X, lower-case digits")
            << QByteArray("0X2a") << qint64{42} << qint64{42};
        QTest::newRow("leading zeros") << QByteArray("007") << qint64{7} << qint64{7};
        QTest::newRow("zero") << QByteArray("0") << qint64{0} << qint64{0};
        // 0xFFFFFFFF is 4294967295, the largest std::uint32_t. Read as signed it must be refused,
        // not wrapped to -1.
        QTest::newRow("top of 32 bits")
            << QByteArray("0xFFFFFFFF") << qint64{0xFFFFFFFF} << refused;
        QTest::newRow("top of signed 32 bits")
            << QByteArray("2147483647") << qint64{2147483647} << qint64{2147483647};
        // 4294967296 is 2 to the 32nd, one past the unsigned top; cut to 32 bits it would pass as
        // 0.
        QTest::newRow("past 32 bits") << QByteArray("4294967296") << refused << refused;
        // 0x80000000 is 2147483648, one more than std::int32_t holds.
        QTest::newRow("past signed 32 bits")
            << QByteArray("0x80000000") << qint64{0x80000000} << refused;
        // Zero fits both types, so only the sign itself can be the reason for refusal.
        QTest::newRow("minus zero") << QByteArray("-0") << refused << refused;
        QTest::newRow("minus zero after 0x") << QByteArray("0x-0") << refused << refused;
        // -1 would fit std::int32_t; it is refused there too, because no word may carry a sign.
        QTest::newRow("minus one") << QByteArray("-1") << refused << refused;
        QTest::newRow("minus one after 0x") << QByteArray("0x-1") << refused << refused;
        QTest::newRow("plus") << QByteArray("+1") << refused << refused;
        QTest::newRow("plus after 0x") << QByteArray("0x+1") << refused << refused;
        QTest::newRow("leading space") << QByteArray(" 1") << refused << refused;
        QTest::newRow("space after 0x") << QByteArray("0x 1") << refused << refused;
        QTest::newRow("trailing space") << QByteArray("1 ") << refused << refused;
        QTest::newRow("empty") << QByteArray("") << refused << refused;
        QTest::newRow("0x alone") << QByteArray("0x") << refused << refused;
        // Once the first 0x is taken off, the rest, "0x1", looks like a number again; the prefix
        // counts only once.
        QTest::newRow("0x twice") << QByteArray("0x0x1") << refused << refused;
        QTest::newRow("hexadecimal digits without 0x") << QByteArray("ff") << refused << refused;
        // The leading 12 must not be returned as the number: the word counts whole or not at all.
        QTest::newRow("letters after the digits") << QByteArray("12ab") << refused << refused;
    }
    void numbers()
    {
        QFETCH(QByteArray, word);
        QFETCH(qint64, asUnsigned);
        QFETCH(qint64, asSigned);
        QCOMPARE(read<std::uint32_t>(word), asUnsigned);
        QCOMPARE(read<std::int32_t>(word), asSigned);
    }

    // A command line's word names a file by its bytes: decoded and encoded
    // again, it is the same bytes, valid UTF-8 or not; valid UTF-8 reads as
    // its text.
    void fileNamesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QString>("text"); // empty: not all of it is text
        QTest::newRow("ASCII") << QByteArray("report.xml") << QStringLiteral("report.xml");
        QTest::newRow("UTF-8") << QByteArray("r\xc3\xa9sultat.xml")
                               << QStringLiteral("r\u00e9sultat.xml");
        // The four bytes encode U+1F4C8, which a QString holds as two UTF-16 units, a surrogate
        // pair.
        QTest::newRow("a character beyond the first plane")
            << QByteArray("\xf0\x9f\x93\x88.xml") << QString::fromUcs4(U"\U0001F4C8.xml");
        // 0xE9 opens a three-byte sequence in UTF-8, but the "s" after it cannot continue one.
        QTest::newRow("Latin-1") << QByteArray("r\xe9sultat.xml") << QString();
        QTest::newRow("a sequence cut short") << QByteArray("a\xe2\x82") << QString();
        // C0 AF would decode loosely to "/", which encodes back as the single byte 2F, so the name
        // would change.
        QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << QString();
        // ED A0 80 would be U+D800, half of a surrogate pair and no character by itself.
        QTest::newRow("a surrogate in UTF-8") << QByteArray("\xed\xa0\x80") << QString();
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString();
        QTest::newRow("every high byte alone") << [] {
            QByteArray all;
            for (int byte = 0x80; byte <= 0xff; ++byte)
                all += static_cast<char>(byte);
            return all;
        }() << QString();
    }

    void fileNamesKeepTheirBytes()
    {
#ifdef _WIN32
        QSKIP("a Windows file name is text, not bytes");
#else
        QFETCH(QByteArray, word);
        QFETCH(QString, text);
        // The array has the shape of main's argv. Its second entry points into word's own buffer,
        // so word must stay alive and unchanged while the arguments are decoded.
        std::array<char *, 2> argv{const_cast<char *>("program"), word.data()};
        const QStringList arguments = DecodedArguments(2, argv.data());
        QCOMPARE(arguments.size(), 2);
        // Compared as hexadecimal, so that a failure prints readable bytes even where they are not
        // text.
        QCOMPARE(EncodedFileName(arguments[1]).toHex(), word.toHex());
        // Rows without a text still check that no byte became U+FFFD, since different bytes would
        // then read alike.
        if (!text.isEmpty())
            QCOMPARE(arguments[1], text);
        else
            QVERIFY(!arguments[1].contains(QChar::ReplacementCharacter));
#endif
    }
};

QTEST_GUILESS_MAIN(WordsTest)
#include "tst_words.moc"
