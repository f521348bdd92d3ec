// Numbers in words from outside, as every program reads them (common/):
// decimal or 0x hexadecimal, the whole word, never a sign or a space.
#include "Words.h"

#include <QTest>

#include <cstdint>
#include <limits>

namespace {

// A word's number as a type reads it, or refused: a value neither type holds.
constexpr qint64 refused = std::numeric_limits<qint64>::min();

template <class Number>
qint64 read(const QByteArray &word)
{
    const auto value = ParseNumber<Number>(
        std::string_view(word.constData(), static_cast<std::size_t>(word.size())));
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
        QTest::newRow("top of 32 bits")
            << QByteArray("0xFFFFFFFF") << qint64{0xFFFFFFFF} << refused;
        QTest::newRow("top of signed 32 bits")
            << QByteArray("2147483647") << qint64{2147483647} << qint64{2147483647};
        QTest::newRow("past 32 bits") << QByteArray("4294967296") << refused << refused;
        QTest::newRow("past signed 32 bits")
            << QByteArray("0x80000000") << qint64{0x80000000} << refused;
        QTest::newRow("minus zero") << QByteArray("-0") << refused << refused;
        QTest::newRow("minus zero after 0x") << QByteArray("0x-0") << refused << refused;
        QTest::newRow("minus one") << QByteArray("-1") << refused << refused;
        QTest::newRow("minus one after 0x") << QByteArray("0x-1") << refused << refused;
        QTest::newRow("plus") << QByteArray("+1") << refused << refused;
        QTest::newRow("plus after 0x") << QByteArray("0x+1") << refused << refused;
        QTest::newRow("leading space") << QByteArray(" 1") << refused << refused;
        QTest::newRow("space after 0x") << QByteArray("0x 1") << refused << refused;
        QTest::newRow("trailing space") << QByteArray("1 ") << refused << refused;
        QTest::newRow("empty") << QByteArray("") << refused << refused;
        QTest::newRow("0x alone") << QByteArray("0x") << refused << refused;
        QTest::newRow("0x twice") << QByteArray("0x0x1") << refused << refused;
        QTest::newRow("hexadecimal digits without 0x") << QByteArray("ff") << refused << refused;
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
};

QTEST_GUILESS_MAIN(WordsTest)
#include "tst_words.moc"
