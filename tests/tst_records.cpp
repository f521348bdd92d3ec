// The records' columns and keys as the README lists them: every entry of
// the writers' tables, with its meaning, as the table declares it.
#include "CsvWriter.h"
#include "JsonWriter.h"

#include <QFile>
#include <QTest>

namespace {

// Gives an empty string when the file can't be opened, so each test checks isEmpty() first and a
// wrong source directory fails there rather than at the first missing row.
QString readme()
{
    QFile file(QStringLiteral(COS_SOURCE_DIR "/README.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "event, end (with --realtime)": the records that have a key, and when.
QString recordsOf(const TJsonField &field)
{
    QStringList names;
    // Only the exact set of all three bits reads "all"; a field with two of them gets both names.
    if (field.records == (jsonEvent | jsonEnd | jsonSummary)) {
        names << QStringLiteral("all");
    } else {
        // The names come out in this order however the bits were combined, so a README cell has to
        // say "event, summary" and not "summary, event".
        for (const auto &[bit, name] : {std::pair{jsonEvent, "event"}, std::pair{jsonEnd, "end"},
                                        std::pair{jsonSummary, "summary"}})
            if ((field.records & bit) != 0)
                names << QLatin1String(name);
    }
    QString text = names.join(QLatin1String(", "));
    if (field.when == TJsonWhen::severalWatches)
        text += QLatin1String(" (the window's log)");
    else if (field.when == TJsonWhen::realtime)
        text += QLatin1String(" (with --realtime)");
    return text;
}

} // namespace

class RecordsTest : public QObject {
    Q_OBJECT
private slots:
    void theReadmeListsEveryColumn()
    {
        const QString text = readme();
        QVERIFY(!text.isEmpty());
        for (const TCsvColumn &column : csvColumns) {
            // A per-port column takes one README row that stands for its whole family: the name of
            // port A of ppi0, then an ellipsis.
            const QString name =
                column.perPort ? QStringLiteral("`ppi0_A%1` …").arg(QLatin1String(column.name))
                               : QStringLiteral("`%1`").arg(QLatin1String(column.name));
            const QString row =
                QStringLiteral("| %1 | %2 |").arg(name, QString::fromUtf8(column.meaning));
            // The row must match character for character, spaces around the bars included. The
            // failure message is the row itself, ready to compare with the README.
            QVERIFY2(text.contains(row), qPrintable(row));
        }
    }

    void theReadmeListsEveryKey()
    {
        const QString text = readme();
        QVERIFY(!text.isEmpty());
        for (const TJsonField &field : jsonFields) {
            const QString row = QStringLiteral("| `%1` | %2 | %3 |")
                                    .arg(QLatin1String(field.name), recordsOf(field),
                                         QString::fromUtf8(field.meaning));
            QVERIFY2(text.contains(row), qPrintable(row));
        }
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
