// cos-watch: watches one card's change-of-state interrupts from a terminal,
// one line per event, until stopped.
#include "CardList.h"
#include "Schemes.h"
#include "Watch.h"
#include "veldran.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>

namespace {

constexpr int exitUsage = 2;

struct UsageError {
    QString what;
};

template <class Number>
Number number(const QString &text, const char *what, Number min, Number max)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value < static_cast<qulonglong>(min) || value > static_cast<qulonglong>(max))
        throw UsageError{QStringLiteral("bad %1 '%2'").arg(QLatin1String(what), text)};
    return static_cast<Number>(value);
}

void listCards()
{
    const std::int32_t reported = GetNumCards();
    for (std::int32_t card = 0; card < ListedCards(reported); ++card)
        std::printf("%s\n", CardListLine(card).toUtf8().constData());
    if (const QString cut = CardCountText(reported); !cut.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(cut));
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Watches one card's change-of-state interrupts through the card driver library "
        "VELDRAN, one line per event, until stopped (Ctrl-C, SIGTERM, SIGHUP)."));
    parser.addPositionalArgument(QStringLiteral("card"),
                                 QStringLiteral("The card's index (default 0)."), "[card]");
    const QCommandLineOption scheme("scheme", "The COS scheme: m3x or tavo (default).", "scheme",
                                    "tavo");
    const QCommandLineOption ppis("ppis", "How many PPIs to watch, 1 (default) to 3.", "count",
                                  "1");
    const QCommandLineOption numEvents("num-events", "End after <n> events.", "n");
    const QCommandLineOption idle(
        "idle-timeout", "End when no event came for <seconds> (decimals allowed).", "seconds");
    const QCommandLineOption list("list", "Print the card list, as the window shows it, and exit.");
    const QCommandLineOption format("format", "Output: text (default), csv or json.", "format",
                                    "text");
    const QCommandLineOption realtime("realtime", "Also the wall-clock time of each event.");
    const QCommandLineOption quiet("quiet", "The summary only, no event lines.");
    parser.addOptions({scheme, ppis, numEvents, idle, list, format, realtime, quiet});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace(QLatin1String("<executable_name>"),
                                                        QStringLiteral("cos-watch"))),
                   stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("cos-watch %s\n", COS_VERSION);
        return 0;
    }
    if (parser.isSet(list)) {
        listCards();
        return 0;
    }

    TWatchOptions options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        throw UsageError{QStringLiteral("one card at a time")};
    options.setup.card =
        positional.isEmpty() ? 0 : number<std::int32_t>(positional[0], "card", 0, INT32_MAX);
    // The window's captions, in lower case on the command line.
    const auto row = std::find_if(COSSchemes.begin(), COSSchemes.end(), [&](const TSchemeRow &r) {
        return parser.value(scheme) == QString::fromLatin1(r.caption).toLower();
    });
    if (row == COSSchemes.end())
        throw UsageError{QStringLiteral("bad scheme '%1' (m3x or tavo)").arg(parser.value(scheme))};
    options.setup.scheme = QLatin1String(row->caption);
    options.schemeCode = row->code;
    options.setup.bytesPerPPI = row->bytesPerPPI;
    options.setup.ppiCount = number<std::int32_t>(parser.value(ppis), "PPI count", 1, 3);
    options.setup.realtime = parser.isSet(realtime);
    if (parser.isSet(numEvents))
        options.numEvents =
            number<std::uint64_t>(parser.value(numEvents), "number of events", 1, UINT64_MAX / 2);
    if (parser.isSet(idle)) {
        bool ok = false;
        const double seconds = parser.value(idle).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 1e6)
            throw UsageError{QStringLiteral("bad idle timeout '%1'").arg(parser.value(idle))};
        options.idleTimeout = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    const QString chosen = parser.value(format);
    if (chosen == QLatin1String("text"))
        options.format = TRecordFormat::text;
    else if (chosen == QLatin1String("csv"))
        options.format = TRecordFormat::csv;
    else if (chosen == QLatin1String("json"))
        options.format = TRecordFormat::json;
    else
        throw UsageError{QStringLiteral("bad format '%1' (text, csv or json)").arg(chosen)};
    options.quiet = parser.isSet(quiet);
    return RunWatch(options);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("cos-watch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(COS_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    try {
        return run(arguments);
    } catch (const UsageError &error) {
        QString what = error.what;
        if (what.endsWith(QLatin1Char('.')))
            what.chop(1);
        std::fprintf(stderr, "cos-watch: %s. See cos-watch --help.\n", qPrintable(what));
        return exitUsage;
    }
}
